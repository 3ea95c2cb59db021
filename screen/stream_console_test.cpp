// Tests of the stream console: the exact bytes that sequences of console operations give.
#include "screen/stream_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "screen/cp437.h"
#include "screen/screen_layout.h"
#include "support/number_text.h"

namespace vozudo::screen {
namespace {

// Handed to the operations that take an error location. StreamConsole leaves that parameter
// unnamed and unused in SetScrollBand, MoveCursor and WriteCounter, so its value has no effect on
// the expected bytes.
constexpr support::ErrorLocation kWhere{0x0002, 0x0999};

// Standard output redirected to a temporary file, read back from its start.
class RedirectedOutput {
 public:
  // The descriptor for out_ comes from file_, so file_ must stay declared before it: members are
  // initialised in the order of their declaration, not of this list.
  RedirectedOutput() : file_(std::tmpfile()), out_(fileno(file_)) {}
  ~RedirectedOutput() { std::fclose(file_); }

  // A StreamConsole keeps this reference for as long as it lives. Each test therefore declares its
  // RedirectedOutput before the console, so that the console is destroyed first.
  platform::StdOutput& Out() { return out_; }
  // What has reached the file so far.
  std::string Written() {
    // Bytes the console still holds in its staging block are not in the result, which is why the
    // tests call Present or Restore before the last comparison. Some tests also read between
    // writes, so reading must not move the place where the next write lands.
    return test_support::DescriptorBytes(fileno(file_));
  }

