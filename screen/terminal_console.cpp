// The terminal console: each operation changes the model, then the renderer shows it.
#include "screen/terminal_console.h"

namespace vozudo::screen {

TerminalConsole::TerminalConsole(platform::StdOutput& out, std::unique_ptr<TerminalRenderer> renderer,
                                 bool board_glyphs)
    : out_(out), renderer_(std::move(renderer)) {
  screen_.SetShowsBoardGlyphs(board_glyphs);
}

void TerminalConsole::ClearScreen() {
  screen_.ClearScreen();
  Changed();
}

// A refusal raises before Changed(): a console whose first placement is refused stays unused.
void TerminalConsole::SetScrollBand(int top, int bottom, support::ErrorLocation where) {
  screen_.SetScrollBand(top, bottom, where);
  Changed();
}

// The terminal's cursor stays hidden while the console is in use, so a placement by itself shows
// nothing: the next change, or the final draw, shows where it went. Only a first operation must
// draw, since that draw hides the cursor.
void TerminalConsole::MoveCursor(std::optional<int> row, std::optional<int> column, support::ErrorLocation where) {
  screen_.MoveCursor(row, column, where);
  if (used_) return;
  Changed();
}

void TerminalConsole::PutChars(std::string_view text) {
  screen_.PutChars(text);
  Changed();
}

void TerminalConsole::EndLine() {
  screen_.EndLine();
  Changed();
}

void TerminalConsole::WriteText(std::string_view text, bool line_end) {
  screen_.WriteText(text, line_end);
  Changed();
}

void TerminalConsole::WriteNumber(int64_t value, bool line_end) {
  screen_.WriteNumber(value, line_end);
  Changed();
}

void TerminalConsole::WriteFormatted(std::string_view line, bool line_end) {
  screen_.WriteFormatted(line, line_end);
  Changed();
}

void TerminalConsole::WriteSystemText(std::string_view text) {
  if (!used_) {  // an early error report appears where the shell's cursor stands
    out_.Put(text);
    return;
  }
  screen_.WriteSystemText(text);
  Changed();
}

void TerminalConsole::Present() {
  if (used_) {
    renderer_->Draw(screen_.Model());
  } else {
    out_.Flush();
  }
}

void TerminalConsole::Restore() {
  if (used_ && !restored_) {
    restored_ = true;
    renderer_->Finish(screen_.Model());
  }
  out_.Flush();
}

void TerminalConsole::Changed() {
  used_ = true;
  for (uint32_t bells = screen_.Model().TakeBells(); bells > 0; --bells) renderer_->Bell();
  renderer_->Update(screen_.Model());
}

}  // namespace vozudo::screen
