// The console operations as bytes on standard output.
#include "screen/stream_console.h"

#include "screen/fit_rule.h"
#include "support/number_text.h"

namespace vozudo::screen {

void StreamConsole::PutChars(std::string_view text) {
  system_after_cr_ = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    out_.Put(text.substr(start, i - start));
    EndLine();
    start = i + 1;
  }
  out_.Put(text.substr(start));
  column_ += static_cast<int64_t>(text.size() - start);
}

void StreamConsole::EndLine() {
  system_after_cr_ = false;
  out_.Put("\r\n");
  column_ = 1;
}

void StreamConsole::WriteText(std::string_view text, bool line_end) {
  if (NeedsLineEndFirst(text.size(), column_)) EndLine();
  PutChars(text);
  if (line_end) EndLine();
}

void StreamConsole::WriteNumber(int64_t value, bool line_end) {
  number_.clear();
  support::AppendNumberText(number_, value);
  number_.push_back(' ');
  WriteText(number_, line_end);
}

void StreamConsole::WriteFormatted(std::string_view line, bool line_end) {
  PutChars(line);
  if (line_end) EndLine();
}

// Raw bytes; a CR LF among them still starts the stream's next line for the fit rule.
void StreamConsole::WriteSystemText(std::string_view text) {
  out_.Put(text);
  for (char c : text) {
    if (c == '\n' && system_after_cr_) column_ = 1;
    system_after_cr_ = c == '\r';
  }
}

}  // namespace vozudo::screen