 private:
  std::FILE* file_;
  platform::StdOutput out_;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// One row of a table test: the operations run on a fresh console, and `bytes` is all that must
// have reached the file afterwards. A plain literal with a NUL in it would be cut short there, so
// such a string needs its length given.
struct StreamCase {
  const char* name;
  std::function<void(Console&)> operations;
  std::string bytes;
};

TEST(StreamConsoleBytes, SequencesOfOperations) {
  const std::string ten = "0123456789";
  // The fit rule ends the line first when a text would pass column 80, unless it is empty or
  // starts in column 1. After 74 dots the column is 75, and 75 + 10 = 85 is more than 81, so a CR
  // LF comes first. After 70 dots it is 71, and 71 + 10 = 81 just fits.
  const StreamCase cases[] = {
      {"characters pass unchanged", [](Console& c) { c.PutChars("ab\x01\x07\t\x0c\x1b\xcd\xff"); },
       "ab\x01\x07\t\x0c\x1b\xcd\xff"},
      {"LF and CR each become CR LF", [](Console& c) { c.PutChars("a\nb\rc\r\nd"); },
       "a\r\nb\r\nc\r\n\r\nd"},
      {"line end", [](Console& c) { c.PutChars("x"); c.EndLine(); c.EndLine(); }, "x\r\n\r\n"},
      {"text with and without a line end", [](Console& c) { c.WriteText("abc", false); c.WriteText("de", true); },
       "abcde\r\n"},
      {"no wrapping", [](Console& c) { c.PutChars(Repeat('x', 100)); }, Repeat('x', 100)},
      {"fit rule from column 75",
       [&](Console& c) { c.PutChars(Repeat('.', 74)); c.WriteText(ten, false); },
       Repeat('.', 74) + "\r\n" + ten},
      {"fit rule from column 71",
       [&](Console& c) { c.PutChars(Repeat('.', 70)); c.WriteText(ten, true); },
       Repeat('.', 70) + ten + "\r\n"},
      {"columns count on past 80",
       [](Console& c) { c.PutChars(Repeat('.', 100)); c.WriteText("a", false); },
       Repeat('.', 100) + "\r\na"},
      {"an empty text always fits",
       [](Console& c) { c.PutChars(Repeat('.', 100)); c.WriteText("", true); },
       Repeat('.', 100) + "\r\n"},
      {"column 1 never begins with a line end", [](Console& c) { c.WriteText(Repeat('L', 300), false); },
       Repeat('L', 300)},
      {"a line end starts column 1 again",
       [&](Console& c) { c.PutChars(Repeat('.', 74)); c.EndLine(); c.PutChars(Repeat('.', 70)); c.WriteText(ten, false); },
       Repeat('.', 74) + "\r\n" + Repeat('.', 70) + ten},
      {"a line feed among the characters starts column 1 again",
       [&](Console& c) { c.PutChars(Repeat('.', 74) + "\n" + Repeat('.', 70)); c.WriteText(ten, false); },
       Repeat('.', 74) + "\r\n" + Repeat('.', 70) + ten},
      {"every other byte counts one column",
       [&](Console& c) { c.PutChars(Repeat('\t', 71)); c.WriteText(ten, false); },
       Repeat('\t', 71) + "\r\n" + ten},
      {"number with its blanks", [](Console& c) { c.WriteNumber(-12, true); c.WriteNumber(7, false); },
       "-12 \r\n 7 "},
      {"number fit rule counts the trailing blank",
       [](Console& c) { c.PutChars(Repeat('.', 77)); c.WriteNumber(5, false); c.WriteNumber(6, false); },
       Repeat('.', 77) + " 5 \r\n 6 "},
      {"formatted line has no fit rule",
       [&](Console& c) { c.PutChars(Repeat('.', 74)); c.WriteFormatted(ten, true); },
       Repeat('.', 74) + ten + "\r\n"},
      {"a formatted line's LF becomes CR LF and starts the count again",
       [&](Console& c) { c.WriteFormatted(Repeat('.', 74) + "\n" + Repeat('.', 70), false); c.WriteText(ten, false); },
       Repeat('.', 74) + "\r\n" + Repeat('.', 70) + ten},
      {"a formatted line's CR becomes CR LF", [](Console& c) { c.WriteFormatted("a\rb\r\nc", true); },
       "a\r\nb\r\n\r\nc\r\n"},
      {"a formatted line counts for the fit rule after it",
       [&](Console& c) { c.WriteFormatted(Repeat('.', 74), false); c.WriteText(ten, false); },
       Repeat('.', 74) + "\r\n" + ten},
      {"a formatted line between a system CR and LF keeps them from ending the line",
       [&](Console& c) {
         // The column is 75 after the dots. The CR sets system_after_cr_, and the formatted "x"
         // clears it and moves the column to 76. The LF then completes no pair, so the column
         // stays, and 76 + 10 = 86 forces the line end before the digits. Were the flag left set,
         // the LF would put the column back to 1 and that CR LF would be missing.
         c.PutChars(Repeat('.', 74));
         c.WriteSystemText("\r");
         c.WriteFormatted("x", false);
         c.WriteSystemText("\n");
         c.WriteText(ten, false);
       },
       Repeat('.', 74) + "\rx\n\r\n" + ten},
      {"cursor, band and clearing write nothing",
       [](Console& c) {
         // The characters on both sides of the calls would show any byte written between them.
         c.PutChars("a");
         c.ClearScreen();
         c.SetScrollBand(9, 22, kWhere);
         c.MoveCursor(4, 60, kWhere);
         c.MoveCursor(std::nullopt, 1, kWhere);
         c.PutChars("b");
       },
       "ab"},
      {"refusable arguments are not checked",
       [](Console& c) {
         // A band whose top lies below its bottom, and rows and columns of zero or less: the
         // stream's overrides have empty bodies, so nothing is raised and the text after them
         // still goes out.
         c.SetScrollBand(30, 2, kWhere);
         c.SetScrollBand(0, 0, kWhere);
         c.MoveCursor(0, 0, kWhere);
         c.MoveCursor(-4, 81, kWhere);
         c.PutChars("ok");
       },
       "ok"},
      {"clearing keeps the stream's column",
       [&](Console& c) { c.PutChars(Repeat('.', 74)); c.ClearScreen(); c.WriteText(ten, false); },
       Repeat('.', 74) + "\r\n" + ten},
      {"system text is raw", [](Console& c) { c.WriteSystemText("\r\nFile not found\n\rX\a"); },
       "\r\nFile not found\n\rX\a"},
      {"a system CR LF starts column 1 again",
       [&](Console& c) { c.PutChars(Repeat('.', 74)); c.WriteSystemText("\r\n"); c.WriteText(ten, false); },
       Repeat('.', 74) + "\r\n" + ten},
      {"a lone system LF does not",
       [&](Console& c) { c.PutChars(Repeat('.', 74)); c.WriteSystemText("\n"); c.WriteText(ten, false); },
       Repeat('.', 74) + "\n\r\n" + ten},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file and console for each case, so that the column starts at 1 and no bytes or flags
    // carry over from the case before.
    RedirectedOutput output;
    StreamConsole console(output.Out());
    c.operations(console);
    console.Present();
    EXPECT_EQ(output.Written(), c.bytes);
  }
}

TEST(StreamConsoleFlush, PresentAndRestoreWriteOutTheBuffer) {
  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "Restore" : "Present");
    RedirectedOutput output;
    StreamConsole console(output.Out());
    // Six bytes with the line end, far too few to fill a staging block, so nothing reaches the
    // file until the console is told to write out.
    console.WriteText("held", true);
    EXPECT_EQ(output.Written(), "");
    if (restore) {
      console.Restore();
    } else {
      // Both calls drain the staging block into the output and then flush the output. In the other
      // order the drained bytes could be left waiting there.
      console.Present();
    }
    EXPECT_EQ(output.Written(), "held\r\n");
  }
}

TEST(StreamConsoleLayout, UsageScreenBytes) {
  RedirectedOutput output;
  StreamConsole console(output.Out());
  ScreenLayout layout(console);
  layout.Usage();
  // On a stream Restore does the same as Present, so either may end a test.
  console.Restore();
  EXPECT_EQ(output.Written(),
            "To use VOZUDO use the following syntax on the command line:\r\n"
            "\r\n"
            "           VOZUDO DirID\r\n"
            "\r\n"
            "Multiple Dir ID's may be checked by seperating the DIR ID to be\r\n"
            "scanned with a '/' character. For example: VOZUDO MISC/DOOR/UPLS\r\n"
            "\r\n");
}

// Texts are scanned for line breaks a block at a time; the bytes and the column that the fit rule
// counts must be those of one character at a time, wherever a break falls in a block.
TEST(StreamConsoleBytes, WholeTextEqualsCharacterByCharacter) {
  // The seed is fixed and the draws use plain remainders, not library distributions, whose results
  // differ between implementations. A failing trial number therefore names the same text on every
  // run.
  std::mt19937 random(20240611);
  // Codes near the edges of the scan for line breaks: 0x0b and 0x0c lie below its limit of 14
  // without being breaks, 0x0e is the limit itself, and the codes from 0x80 up are negative where
  // char is signed.
  const std::string odd = std::string("\x01\x07\t\x0b\x0c\x0e\x1b\x80\xcd\xfe\xff", 11);
  for (int trial = 0; trial < 400; ++trial) {
    std::string text;
    // From 0 to 39 characters, so the empty text is tried too.
    size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) {
      unsigned pick = random() % 12;
      text.push_back(pick == 0 ? '\n' : pick == 1 ? '\r' : pick == 2 ? odd[random() % odd.size()]
                                                            : static_cast<char>('a' + random() % 26));
    }
    RedirectedOutput whole_output, single_output;
    StreamConsole whole(whole_output.Out()), single(single_output.Out());
    whole.PutChars(text);
    // A CR followed by an LF gives two line ends either way, since PutChars treats each as a break
    // of its own and does not join them into a pair.
    for (char c : text) single.PutChars(std::string_view(&c, 1));
    // The text leaves the column at 40 at most, so lengths up to 60 fall on both sides of the fit
    // rule: from column 40 a text of 41 still fits and one of 42 does not. A wrongly counted
    // column can then show up as a CR LF too many or too few.
    std::string after = Repeat('w', 1 + random() % 60);
    for (StreamConsole* console : {&whole, &single}) {
      console->WriteText(after, false);  // ends a line first when it would not fit
      console->Present();
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    ASSERT_EQ(whole_output.Written(), single_output.Written());
  }
}

// The progress counter counts its text up and stages it past the general path: its bytes must be
// those of WriteText of each value's PrintedNumber, across carries and added digits, jumps, line
// ends of the fit rule, other writes between, and staging blocks filling up, in both character sets.
TEST(StreamConsoleBytes, CounterEqualsItsPrintedNumbersWrittenAsText) {
  std::mt19937 random(20270103);
  // Each start soon meets a change in the text's shape: 95, 9990, 999990 and 99999990 gain a digit
  // within ten steps or so, and -5 runs up through zero, where the sign goes.
  const int64_t starts[] = {1, 95, 9990, 999990, 99999990, -5, 0};
  for (StreamCharset charset : {StreamCharset::Cp437, StreamCharset::Utf8}) {
    for (int64_t start : starts) {
      SCOPED_TRACE(testing::Message() << (charset == StreamCharset::Utf8 ? "UTF-8 " : "CP437 ") << "from " << start);
      RedirectedOutput counted_output, written_output;
      StreamConsole counted(counted_output.Out(), charset), written(written_output.Out(), charset);
      int64_t n = start;
      for (int step = 0; step < 3000; ++step, ++n) {
        const unsigned pick = random() % 100;
        // The cast comes before the subtraction, so that the result can be negative: the jump runs
        // from -25 to 24. In unsigned arithmetic a step back would become a huge number.
        if (pick == 0) n += static_cast<int64_t>(random() % 50) - 25;  // a jump, back or on
        counted.WriteCounter(n, kWhere);
        // The reference takes the general path: WriteText applies the fit rule and PutChars scans
        // for breaks, while the counter's text goes through WriteNumber and PutCounterText.
        written.WriteText(support::PrintedNumber(n), false);
        // Both values are drawn once per step, outside the loop over the consoles, so that the two
        // get the same text and the same line end.
        const std::string text = Repeat('x', random() % 90);
        const bool line_end = random() % 2 == 0;
        for (StreamConsole* console : {&counted, &written}) {
          if (pick == 1) console->WriteFormatted("C:\\FILES\\A.ZIP \xfb", true);  // a list line
          if (pick == 2) console->WriteText(text, line_end);
          if (pick == 3) console->WriteNumber(n, true);
          // This also leaves the column far past 80, so the next number must begin with a line
          // end.
          if (pick == 4) console->PutChars(Repeat('y', 3000));  // most of a staging block
        }
        // With the loop's own increment the next counter value is two on from the number just
        // written, 9 after 7 for instance, so it cannot be had by counting up by one.
        if (pick == 3) ++n;
      }
      counted.Present();
      written.Present();
      const std::string got = counted_output.Written(), expected = written_output.Written();
      // The form of mismatch with both ends stops at the shorter string, so streams of different
      // lengths are compared without reading past either.
      size_t at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
      // Comparing inside ASSERT_TRUE keeps a failure from printing both streams whole. The excerpt
      // is 120 bytes from at most 60 before the difference; the minimum keeps the unsigned start
      // from wrapping, so a difference at byte 10 is shown from byte 0.
      ASSERT_TRUE(got == expected) << "first difference at byte " << at << ": \"" << got.substr(at - std::min<size_t>(at, 60), 120)
                                << "\" against \"" << expected.substr(at - std::min<size_t>(at, 60), 120) << "\"";
    }
  }
}

// A formatted line is staged as it is scanned when it holds no line break: its bytes, and the
// moments they reach the file, must be those of its characters put one run at a time, for lines
// of every length with line breaks, other control codes and high bytes anywhere, as staging
// blocks fill, in both character sets.
TEST(StreamConsoleBytes, FormattedLinesEqualTheirCharactersAndLineEnd) {
  std::mt19937 random(20270103);
  // CR stands here twice, as \r and as \x0d, so it is drawn twice as often as the others. The
  // count of 15 must be kept in step with the list.
  const std::string odd = std::string("\r\n\x01\x07\t\x0b\x0c\x0d\x0e\x1b\x1f\x80\xcd\xfb\xff", 15);
  for (StreamCharset charset : {StreamCharset::Cp437, StreamCharset::Utf8}) {
    SCOPED_TRACE(charset == StreamCharset::Utf8 ? "UTF-8" : "CP437");
    // One pair of consoles serves all 3000 steps of a character set, so the staging blocks fill up
    // at ever different places within the lines.
    RedirectedOutput formatted_output, put_output;
    StreamConsole formatted(formatted_output.Out(), charset), put(put_output.Out(), charset);
    for (int step = 0; step < 3000; ++step) {
      std::string line;
      const size_t length = random() % 100;
      // Half of the lines hold letters only. In code page 437 these can be copied and scanned in
      // one go, while a line with a break has to take PutFormatted and the loop of PutChars.
      const bool plain = random() % 2 == 0;
      for (size_t i = 0; i < length; ++i) {
        line.push_back(!plain && random() % 30 == 0 ? odd[random() % odd.size()]
                                                    : static_cast<char>('A' + random() % 26));
      }
      const bool line_end = random() % 4 != 0;
      formatted.WriteFormatted(line, line_end);
      put.PutChars(line);
      if (line_end) put.EndLine();
      // "after" gets a line end first only from column 77 on, as 76 + 5 = 81 still fits. It makes
      // a difference between the two counted columns visible in the bytes.
      if (random() % 50 == 0) {
        for (StreamConsole* console : {&formatted, &put}) console->WriteText("after", false);  // counts the column
      }
      // No Present comes before this, so the lengths agree only when both consoles hand their
      // blocks on at the same step. The contents are compared once, after the loop.
      ASSERT_EQ(formatted_output.Written().size(), put_output.Written().size()) << "step " << step;
    }
    formatted.Present();
    put.Present();
    ASSERT_TRUE(formatted_output.Written() == put_output.Written());
  }
}

// A stream has no cursor: it says so, and every placement, refusable or not, writes nothing, so
// that the layout may leave its placements out.
TEST(StreamConsoleLayout, PlacesNoCursor) {
  RedirectedOutput output;
  StreamConsole console(output.Out());
  EXPECT_FALSE(console.PlacesCursor());
  console.PutChars("ab");
  for (int row : {-1, 0, 1, 9, 25, 26}) {
    console.MoveCursor(row, 1, kWhere);
    // The row's value serves as a column here, so the values at and beyond the edges are tried for
    // both arguments.
    console.MoveCursor(std::nullopt, row, kWhere);
  }
  // "ab" leaves the column at 3, and 3 + 79 = 82 is one too many, so a line end comes first. Had a
  // placement set the column to 1, the text would follow "ab" directly.
  console.WriteText(Repeat('c', 79), false);  // the fit rule still counts from "ab"
  console.Present();
  EXPECT_EQ(output.Written(), "ab\r\n" + Repeat('c', 79));
}

// A run's lines as a stream: the placements vanish, the texts follow each other.
TEST(StreamConsoleLayout, WalkLinesBytes) {
  RedirectedOutput output;
  StreamConsole console(output.Out());
  ScreenLayout layout(console);
  layout.TotalKnown(3);
  // On a stream the counter is just the next text, without the move to column 1 that a terminal
  // makes. It starts a line here because the line before it was ended.
  layout.RecordReached(1);
  // The path is filled up to 40 characters and the last field to 22. With the counter's 3 the line
  // comes to 81 characters, one past column 80, and still no line end may come between counter and
  // entry.
  layout.EntryListed("C:\\FILES\\MISC\\GAME.ZIP", 123456, "MISC", "File Size= 123999");
  layout.RecordReached(2);
  layout.Completed();
  console.Present();
  EXPECT_EQ(output.Written(),
            std::string("Total Records:      3\r\n") + " 1 " + std::string("C:\\FILES\\MISC\\GAME.ZIP") + Repeat(' ', 18) + " " + " 123456" + "  " +
                "MISC" + "  " + "File Size= 123999" + Repeat(' ', 5) + "\r\n" +
            " 2 Completed...\r\n");
}

// A UTF-8 stream: every code as the terminal shows its glyph, the control codes the console acts
// on kept as bytes, line ends as in code page 437, and the fit rule still counting characters.
TEST(StreamConsoleUtf8, EveryCodeAsTheTerminalShowsIt) {
  std::string all, expected;
  for (int code = 0; code < 256; ++code) {
    uint8_t c = static_cast<uint8_t>(code);
    all.push_back(static_cast<char>(c));
    // The kept codes are spelled out rather than asked of IsControlCode, so a change to that set
    // fails here. Code 27 is not among them and comes out as its glyph, as does 127.
    bool control = c == 7 || c == 9 || c == 11 || c == 12 || (c >= 28 && c <= 31);
    // PutChars takes the two breaks out before Emit sees the text, so they become CR LF in this
    // character set too.
    if (c == '\n' || c == '\r') {
      expected += "\r\n";
    } else if (control || (c >= 32 && c < 127)) {
      expected.push_back(static_cast<char>(c));
    } else {
      expected += Cp437Glyph(c, true);
    }
  }
  RedirectedOutput output;
  // No code page is given for the board, so the glyph table built from code page 437 serves the
  // whole stream.
  StreamConsole console(output.Out(), StreamCharset::Utf8);
  console.PutChars(all);
  console.Present();
  EXPECT_EQ(output.Written(), expected);
}

TEST(StreamConsoleUtf8, SequencesOfOperations) {
  const std::string ten = "0123456789";
  const std::string frame = "\xE2\x95\x90";  // the double line of code 205
  auto frames = [&](size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += frame;
    return text;
  };
  // The column counts codes, not the bytes sent: 74 codes of 205 go out as 222 bytes but leave the
  // column at 75, where ten digits no longer fit. System text asks for the board's glyphs, and
  // with none given it falls back to the same table as other text.
  const StreamCase cases[] = {
      {"glyphs and kept codes",
       [](Console& c) { c.PutChars(std::string("\x00\x01\x07\t\x1b\x7f\xcd\xfb\xff", 9)); },
       std::string(" \xE2\x98\xBA\x07\t\xE2\x86\x90\xE2\x8C\x82") + frame + "\xE2\x88\x9A\xC2\xA0"},
      {"LF and CR each become CR LF", [](Console& c) { c.PutChars("\xcd\n\xcd\r\xcd"); },
       frame + "\r\n" + frame + "\r\n" + frame},
      {"the fit rule counts characters, not bytes, from column 75",
       [&](Console& c) { c.PutChars(Repeat('\xcd', 74)); c.WriteText(ten, false); },
       frames(74) + "\r\n" + ten},
      {"and from column 71",
       [&](Console& c) { c.PutChars(Repeat('\xcd', 70)); c.WriteText(ten, true); },
       frames(70) + ten + "\r\n"},
      {"more than a staging block at once", [](Console& c) { c.PutChars(Repeat('\xcd', 3000)); }, frames(3000)},
      {"numbers", [](Console& c) { c.WriteNumber(-12, true); c.WriteNumber(7, false); }, "-12 \r\n 7 "},
      {"system text in UTF-8 too, its CR LF and bell as bytes",
       [](Console& c) { c.WriteSystemText("\r\nFile \xfb\n\rX\a"); },
       "\r\nFile \xE2\x88\x9A\n\rX\a"},
      {"a system CR LF starts column 1 again",
       [&](Console& c) { c.PutChars(Repeat('\xcd', 74)); c.WriteSystemText("\r\n"); c.WriteText(ten, false); },
       frames(74) + "\r\n" + ten},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    RedirectedOutput output;
    StreamConsole console(output.Out(), StreamCharset::Utf8);
    c.operations(console);
    console.Present();
    EXPECT_EQ(output.Written(), c.bytes);
  }
}

}  // namespace
}  // namespace vozudo::screen
