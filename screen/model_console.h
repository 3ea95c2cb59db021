// The console on the screen model alone: every operation changes the model and nothing is drawn.
// The terminal console draws this model; tests read it.
#pragma once

#include "screen/console.h"
#include "screen/console_model.h"
#include "support/number_text.h"

namespace vozudo::screen {

class ModelConsole final : public Console {
 public:
  const ConsoleModel& Model() const { return model_; }
  ConsoleModel& Model() { return model_; }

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
  void WriteSystemText(std::string_view text) override;
  bool ShowsBoardGlyphs() const override { return model_.BoardGlyphs(); }
  void BoardText(bool on) override { model_.BoardText(on); }
  // Whether a renderer of the model shows the board's bytes in a code page of their own.
  void SetShowsBoardGlyphs(bool shows) { model_.SetBoardGlyphs(shows); }
  void Present() override {}
  void Restore() override {}

 private:
  ConsoleModel model_;
  support::PrintedNumberText number_;  // the progress counter's text, counted up record by record
};

}  // namespace vozudo::screen
