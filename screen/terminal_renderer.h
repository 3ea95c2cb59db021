// Draws the screen model on the terminal named by TERM: differences only, coalesced in time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dosfs/code_page.h"
#include "terminal/frame_timer.h"
#include "os/std_output.h"
#include "screen/console_model.h"

namespace vozudo::screen {

class TerminalRenderer {
 public:
  // Loads the terminal's description for TERM; nullptr when it cannot (TERM unset, unknown, "dumb").
  // The board's bytes are shown in `board` when given, else like the program's own.
  static std::unique_ptr<TerminalRenderer> Open(platform::StdOutput& out, const platform::CodePage* board = nullptr);
  ~TerminalRenderer();
  // Coalesced: draws at most ~60 times a second. Between frames it costs a few compares: the
  // frame timer says when the next frame is due, so the clock is read only when drawing.
  void Update(const ConsoleModel& model) {
    if (drawn_ && pending_bells_ == 0 && platform::FrameTimerRunning() && !platform::FrameTickWaiting()) return;
    UpdateBetweenFrames(model);
  }
  // The complete current screen, now: before anything waits, and at the end. The frame timer is
  // stopped, so that no tick interrupts the wait; the next Update starts it again.
  void Draw(const ConsoleModel& model);
  void Finish(const ConsoleModel& model);  // Draw, then the cursor shown at the model's cursor
  void Bell();

 private:
  static constexpr int kRows = ConsoleModel::kRows, kColumns = ConsoleModel::kColumns;
  static constexpr int kCells = kRows * kColumns;

  // The terminal's own sequences, made ready once when it is opened.
  struct Sequences {
    std::vector<std::string> moves;  // cursor addressing, one per cell of the 25 x 80 screen
    std::array<std::string, 256> glyphs;  // the bytes that show each character code
    std::array<std::string, 256> board_glyphs;  // the same for the board's bytes
    std::string default_attributes, hide_cursor, show_cursor, bell, margins_off, margins_on;
    std::string clear_terminal;  // blanks the whole terminal, whatever its size; may be empty
    bool wraps_after_last_column = false;  // auto margins without the delayed wrap: the last cell scrolls
  };

  TerminalRenderer(platform::StdOutput& out, Sequences sequences);
  // Update once a frame may be due: after a tick, or without a running timer.
  void UpdateBetweenFrames(const ConsoleModel& model);
  // Whether the last draw is a frame ago: a tick of the frame timer when it runs, else the clock.
  bool FrameDue();
  void DrawAt(const ConsoleModel& model, int64_t now);
  // At the first draw and after a resize: the terminal's size is asked and everything is redrawn.
  void FollowResize();
  // At the first draw, on a terminal larger than the screen: the old text beside and below it goes.
  void ClearBeyondTheScreen();
  void PutCell(int row, int column, const Cell& cell);
  void PutLastCell(int row, int column, const Cell& cell);
  void MoveTo(int row, int column);
  // Every cell is drawn in the terminal's default colours, which keeps the operator's theme:
  // the console writes light grey on black (attribute 7) and nothing else.
  void UseDefaultAttributes();

  platform::StdOutput& out_;
  Sequences sequences_;

  // What the terminal shows; rows and columns from 0.
  std::array<Cell, kCells> shown_{};
  std::array<bool, kCells> known_{};
  int terminal_rows_ = kRows, terminal_columns_ = kColumns;
  int rows_ = kRows, columns_ = kColumns;  // the part of the screen that fits on the terminal
  int cursor_row_ = -1, cursor_column_ = -1;  // where the terminal's cursor stands; -1 when unsure
  bool default_attributes_ = false;           // whether the terminal is known to use them
  bool cursor_hidden_ = false;
  bool size_known_ = false;  // asked at the first draw and after every resize

  bool drawn_ = false;
  uint64_t drawn_version_ = 0;
  int64_t drawn_at_ = 0;
  bool timer_refused_ = false;  // the host has no timer for us: the clock decides every time
  uint32_t resizes_seen_ = 0;
  uint32_t pending_bells_ = 0;
};

}  // namespace vozudo::screen
