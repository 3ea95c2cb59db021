// Tests of the board's text in its own code page: its glyphs, the stream's UTF-8, and which cells
// of the screen hold the board's bytes; the program's own characters keep code page 437's.
#include "screen/board_glyphs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "screen/cp437.h"
#include "screen/model_console.h"
#include "screen/screen_layout.h"
#include "screen/stream_console.h"
#include "support/entry_status.h"
#include "tests/support/file_bytes.h"

namespace vozudo::screen {
namespace {

platform::CodePage Page(int number) { return *platform::CodePage::Build(number); }

TEST(BoardGlyphs, InTheBoardsCodePage) {
  struct Case {
    int page;
    uint8_t code;
    const char* utf8;
    const char* ascii;
  };
  const Case cases[] = {
      {866, 0x8E, "О", "?"},          // Cyrillic O: no such letter in 437
      {866, 0xE0, "р", "?"},
      {866, 0xCD, "\u2550", "="},     // 866 keeps 437's frame
      {850, 0x9A, "Ü", "U"},          // as 437's own Ü stands in
      {850, 0xD0, "ð", "?"},
      {850, 0xFB, "¹", "?"},          // 437's check mark is another character in 850
      {437, 0x9A, "Ü", "U"},
      {866, 'A', "A", "A"},
      {866, 0x01, "\u263A", "o"},     // below 80h as 437 shows it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + std::to_string(c.code));
    platform::CodePage page = Page(c.page);
    EXPECT_EQ(BoardGlyphs(page, true)[c.code], c.utf8);
    EXPECT_EQ(BoardGlyphs(page, false)[c.code], c.ascii);
  }
  // In 437 the board's glyphs are the program's own.
  std::array<std::string, 256> cp437 = BoardGlyphs(Page(437), true);
  for (int code = 0; code < 256; ++code) EXPECT_EQ(cp437[code], Cp437Glyph(static_cast<uint8_t>(code), true)) << code;
}

class StreamOutput {
 public:
  StreamOutput() : file_(std::tmpfile()), out_(fileno(file_)) {}
  ~StreamOutput() { std::fclose(file_); }
  platform::StdOutput& Out() { return out_; }
  std::string Written() { return test_support::DescriptorBytes(fileno(file_)); }

 private:
  std::FILE* file_;
  platform::StdOutput out_;
};

// A list line and a report in a UTF-8 stream: the board's bytes in 866, the check mark and the
// frame as ever; in code page 437 bytes, every byte as it is.
TEST(BoardGlyphs, TheStreamShowsTheBoardsBytesInItsCodePage) {
  platform::CodePage cp866 = Page(866);
  const std::string name = "C:\\\x8E\x92\x97\x85\x92.TXT";
  struct Case {
    const char* what;
    StreamCharset charset;
    const platform::CodePage* board;
    std::string name_shown;
    std::string mark;
  };
  const Case cases[] = {
      {"866 in UTF-8", StreamCharset::Utf8, &cp866, "C:\\ОТЧЕТ.TXT", "\u221A"},
      {"437 in UTF-8", StreamCharset::Utf8, nullptr, "C:\\ÄÆùàÆ.TXT", "\u221A"},
      {"866 as bytes", StreamCharset::Cp437, &cp866, name, "\xFB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamOutput output;
    {
      StreamConsole console(output.Out(), c.charset, c.board);
      EXPECT_EQ(console.ShowsBoardGlyphs(), c.board != nullptr && c.charset == StreamCharset::Utf8);
      ScreenLayout layout(console);
      layout.EntryListed(name, 5, "\x8E" "ABC", support::EntryStatus{});
      console.WriteSystemText(name);
      console.Present();
    }
    std::string written = output.Written();
    EXPECT_NE(written.find(c.name_shown), std::string::npos) << written;
    EXPECT_NE(written.find(c.mark + std::string(21, ' ') + "\r\n"), std::string::npos) << written;
    // Written last, the report's name ends the stream.
    EXPECT_EQ(written.substr(written.size() - c.name_shown.size()), c.name_shown);
  }
}

// On the terminal's model, the cells that hold the board's bytes are marked, the status is not;
// without glyphs of its own no cell is.
TEST(BoardGlyphs, TheModelMarksTheBoardsCells) {
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown);
    ModelConsole console;
    console.SetShowsBoardGlyphs(shown);
    ScreenLayout layout(console);
    layout.RunStartFrame();
    layout.RunStartHeader("/\x8E" "ABC");
    layout.TotalKnown(1);
    layout.EntryListed("C:\\\x8E.TXT", 5, "\x8E" "ABC", support::EntryStatus{});
    const ConsoleModel& model = console.Model();
    int row = model.CursorRow() - 1;
    ASSERT_EQ(model.At(row, 1).character, 'C');
    EXPECT_EQ(model.At(row, 1).board, shown);
    EXPECT_EQ(model.At(row, 4).character, 0x8E);
    EXPECT_EQ(model.At(row, 4).board, shown);
    EXPECT_EQ(model.At(row, 57).character, 0xFB);  // the status
    EXPECT_FALSE(model.At(row, 57).board);
    EXPECT_EQ(model.At(3, 1).character, 0xCD);  // the frame
    EXPECT_FALSE(model.At(3, 1).board);
    bool header_marked = false;
    for (int column = 1; column <= 80; ++column) {
      if (model.At(5, column).character == 0x8E) header_marked = model.At(5, column).board;
    }
    EXPECT_EQ(header_marked, shown);
    // The report's names are the board's too.
    int report_row = model.CursorRow(), report_column = model.CursorColumn();
    console.WriteSystemText("\x8E");
    EXPECT_EQ(model.At(report_row, report_column).character, 0x8E);
    EXPECT_EQ(model.At(report_row, report_column).board, shown);
  }
}

}  // namespace
}  // namespace vozudo::screen
