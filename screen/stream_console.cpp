// The console operations as bytes on standard output.
#include "screen/stream_console.h"

#include "screen/byte_scan.h"
#include "screen/control_codes.h"
#include "screen/board_glyphs.h"
#include "screen/cp437.h"
#include "screen/fit_rule.h"

namespace vozudo::screen {

namespace {

// Where the first CR or LF of `text` stands, or its size.
size_t FindLineBreak(std::string_view text) {
  return FindLowByte<14>(text, 0, [](uint8_t c) { return c == '\n' || c == '\r'; });
}

// The codes a UTF-8 stream keeps as they are: ASCII's printable characters, and the control
// codes, which the terminal acts on (a bell, a tab, a line end) rather than showing a glyph.
bool KeptInUtf8(uint8_t c) { return (c >= 32 && c < 127) || IsControlCode(c); }

}  // namespace

StreamConsole::StreamConsole(platform::StdOutput& out, StreamCharset charset, const platform::CodePage* board)
    : out_(out), staged_(out) {
  if (charset != StreamCharset::Utf8) return;
  utf8_glyphs_.resize(256);
  for (int code = 0; code < 256; ++code) {
    uint8_t c = static_cast<uint8_t>(code);
    utf8_glyphs_[c] = KeptInUtf8(c) ? std::string(1, static_cast<char>(c)) : Cp437Glyph(c, true);
  }
  if (board == nullptr) return;
  std::array<std::string, 256> glyphs = BoardGlyphs(*board, true);
  board_glyphs_ = utf8_glyphs_;
  for (int code = 0x80; code < 256; ++code) board_glyphs_[code] = glyphs[code];
}

void StreamConsole::BoardText(bool on) { glyphs_ = on && !board_glyphs_.empty() ? &board_glyphs_ : &utf8_glyphs_; }

void StreamConsole::Emit(std::string_view text) {
  if (utf8_glyphs_.empty()) {
    staged_.Put(text);
    return;
  }
  const std::vector<std::string>& glyphs = *glyphs_;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (KeptInUtf8(c)) continue;
    staged_.Put(text.substr(start, i - start));
    staged_.Put(glyphs[c]);
    start = i + 1;
  }
  staged_.Put(text.substr(start));
}

void StreamConsole::PutChars(std::string_view text) {
  system_after_cr_ = false;
  for (size_t at = FindLineBreak(text); at < text.size(); at = FindLineBreak(text)) {
    Emit(text.substr(0, at));
    EndLine();
    text.remove_prefix(at + 1);
  }
  PutPlain(text);
}

void StreamConsole::PutPlain(std::string_view text) {
  Emit(text);
  column_ += static_cast<int64_t>(text.size());
}

// The line end read from its literal, which has a third byte (its NUL): a copy without a call.
void StreamConsole::EndLine() {
  system_after_cr_ = false;
  staged_.PutShort<2>("\r\n");
  column_ = 1;
}

void StreamConsole::WriteText(std::string_view text, bool line_end) {
  if (NeedsLineEndFirst(text.size(), column_)) EndLine();
  PutChars(text);
  if (line_end) EndLine();
}

// A counter's next text goes out at once; any other number through PutNumberOf. The counter
// costs 35 instructions a record instead of 121, its slower cases included (callgrind,
// bench/run's 100,000-record board); 43 when the fit rule's line end still went through
// PutNumber and a carry through Of.
void StreamConsole::WriteNumber(int64_t value, bool line_end) {
  // Taken first, the text's length is not read again after the digit's store, which could
  // change it for all the compiler knows: 1 instruction a record.
  const std::string_view text = number_.Text();
  if (line_end || !number_.CountedUp(value)) {
    PutNumberOf(value, line_end);
    return;
  }
  PutCounterText(text);
}

// Out of line, so that the counter's quickest case saves no registers.
void StreamConsole::PutNumberOf(int64_t value, bool line_end) {
  std::string_view text = number_.Of(value);
  if (line_end) {
    PutNumber(text, true);
    return;
  }
  PutCounterText(text);
}

void StreamConsole::PutCounterText(std::string_view text) {
  if (!staged_.HasRoom<support::PrintedNumberText::kRoom + 2>()) [[unlikely]] {
    PutNumber(text, false);
    return;
  }
  // The fit rule for a number's text, which is never empty and far shorter than a row: a line
  // end first exactly when it would end past column 80 (which from column 1 it never does).
  if (column_ + static_cast<int64_t>(text.size()) > 81) [[unlikely]] {
    staged_.PutFromRoom<2>("\r\n");
    column_ = 1;
  }
  system_after_cr_ = false;
  staged_.PutFromRoom<support::PrintedNumberText::kRoom>(text);  // the text lies in number_'s room
  column_ += static_cast<int64_t>(text.size());
}

// A number's text is ASCII without a line break, the same bytes in either character set: it goes
// out without a scan and without Emit's glyphs.
void StreamConsole::PutNumber(std::string_view text, bool line_end) {
  system_after_cr_ = false;
  if (NeedsLineEndFirst(text.size(), column_)) EndLine();
  staged_.PutShort<support::PrintedNumberText::kRoom>(text);  // the text lies in number_'s room
  column_ += static_cast<int64_t>(text.size());
  if (line_end) EndLine();
}

// A laid-out line seldom holds a line break: one without goes out in one piece, without PutChars'
// loop: a list line written 178 instructions instead of 195, the faults run 319.5 M instead of
// 321.2 M (callgrind, bench/run's faults board, read-ahead off). In code page 437 it goes to the
// staging block as it is scanned: 102 instructions instead of 182, the faults run 274.3 M instead
// of 282.3 M; and its line end with it where both fit: 6 instructions fewer again, 266.54 M
// instead of 267.12 M.
void StreamConsole::WriteFormatted(std::string_view line, bool line_end) {
  if (utf8_glyphs_.empty()) {
    if (line_end ? staged_.PutCopied<2>(line, CopyWithoutByteBelow<14>, "\r\n")
                 : staged_.PutCopied(line, CopyWithoutByteBelow<14>)) {
      system_after_cr_ = false;
      column_ = line_end ? 1 : column_ + static_cast<int64_t>(line.size());
      return;
    }
  }
  PutFormatted(line, line_end);
}

void StreamConsole::PutFormatted(std::string_view line, bool line_end) {
  if (FindLineBreak(line) == line.size()) {
    system_after_cr_ = false;
    PutPlain(line);
  } else {
    PutChars(line);
  }
  if (line_end) EndLine();
}

// The bytes as they are (in the stream's character set); a CR LF among them still starts the stream's next line for the fit rule.
void StreamConsole::WriteSystemText(std::string_view text) {
  const std::vector<std::string>* glyphs = glyphs_;
  BoardText(true);  // the report's names are the board's
  Emit(text);
  glyphs_ = glyphs;
  for (char c : text) {
    if (c == '\n' && system_after_cr_) column_ = 1;
    system_after_cr_ = c == '\r';
  }
}

}  // namespace vozudo::screen
