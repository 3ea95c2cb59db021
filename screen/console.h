// The program's text screen: 25 x 80 cells with a scrolling band, written by placing the cursor
// and writing. On a terminal the screen is a model drawn by a renderer; when standard output is
// not a terminal the same operations become a plain byte stream. The mode is chosen once, at start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "dosfs/code_page.h"
#include "os/std_output.h"
#include "support/fatal_error.h"

namespace vozudo::screen {

class Console {
 public:
  virtual ~Console() = default;

  virtual void ClearScreen() = 0;
  // Refusals raise "Illegal function call" (5) at `where` and change nothing.
  virtual void SetScrollBand(int top, int bottom, support::ErrorLocation where) = 0;
  virtual void MoveCursor(std::optional<int> row, std::optional<int> column, support::ErrorLocation where) = 0;
  // False where MoveCursor does nothing at all (the stream, which has no cursor), so that a
  // caller placing the cursor line after line may ask once and leave the calls out.
  virtual bool PlacesCursor() const = 0;
  virtual void PutChars(std::string_view text) = 0;
  virtual void EndLine() = 0;
  // The fit rule, then the characters, then a line end when wanted.
  virtual void WriteText(std::string_view text, bool line_end) = 0;
  // WriteText of the value's PrintedNumber.
  virtual void WriteNumber(int64_t value, bool line_end) = 0;
  // The progress counter: MoveCursor to column 1 of the cursor's row at `where`, then
  // WriteNumber(n) without a line end. One call a record rather than two: in the stream, where
  // the placement is nothing, the counter costs 10 instructions a record less (callgrind,
  // bench/run's 100,000-record board); and each console's own, with no common form for the
  // compiler to guess a call at, 11 less again.
  virtual void WriteCounter(int64_t n, support::ErrorLocation where) = 0;
  // A line laid out by a template: the characters with no fit rule, then a line end when wanted.
  virtual void WriteFormatted(std::string_view line, bool line_end) = 0;
  // The error report's and the prompt's path to the screen: the band does not apply. Its bytes
  // from 80h are the board's (the names the report gives): the program's own text is ASCII.
  virtual void WriteSystemText(std::string_view text) = 0;
  // Whether the board's bytes have glyphs of their own (a board code page other than 437), and
  // so are worth telling apart; and the characters written until it is turned off are the
  // board's (its names and DirIDs), shown in its code page.
  virtual bool ShowsBoardGlyphs() const = 0;
  virtual void BoardText(bool on) = 0;

  // Draws the complete current screen now: before anything waits, and at every end.
  virtual void Present() = 0;
  // The end of the program: the screen stays as drawn, the cursor is shown again with its start
  // shape at the console's cursor, and the terminal is given back as it was found.
  virtual void Restore() = 0;
};

// The characters of stream mode: code page 437 as written, or UTF-8. A terminal shows its glyphs
// in the locale's character set whatever this says.
enum class StreamCharset : uint8_t { Cp437, Utf8 };

// Console mode when `is_terminal` and the terminal's description can be loaded, else stream mode.
// The board's bytes are shown in `board` (which outlives the console), or like the program's own
// in code page 437 without it.
std::unique_ptr<Console> OpenConsole(platform::StdOutput& out, bool is_terminal,
                                     StreamCharset charset = StreamCharset::Cp437,
                                     const platform::CodePage* board = nullptr);

}  // namespace vozudo::screen
