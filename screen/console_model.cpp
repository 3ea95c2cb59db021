// The rules of the text screen: character placement, control codes, line ends, band scrolls.
#include "screen/console_model.h"

#include <algorithm>

#include "screen/byte_scan.h"
#include "screen/control_codes.h"
#include "screen/fit_rule.h"

namespace vozudo::screen {

namespace {

// Keeps the screen's cells and two cursors in step with what is written. Accepted console
// operations go through Touch, which counts the change and drops the system cursor; texts that may
// hold control codes are then split by Place into plain runs and codes. The console's row is
// always in the band or 25, and its column may rest at 81 after a full row until the next
// character ends the line. System output moves a cursor of its own and scrolls all 25 rows.
constexpr Cell kBlank{' ', ConsoleModel::kAttribute};

}  // namespace

std::string ConsoleModel::RowText(int row) const {
  std::string text(kColumns, ' ');
  for (int column = 1; column <= kColumns; ++column) {
    text[column - 1] = static_cast<char>(At(row, column).character);
  }
  return text;
}

void ConsoleModel::ClearScreen() {
  Touch();
  BlankRows(top_, bottom_);
  // Row 25 is blanked apart from the band; other rows outside the band keep their text.
  BlankRows(kRows, kRows);
  row_ = top_;
  column_ = 1;
}

bool ConsoleModel::SetScrollBand(int top, int bottom) {
  if (top < 1 || top > bottom || bottom > kRows) return false;
  Touch();
  top_ = top;
  bottom_ = bottom;
  row_ = top;
  column_ = 1;
  return true;
}

bool ConsoleModel::MoveCursor(std::optional<int> row, std::optional<int> column) {
  // Both checks come before Touch, so a refusal leaves even the version and the system cursor as
  // they were.
  if (row && !InBand(*row) && *row != kRows) return false;
  if (column && (*column < 1 || *column > kColumns)) return false;
  Touch();
  if (row) row_ = *row;
  if (column) column_ = *column;
  return true;
}

void ConsoleModel::PutChars(std::string_view text) {
  Touch();
  Place(text);
}

void ConsoleModel::EndLine() {
  Touch();
  LineEnd();
}

void ConsoleModel::WriteText(std::string_view text, bool line_end) {
  Touch();
  // From column 75 a text of 10 exceeds the 6 columns left and starts on the next line; from
  // column 1 it just wraps.
  if (NeedsLineEndFirst(text.size(), column_)) LineEnd();
  Place(text);
  if (line_end) LineEnd();
}

void ConsoleModel::WritePlainText(std::string_view text, bool line_end) {
  Touch();
  if (NeedsLineEndFirst(text.size(), column_)) LineEnd();
  PlaceRun(text);
  if (line_end) LineEnd();
}

void ConsoleModel::WriteSystemText(std::string_view text) {
  ++version_;
  if (system_row_ == 0) {  // the first system output after console output starts at its cursor
    system_row_ = row_;
    system_column_ = column_;
  }
  for (char c : text) SystemCharacter(static_cast<uint8_t>(c));
}

void ConsoleModel::Touch() {
  ++version_;
  system_row_ = 0;
  system_after_cr_ = false;
}

void ConsoleModel::BlankRows(int first, int last) {
  std::fill(cells_.begin() + Index(first, 1), cells_.begin() + Index(last, 1) + kColumns, kBlank);
}

void ConsoleModel::ScrollUp(int first, int last) {
  // A forward copy is right for these overlapping ranges, as the target starts before the source.
  // With first equal to last the source is empty and only the blanking remains.
  std::copy(cells_.begin() + Index(first + 1, 1), cells_.begin() + Index(last, 1) + kColumns,
            cells_.begin() + Index(first, 1));
  BlankRows(last, last);
}

void ConsoleModel::LineEnd() {
  column_ = 1;
  if (row_ == bottom_) {
    ScrollUp(top_, bottom_);
  } else if (row_ == kRows) {  // below the band: the band scrolls and output goes on at its bottom
    ScrollUp(top_, bottom_);
    row_ = bottom_;
  } else {
    // Only a band row above the bottom gets here, so the step down stays inside the band.
    ++row_;
  }
}

// Every control code lies below 32, so the runs between them are found eight bytes at a time.
void ConsoleModel::Place(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t code = FindLowByte<32>(text, i, IsControlCode);
    if (code > i) PlaceRun(text.substr(i, code - i));
    if (code == text.size()) return;
    ControlCode(static_cast<uint8_t>(text[code]));
    i = code + 1;
  }
}

