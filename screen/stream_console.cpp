// The console operations as bytes on standard output.
#include "screen/stream_console.h"

#include "screen/byte_scan.h"
#include "screen/fit_rule.h"

namespace vozudo::screen {

namespace {

// Where the first CR or LF of `text` stands, or its size.
size_t FindLineBreak(std::string_view text) {
  return FindLowByte<14>(text, 0, [](uint8_t c) { return c == '\n' || c == '\r'; });
}

}  // namespace

void StreamConsole::PutChars(std::string_view text) {
  system_after_cr_ = false;
  for (size_t at = FindLineBreak(text); at < text.size(); at = FindLineBreak(text)) {
    staged_.Put(text.substr(0, at));
    EndLine();
    text.remove_prefix(at + 1);
  }
  PutPlain(text);
}

void StreamConsole::PutPlain(std::string_view text) {
  staged_.Put(text);
  column_ += static_cast<int64_t>(text.size());
}

void StreamConsole::EndLine() {
  system_after_cr_ = false;
  staged_.Put("\r\n");
  column_ = 1;
}

void StreamConsole::WriteText(std::string_view text, bool line_end) {
  if (NeedsLineEndFirst(text.size(), column_)) EndLine();
  PutChars(text);
  if (line_end) EndLine();
}

// A number's text holds no line break, so it goes out without a scan.
void StreamConsole::WriteNumber(int64_t value, bool line_end) {
  std::string_view text = number_.Of(value);
  system_after_cr_ = false;
  if (NeedsLineEndFirst(text.size(), column_)) EndLine();
  PutPlain(text);
  if (line_end) EndLine();
}

void StreamConsole::WriteFormatted(std::string_view line, bool line_end) {
  PutChars(line);
  if (line_end) EndLine();
}

// Raw bytes; a CR LF among them still starts the stream's next line for the fit rule.
void StreamConsole::WriteSystemText(std::string_view text) {
  staged_.Put(text);
  for (char c : text) {
    if (c == '\n' && system_after_cr_) column_ = 1;
    system_after_cr_ = c == '\r';
  }
}

}  // namespace vozudo::screen
