// The console when standard output is a file or a pipe: the operations become a plain byte
// stream with CR LF line ends, no wrapping and no cursor. The stream is code page 437 as the
// program writes it, or each character in UTF-8 as the terminal would show it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/std_output.h"
#include "screen/console.h"
#include "screen/staged_output.h"
#include "support/number_text.h"

namespace vozudo::screen {

class StreamConsole final : public Console {
 public:
  // In UTF-8, the board's bytes are shown in `board` (which outlives the console) when given.
  explicit StreamConsole(platform::StdOutput& out, StreamCharset charset = StreamCharset::Cp437,
                         const platform::CodePage* board = nullptr);

  void ClearScreen() override {}
  void SetScrollBand(int, int, support::ErrorLocation) override {}
  void MoveCursor(std::optional<int>, std::optional<int>, support::ErrorLocation) override {}
  bool PlacesCursor() const override { return false; }
  void PutChars(std::string_view text) override;
  void EndLine() override;
  void WriteText(std::string_view text, bool line_end) override;
  void WriteNumber(int64_t value, bool line_end) override;
  void WriteCounter(int64_t n, support::ErrorLocation) override { WriteNumber(n, false); }
  void WriteFormatted(std::string_view line, bool line_end) override;
  void WriteSystemText(std::string_view text) override;
  bool ShowsBoardGlyphs() const override { return !board_glyphs_.empty(); }
  void BoardText(bool on) override;
  void Present() override {
    staged_.Drain();
    out_.Flush();
  }
  void Restore() override {
    staged_.Drain();
    out_.Flush();
  }

 private:
  // WriteNumber but for its quickest case, apart so that that case saves no registers.
  [[gnu::noinline]] void PutNumberOf(int64_t value, bool line_end);
  [[gnu::noinline]] void PutNumber(std::string_view text, bool line_end);
  // WriteFormatted but for its quickest case, apart so that that case saves no registers: a list
  // line 11 instructions fewer, the faults run 265.30 M instead of 266.37 M (callgrind,
  // bench/run's faults board, read-ahead off).
  [[gnu::noinline]] void PutFormatted(std::string_view line, bool line_end);
  // A number's text from number_'s room, without a line end.
  void PutCounterText(std::string_view text);
  // Text known to hold neither CR nor LF.
  void PutPlain(std::string_view text);
  // Every byte of the stream but the line ends goes out here, in the stream's character set.
  void Emit(std::string_view text);

  platform::StdOutput& out_;
  StagedOutput staged_;  // every byte of the stream goes through it, in order
  // For a UTF-8 stream the bytes of each code's glyph; empty for code page 437.
  std::vector<std::string> utf8_glyphs_;
  std::vector<std::string> board_glyphs_;  // in UTF-8, for the board's bytes; empty when the same
  // The glyphs in use: the board's while its text is written. Switched there rather than asked at
  // each write, which cost the stream 2 instructions a write (callgrind, bench/run's small board).
  const std::vector<std::string>* glyphs_ = &utf8_glyphs_;
  support::PrintedNumberText number_;  // the progress counter's text, counted up record by record
  int64_t column_ = 1;  // counted over the stream for the fit rule; 1 after every line end
  bool system_after_cr_ = false;
};

}  // namespace vozudo::screen
