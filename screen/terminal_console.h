// The console on a terminal: the screen model, drawn by the terminal renderer as it changes.
#pragma once

#include <memory>

#include "os/std_output.h"
#include "screen/console.h"
#include "screen/model_console.h"
#include "screen/terminal_renderer.h"

namespace vozudo::screen {

class TerminalConsole final : public Console {
 public:
  // `board_glyphs`: the renderer shows the board's bytes in a code page of their own.
  TerminalConsole(platform::StdOutput& out, std::unique_ptr<TerminalRenderer> renderer, bool board_glyphs = false);

  void ClearScreen() override;
  void SetScrollBand(int top, int bottom, support::ErrorLocation where) override;
  void MoveCursor(std::optional<int> row, std::optional<int> column, support::ErrorLocation where) override;
  bool PlacesCursor() const override { return true; }
  void PutChars(std::string_view text) override;
  void EndLine() override;
  void WriteText(std::string_view text, bool line_end) override;
  void WriteNumber(int64_t value, bool line_end) override;
  void WriteCounter(int64_t n, support::ErrorLocation where) override {
    MoveCursor(std::nullopt, 1, where);
    WriteNumber(n, false);
  }
  void WriteFormatted(std::string_view line, bool line_end) override;
  // Until the console is first used the terminal is left alone and the text goes out as it is.
  void WriteSystemText(std::string_view text) override;
  bool ShowsBoardGlyphs() const override { return screen_.ShowsBoardGlyphs(); }
  void BoardText(bool on) override { screen_.BoardText(on); }
  void Present() override;
  void Restore() override;

 private:
  // After every operation of the console: it is in use from now on, and the change is shown.
  void Changed();

  platform::StdOutput& out_;
  std::unique_ptr<TerminalRenderer> renderer_;
  ModelConsole screen_;
  bool used_ = false;
  bool restored_ = false;
};

}  // namespace vozudo::screen
