// The terminal renderer: a shadow of what the terminal shows, the cells that differ sent at most once a frame.
#include "screen/terminal_renderer.h"

#include "os/signals.h"

#include <algorithm>

#include "terminal/frame_timer.h"
#include "terminal/locale_codeset.h"
#include "os/monotonic_clock.h"
#include "terminal/terminal_description.h"
#include "terminal/terminal_size.h"
#include "screen/board_glyphs.h"
#include "screen/cp437.h"

namespace vozudo::screen {

namespace {

constexpr int64_t kFrameNanoseconds = 16'000'000;  // about 60 draws a second
// The timer's period, a little longer than a frame, so that its ticks never come faster.
constexpr int64_t kTickNanoseconds = 16'666'667;

bool SameCell(const Cell& a, const Cell& b) {
  return a.character == b.character && a.attribute == b.attribute && a.board == b.board;
}

}  // namespace

std::unique_ptr<TerminalRenderer> TerminalRenderer::Open(platform::StdOutput& out, const platform::CodePage* board) {
  auto terminal = platform::TerminalDescription::Load(out.Fd());
  if (!terminal || terminal->Text("cup").empty()) return nullptr;
  Sequences sequences;
  sequences.moves.reserve(kCells);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) sequences.moves.push_back(terminal->Output("cup", row, column));
  }
  bool utf8 = platform::LocaleIsUtf8();
  for (int code = 0; code < 256; ++code) {
    sequences.glyphs[code] = Cp437Glyph(static_cast<uint8_t>(code), utf8);
  }
  sequences.board_glyphs = board != nullptr ? BoardGlyphs(*board, utf8) : sequences.glyphs;
  sequences.default_attributes = terminal->Output("sgr0");
  sequences.hide_cursor = terminal->Output("civis");
  sequences.show_cursor = terminal->Output("cnorm");
  platform::GuardCursorText(sequences.show_cursor);  // shown again even after a crash
  sequences.bell = terminal->Output("bel");
  if (sequences.bell.empty()) sequences.bell = terminal->Output("flash");
  sequences.margins_off = terminal->Output("rmam");
  sequences.margins_on = terminal->Output("smam");
  sequences.clear_terminal = terminal->Output("clear");
  if (sequences.clear_terminal.empty() && !terminal->Output("ed").empty()) {
    sequences.clear_terminal = sequences.moves[0] + terminal->Output("ed");  // home, then to the end
  }
  sequences.wraps_after_last_column = terminal->Flag("am") && !terminal->Flag("xenl");
  platform::WatchTerminalResize();
  return std::unique_ptr<TerminalRenderer>(new TerminalRenderer(out, std::move(sequences)));
}

TerminalRenderer::TerminalRenderer(platform::StdOutput& out, Sequences sequences)
    : out_(out), sequences_(std::move(sequences)) {}

TerminalRenderer::~TerminalRenderer() { platform::StopFrameTimer(); }

// Inside a frame it costs a look at the timer's flag; after a tick, a compare when nothing changed
// (and the tick stays for the next change). A draw here starts the timer, or takes the tick that
// it may have raised meanwhile.
void TerminalRenderer::UpdateBetweenFrames(const ConsoleModel& model) {
  if (drawn_ && model.Version() == drawn_version_ && pending_bells_ == 0 &&
      platform::TerminalResizeCount() == resizes_seen_) {
    return;
  }
  if (drawn_ && pending_bells_ == 0 && !FrameDue()) return;
  DrawAt(model, platform::MonotonicNanoseconds());
  if (platform::FrameTimerRunning()) {
    platform::TakeFrameTick();
  } else if (!timer_refused_) {
    timer_refused_ = !platform::StartFrameTimer(kTickNanoseconds);
  }
}

// Without a running timer (after a Draw, or where the host has none) the clock tells; when the
// frame is not due yet, the timer is started to tell from then on.
bool TerminalRenderer::FrameDue() {
  if (platform::FrameTimerRunning()) return platform::TakeFrameTick();
  if (platform::MonotonicNanoseconds() - drawn_at_ >= kFrameNanoseconds) return true;
  if (!timer_refused_) timer_refused_ = !platform::StartFrameTimer(kTickNanoseconds);
  return false;
}

void TerminalRenderer::Draw(const ConsoleModel& model) {
  platform::StopFrameTimer();
  DrawAt(model, platform::MonotonicNanoseconds());
}

