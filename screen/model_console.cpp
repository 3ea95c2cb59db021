// The console operations carried out on the screen model; refusals become fatal errors.
#include "screen/model_console.h"

#include "support/error_catalogue.h"
#include "support/number_text.h"

namespace vozudo::screen {

using support::error::kIllegalFunctionCall;

void ModelConsole::ClearScreen() { model_.ClearScreen(); }

void ModelConsole::SetScrollBand(int top, int bottom, support::ErrorLocation where) {
  if (!model_.SetScrollBand(top, bottom)) support::RaiseFatal(kIllegalFunctionCall, where);
}

void ModelConsole::MoveCursor(std::optional<int> row, std::optional<int> column, support::ErrorLocation where) {
  if (!model_.MoveCursor(row, column)) support::RaiseFatal(kIllegalFunctionCall, where);
}

void ModelConsole::PutChars(std::string_view text) { model_.PutChars(text); }

void ModelConsole::EndLine() { model_.EndLine(); }

void ModelConsole::WriteText(std::string_view text, bool line_end) { model_.WriteText(text, line_end); }

// A number's text is digits, a sign and blanks: no control code among them.
void ModelConsole::WriteNumber(int64_t value, bool line_end) { model_.WritePlainText(number_.Of(value), line_end); }

void ModelConsole::WriteFormatted(std::string_view line, bool line_end) {
  model_.PutChars(line);
  if (line_end) model_.EndLine();
}

void ModelConsole::WriteSystemText(std::string_view text) { model_.WriteSystemText(text); }

}  // namespace vozudo::screen
