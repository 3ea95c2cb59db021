// The 25 x 80 text screen as data: cells, cursor, scrolling band and the rules by which the
// console's operations change them. No I/O; a renderer reads it and draws it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vozudo::screen {

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
  bool board = false;  // a byte of the board's text, shown in its code page
};

class ConsoleModel {
 public:
  static constexpr int kRows = 25, kColumns = 80;
  static constexpr uint8_t kAttribute = 7;  // light grey on black, for every cell written or blanked

  // Row and column count from 1.
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }  // 81: past the end of the row
  int BandTop() const { return top_; }
  int BandBottom() const { return bottom_; }
  // Bells sounded since the last call.
  uint32_t TakeBells() {
    uint32_t bells = bells_;
    bells_ = 0;
    return bells;
  }
  // Grows on every change of a cell or of the cursor.
  uint64_t Version() const { return version_; }
  // The characters of one row, 80 of them.
  std::string RowText(int row) const;

  // Blanks the band's rows and row 25; cursor to (band top, 1).
  void ClearScreen();
  // False, with nothing changed, unless 1 <= top <= bottom <= 25. Moves the cursor to (top, 1).
  bool SetScrollBand(int top, int bottom);
  // False, with nothing changed, when a given row is neither inside the band nor row 25, or a
  // given column lies outside 1 to 80. An omitted one keeps its value unchecked.
  bool MoveCursor(std::optional<int> row, std::optional<int> column);
  // Places the characters from the cursor, acting on the control codes.
  void PutChars(std::string_view text);
  void EndLine();
  // The fit rule, the characters, then a line end when wanted.
  void WriteText(std::string_view text, bool line_end);
  // WriteText of a text known to hold no control code (a number's), placed without a scan.
  void WritePlainText(std::string_view text, bool line_end);
  // The error report's path: a cursor of its own that ignores the band; the console's cursor
  // follows only the CR LF pairs.
  void WriteSystemText(std::string_view text);
  // Whether the board's bytes are shown in a code page of their own: only then are the cells that
  // hold them marked, so that a board in code page 437 draws exactly as the program's own text.
  void SetBoardGlyphs(bool shown) { board_glyphs_ = shown; }
  bool BoardGlyphs() const { return board_glyphs_; }
  // The characters placed from now on are the board's (the system text's always are).
  void BoardText(bool on) { board_ = on && board_glyphs_; }

 private:
  static constexpr int Index(int row, int column) { return (row - 1) * kColumns + (column - 1); }

  bool InBand(int row) const { return row >= top_ && row <= bottom_; }
  // Every console operation: counts as a change and puts the system output back on the cursor.
  void Touch();
  void BlankRows(int first, int last);
  void ScrollUp(int first, int last);
  void LineEnd();
  void Place(std::string_view text);
  // Writes a run of characters without control codes as blocks of a row's rest at a time.
  void PlaceRun(std::string_view run);
  void PlaceCharacter(uint8_t character);
  void ControlCode(uint8_t code);
  void SystemCharacter(uint8_t character);
  void SystemLineFeed();
  void FollowSystemLineEnd();

  std::array<Cell, kRows * kColumns> cells_{};
  int row_ = 1, column_ = 1;
  int top_ = 1, bottom_ = 24;
  bool board_glyphs_ = false;
  bool board_ = false;
  uint32_t bells_ = 0;
  uint64_t version_ = 0;
  // The system output's cursor; row 0 while console output has put it back on the console cursor.
  int system_row_ = 0, system_column_ = 1;
  bool system_after_cr_ = false;
};

}  // namespace vozudo::screen