void ConsoleModel::PlaceRun(std::string_view run) {
  while (!run.empty()) {
    // Ending the line only when another character comes lets a text fill a row without scrolling.
    // It also keeps room at 1 or more; at column 81 it would be 0 and the loop would never
    // advance.
    if (column_ > kColumns) LineEnd();
    size_t room = static_cast<size_t>(kColumns + 1 - column_);
    size_t n = std::min(room, run.size());
    Cell* cell = &cells_[Index(row_, column_)];
    for (size_t k = 0; k < n; ++k) cell[k] = Cell{static_cast<uint8_t>(run[k]), kAttribute, board_};
    column_ += static_cast<int>(n);
    run.remove_prefix(n);
  }
}

void ConsoleModel::PlaceCharacter(uint8_t character) {
  if (column_ > kColumns) LineEnd();
  cells_[Index(row_, column_)] = Cell{character, kAttribute, board_};
  ++column_;
}

void ConsoleModel::ControlCode(uint8_t code) {
  switch (code) {
    case 7:
      ++bells_;
      break;
    case 9:
      // At least one blank, then on to the next stop: column 1 goes to 9, and 9 to 17. From column
      // 80 one blank reaches 81, which ends the loop without a wrap.
      do {
        PlaceCharacter(' ');
      } while ((column_ - 1) % 8 != 0);
      break;
    case 10:
    case 13:
      LineEnd();
      break;
    case 11:
      row_ = top_;
      column_ = 1;
      break;
    case 12:
      BlankRows(top_, bottom_);
      row_ = top_;
      column_ = 1;
      break;
    case 28:
      // Columns 80 and 81 both count as the row's end. On the band's bottom row, or on row 25
      // below the band, the cursor then stays put instead of scrolling.
      if (column_ < kColumns) {
        ++column_;
      } else if (InBand(row_) && row_ != bottom_) {
        ++row_;
        column_ = 1;
      }
      break;
    case 29:
      // From column 81 this steps back onto column 80, the last character placed.
      if (column_ > 1) {
        --column_;
      } else if (InBand(row_) && row_ != top_) {
        --row_;
        column_ = kColumns;
      }
      break;
    case 30:
      if (InBand(row_) && row_ != top_) --row_;
      break;
    case 31:
      if (InBand(row_) && row_ != bottom_) ++row_;
      break;
    default:
      break;
  }
}

void ConsoleModel::SystemCharacter(uint8_t character) {
  if (character == 13) {
    system_column_ = 1;
    // The mark outlives the call, so a CR LF pair split over two system texts still moves the
    // console's cursor, unless a console operation comes between.
    system_after_cr_ = true;
    return;
  }
  if (character == 10) {
    SystemLineFeed();
    if (system_after_cr_) FollowSystemLineEnd();
    system_after_cr_ = false;
    return;
  }
  // A wrap moves the system cursor alone; the console's cursor does not follow it.
  if (system_column_ > kColumns) {
    system_column_ = 1;
    SystemLineFeed();
  }
  cells_[Index(system_row_, system_column_)] = Cell{character, kAttribute, board_glyphs_};
  ++system_column_;
  system_after_cr_ = false;
}

void ConsoleModel::SystemLineFeed() {
  if (system_row_ == kRows) {
    // The system cursor stays on row 25, now blank, while the console's cursor keeps its row
    // number although the text under it has moved up.
    ScrollUp(1, kRows);
  } else {
    ++system_row_;
  }
}

// The console's cursor after a CR LF of system output: a line end without the scroll.
void ConsoleModel::FollowSystemLineEnd() {
  column_ = 1;
  if (row_ == bottom_) return;
  row_ = row_ == kRows ? bottom_ : row_ + 1;
}

}  // namespace vozudo::screen