void TerminalRenderer::Finish(const ConsoleModel& model) {
  Draw(model);
  UseDefaultAttributes();  // the shell's output after us comes in its own colours
  // Column 81 (past the end of the row) shows as the row's last column.
  int row = std::min(model.CursorRow(), terminal_rows_) - 1;
  int column = std::min({model.CursorColumn(), kColumns, terminal_columns_}) - 1;
  MoveTo(row, column);
  out_.Put(sequences_.show_cursor);
  cursor_hidden_ = false;
  out_.Flush();
}

void TerminalRenderer::Bell() { ++pending_bells_; }

void TerminalRenderer::DrawAt(const ConsoleModel& model, int64_t now) {
  FollowResize();
  if (!cursor_hidden_) {
    out_.Put(sequences_.hide_cursor);
    cursor_hidden_ = true;
  }
  if (!drawn_) ClearBeyondTheScreen();
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      const Cell& cell = model.At(row + 1, column + 1);
      int i = row * kColumns + column;
      if (known_[i] && SameCell(shown_[i], cell)) continue;
      if (row == terminal_rows_ - 1 && column == terminal_columns_ - 1) {
        PutLastCell(row, column, cell);
      } else {
        PutCell(row, column, cell);
      }
    }
  }
  for (; pending_bells_ > 0; --pending_bells_) out_.Put(sequences_.bell);
  out_.Flush();
  drawn_ = true;
  drawn_version_ = model.Version();
  drawn_at_ = now;
}

void TerminalRenderer::FollowResize() {
  uint32_t resizes = platform::TerminalResizeCount();
  if (size_known_ && resizes == resizes_seen_) return;
  size_known_ = true;
  resizes_seen_ = resizes;
  // Not a terminal that can tell its size (a pipe under test): it is taken to fit the screen.
  auto size = platform::QueryTerminalSize(out_.Fd());
  terminal_rows_ = size ? size->rows : kRows;
  terminal_columns_ = size ? size->columns : kColumns;
  rows_ = std::min(terminal_rows_, kRows);
  columns_ = std::min(terminal_columns_, kColumns);
  known_.fill(false);
  cursor_row_ = cursor_column_ = -1;
  default_attributes_ = false;
}

// The console's first operation is always ClearScreen, so the first draw is where it shows: the
// screen's own cells are all painted then, but a larger terminal keeps what it held beyond them
// unless it is cleared whole. A terminal that the screen covers is left to the painting, which
// keeps its first draw as it always was.
void TerminalRenderer::ClearBeyondTheScreen() {
  if (terminal_rows_ <= kRows && terminal_columns_ <= kColumns) return;
  if (sequences_.clear_terminal.empty()) return;
  UseDefaultAttributes();  // blanked in the terminal's own colours
  out_.Put(sequences_.clear_terminal);
  cursor_row_ = cursor_column_ = -1;
}

void TerminalRenderer::PutCell(int row, int column, const Cell& cell) {
  MoveTo(row, column);
  UseDefaultAttributes();
  out_.Put((cell.board ? sequences_.board_glyphs : sequences_.glyphs)[cell.character]);
  int i = row * kColumns + column;
  shown_[i] = cell;
  known_[i] = true;
  cursor_column_ = column + 1;
  if (cursor_column_ >= terminal_columns_) cursor_row_ = cursor_column_ = -1;  // wrapped, or about to
}

// The terminal's bottom-right cell: a terminal that wraps at once after its last column would
// scroll; its wrapping is switched off around the cell, or, when it cannot be, the cell stays
// as it is.
void TerminalRenderer::PutLastCell(int row, int column, const Cell& cell) {
  if (!sequences_.wraps_after_last_column) {
    PutCell(row, column, cell);
  } else if (!sequences_.margins_off.empty() && !sequences_.margins_on.empty()) {
    out_.Put(sequences_.margins_off);
    PutCell(row, column, cell);
    out_.Put(sequences_.margins_on);
  }
}

void TerminalRenderer::MoveTo(int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  out_.Put(sequences_.moves[row * kColumns + column]);
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalRenderer::UseDefaultAttributes() {
  if (default_attributes_) return;
  out_.Put(sequences_.default_attributes);
  default_attributes_ = true;
}

}  // namespace vozudo::screen
