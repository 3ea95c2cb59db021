// Tests of the screen layout on the model console: whole rows of the usage screen, the frame,
// the scanning header, the record total and the list band through a walk and its ends.
#include "screen/screen_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "screen/model_console.h"

namespace vozudo::screen {
namespace {

// Scribble passes this to the console operations it calls directly. The public ScreenLayout
// methods take no location, so the tests need it nowhere else.
constexpr support::ErrorLocation kTestSite{0x0009, 0x0001};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// An 80-column row holding `text` from `column`.
std::string RowWith(int column, const std::string& text) {
  std::string row = Repeat(' ', static_cast<size_t>(column - 1)) + text;
  // The text must end by column 80: the subtraction is unsigned, so a longer row would ask for a
  // huge string and throw. Column 30 with the 21-character title gives 29 blanks, the title and 30
  // more blanks.
  return row + Repeat(' ', 80 - row.size());
}

const std::string kBlank = Repeat(' ', 80);
const std::string kRule = Repeat('\xcd', 80);
// The 29 blanks put Size at columns 43 to 46, DIRID at 50 to 54 and Status at 57, which is also
// where ListLine starts its status field.
const std::string kColumnHeader =
    RowWith(1, "Filename/Path" + Repeat(' ', 29) + "Size   DIRID  Status");

// An IdList of `length` characters: "/" and file areas of four letters.
std::string IdListOf(size_t length) {
  std::string list;
  // At each pass i equals the length so far, so the result has exactly the length asked for. A
  // length of 7 gives "/BCDE/G". Neighbouring letters differ, which makes a shifted or cut list
  // show up in a row comparison.
  for (size_t i = 0; list.size() < length; ++i) list.push_back(i % 5 == 0 ? '/' : static_cast<char>('A' + i % 26));
  return list;
}

class Screen {
 public:
  Screen() : layout_(console_) {}

  // Leftovers of whatever ran before, on every row, so that blanking shows.
  void Scribble() {
    // The band takes in row 25 while the loop fills every row, and is set back to rows 1 to 24
    // afterwards, the band the frame test expects after RunStartFrame.
    console_.SetScrollBand(1, 25, kTestSite);
    for (int row = 1; row <= 25; ++row) {
      console_.MoveCursor(row, 1, kTestSite);
      console_.PutChars(Repeat('~', 80));
    }
    console_.SetScrollBand(1, 24, kTestSite);
  }
  // The frame has to come first, since it clears the screen and would wipe the header. The band
  // stays as the frame left it until a test calls TotalKnown.
  void StartRun(std::string_view id_list) {
    layout_.RunStartFrame();
    layout_.RunStartHeader(id_list);
  }

  ScreenLayout& Layout() { return layout_; }
  const ConsoleModel& Model() const { return console_.Model(); }
  std::string Row(int row) const { return console_.Model().RowText(row); }
  // Index 0 holds screen row 1, so expected rows are one lower in the vectors than on the screen:
  // rows[3] is row 4.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(Row(row));
    return rows;
  }
  void ExpectCursor(int row, int column) const {
    EXPECT_EQ(Model().CursorRow(), row);
    EXPECT_EQ(Model().CursorColumn(), column);
  }

 private:
  // Must be declared before layout_: members are constructed in this order, and the layout's
  // constructor already asks the console two questions and keeps a reference to it.
  ModelConsole console_;
  ScreenLayout layout_;
};

std::vector<std::string> FrameRows() {
  std::vector<std::string> rows(25, kBlank);
  rows[0] = RowWith(30, "VORN File Verify v1.0");
  rows[1] = RowWith(10, std::string(kByline));
  // Rows 3, 8 and 23. The last two enclose the list band, rows 9 to 22, so anything that scrolled
  // outside the band would move a rule and fail the comparison.
  rows[2] = rows[7] = rows[22] = kRule;
  rows[23] = RowWith(29, "Press any key to abort");
  return rows;
}

// The caller gives the list's column as a plain number, so the centring is checked against worked
// values and not against a second copy of the same arithmetic. Row 6 stays blank unless a long
// list runs on to it.
std::vector<std::string> HeaderRows(const std::string& id_list, int id_column) {
  std::vector<std::string> rows = FrameRows();
  rows[3] = RowWith(30, "Scanning File ID's:");
  rows[4] = RowWith(id_column, id_list);
  rows[6] = kColumnHeader;
  return rows;
}

std::string ListLine(const std::string& path, const std::string& size, const std::string& dir_id,
                     const std::string& status) {
  // The fields are path 40, blank, size 7 aligned right, two blanks, DirID 4, two blanks, status
  // 22: 78 columns, which RowWith fills up to 80. No field may be wider than its width here, as
  // the unsigned padding would wrap; tests of cut fields pass the text already cut.
  return RowWith(1, path + Repeat(' ', 40 - path.size()) + " " + Repeat(' ', 7 - size.size()) + size + "  " +
                        dir_id + Repeat(' ', 4 - dir_id.size()) + "  " + status + Repeat(' ', 22 - status.size()));
}

TEST(ScreenLayoutByline, SixtyPlainCharacters) {
  ASSERT_EQ(kByline.size(), 60u);
  // Bytes from 128 up fail whether char is signed or not: as negative values they miss the lower
  // bound, otherwise the upper one. The cast prints a failing byte as its number.
  for (char c : kByline) EXPECT_TRUE(c >= 32 && c < 127) << static_cast<int>(c);
  EXPECT_NE(kByline.find_first_not_of(' '), std::string_view::npos);
}

// Each status as its column shows it; a length is written as its NumberText, whatever its size,
// the text field of the line cutting what is wider.
TEST(ScreenLayoutStatus, EachKindsText) {
  using Kind = support::EntryStatus::Kind;
  // A length that is not negative has a blank before it, and a minus sign takes that blank's
  // place. The longest text is 10 characters of label and 20 for INT64_MIN, far wider than the
  // 22-column status field. For the other kinds the length has no effect, as the two Present cases
  // show.
  const std::pair<support::EntryStatus, std::string> cases[] = {
      {{Kind::Present, 0}, "\xFB"},
      {{Kind::Present, 77}, "\xFB"},
      {{Kind::SizeCorrected, 34101}, "File Size= 34101"},
      {{Kind::SizeCorrected, 0}, "File Size= 0"},
      {{Kind::SizeCorrected, 2147483647}, "File Size= 2147483647"},
      {{Kind::SizeCorrected, INT64_MAX}, "File Size= 9223372036854775807"},
      {{Kind::SizeCorrected, INT64_MIN}, "File Size=-9223372036854775808"},
      {{Kind::Missing, 0}, "File Missing"},
      {{Kind::Variable, 0}, "Variable File Size"},
      {{Kind::TooLarge, 4294967296}, "File Too Large"},
  };
  for (const auto& [status, text] : cases) {
    std::array<char, kStatusRoom> room;
    // The filler makes a returned view that reaches past the written characters show up as '~'.
    // The view may point into the room, so it is compared while the room still exists.
    room.fill('~');
    EXPECT_EQ(StatusText(status, room), text);
  }
}

TEST(ScreenLayoutUsage, SevenLinesFromRowOneAndTheCursorOnRowEight) {
  Screen screen;
  screen.Scribble();
  screen.Layout().Usage();
  std::vector<std::string> expected(25, kBlank);
  expected[0] = RowWith(1, "To use VOZUDO use the following syntax on the command line:");
  expected[2] = RowWith(12, "VOZUDO DirID");
  expected[4] = RowWith(1, "Multiple Dir ID's may be checked by seperating the DIR ID to be");
  expected[5] = RowWith(1, "scanned with a '/' character. For example: VOZUDO MISC/DOOR/UPLS");
  EXPECT_EQ(screen.Rows(), expected);
  screen.ExpectCursor(8, 1);
}

TEST(ScreenLayoutFrame, ClearedAndFramedWithCentredTexts) {
  Screen screen;
  screen.Scribble();
  screen.Layout().RunStartFrame();
  EXPECT_EQ(screen.Rows(), FrameRows());
  // The cursor is left on row 3 although the frame reaches down to row 24. The band is still the
  // wide one; TotalKnown narrows it to rows 9 to 22.
  screen.ExpectCursor(3, 1);
  EXPECT_EQ(screen.Model().BandTop(), 1);
  EXPECT_EQ(screen.Model().BandBottom(), 24);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(screen.Model().At(row, column).attribute, 7);
  }
}

TEST(ScreenLayoutHeader, ScanningHeaderIdListAndColumnHeader) {
  Screen screen;
  screen.Scribble();
  screen.StartRun("/MISC");
  EXPECT_EQ(screen.Rows(), HeaderRows("/MISC", 38));
  screen.ExpectCursor(8, 1);
}

struct CentringCase {
  size_t length;
  int column;
};

TEST(ScreenLayoutHeader, IdListCentredWithTiesToTheEvenColumn) {
  // The column is 40 less half the length, with a half going to the even neighbour: length 1 gives
  // 39.5 and so 40, length 3 gives 38.5 and so 38, length 5 gives 37.5 and so 38. Length 78 is the
  // last to be centred, at column 1.
  const CentringCase cases[] = {
      {1, 40}, {2, 39}, {3, 38}, {4, 38}, {5, 38}, {6, 37}, {10, 35}, {15, 32},
      {19, 30}, {21, 30}, {22, 29}, {60, 10}, {77, 2}, {78, 1},
  };
  for (const CentringCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length);
    Screen screen;
    std::string id_list = IdListOf(c.length);
    screen.StartRun(id_list);
    EXPECT_EQ(screen.Rows(), HeaderRows(id_list, c.column));
  }
}

// A list too long to be centred starts in column 1 and runs on to the next row.
TEST(ScreenLayoutHeader, LongIdListStartsInColumnOneAndRunsOn) {
  // Length 79 works out at column 0.5, which rounds to 0, off the screen. Length 80 fills row 5
  // exactly and must leave row 6 blank, while 150 puts 70 characters there.
  for (size_t length : {79u, 80u, 90u, 150u}) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    Screen screen;
    std::string id_list = IdListOf(length);
    EXPECT_NO_THROW(screen.StartRun(id_list));
    std::vector<std::string> expected = HeaderRows("", 1);
    expected[4] = RowWith(1, id_list.substr(0, 80));
    // The guard is needed for length 79, where substr(80) would start past the end of the string
    // and throw.
    if (length > 80) expected[5] = RowWith(1, id_list.substr(80));
    EXPECT_EQ(screen.Rows(), expected);
    screen.ExpectCursor(8, 1);
  }
}

TEST(ScreenLayoutTotal, RecordTotalInColumns60To80AndTheListBand) {
  Screen screen;
  screen.StartRun("/MISC");
  auto before = screen.Rows();
  screen.Layout().TotalKnown(1234);
  // Offset 59 is column 60. The label takes 14 characters, then come a blank and a number field of
  // 6, together the 21 replaced, so the row stays 80 wide and the scanning header to its left is
  // untouched.
  before[3].replace(59, 21, "Total Records:   1234");
  EXPECT_EQ(screen.Rows(), before);
  EXPECT_EQ(screen.Model().BandTop(), 9);
  EXPECT_EQ(screen.Model().BandBottom(), 22);
  screen.ExpectCursor(9, 1);
}

struct TotalCase {
  int64_t count;
  std::string row4_end;   // columns 60 to 80
  std::string row5_start;  // what the total's overflow puts at the start of row 5
};

TEST(ScreenLayoutTotal, TotalsTooWideRunOnToRowFive) {
  // A count wider than 6 digits is written whole after a '%'. For 1000000 the text is 23
  // characters: 21 reach column 80 of row 4, and the last two, "00", land in columns 1 and 2 of
  // row 5, clear of the ID list centred there.
  const TotalCase cases[] = {
      {0, "Total Records:      0", ""},
      {999999, "Total Records: 999999", ""},
      {1000000, "Total Records: %10000", "00"},
      {9999999, "Total Records: %99999", "99"},
  };
  for (const TotalCase& c : cases) {
    SCOPED_TRACE(c.count);
    Screen screen;
    screen.StartRun("/MISC");
    auto expected = screen.Rows();
    screen.Layout().TotalKnown(c.count);
    expected[3].replace(59, 21, c.row4_end);
    expected[4].replace(0, c.row5_start.size(), c.row5_start);
    EXPECT_EQ(screen.Rows(), expected);
    screen.ExpectCursor(9, 1);
  }
}

// Starts each test where a walk begins: total shown, band at rows 9 to 22, cursor at row 9, column
// 1. The snapshot of the screen at that moment is what ExpectOutsideUnchanged compares with, so
// scrolling or overwriting outside the band is caught.
class ScreenLayoutWalk : public testing::Test {
 protected:
  void SetUp() override {
    screen_.StartRun("/MISC");
    screen_.Layout().TotalKnown(500);
    outside_ = screen_.Rows();  // rows 1 to 8 and 23 to 25 must stay as they are now
  }
  void ExpectOutsideUnchanged() const {
    for (int row : {1, 2, 3, 4, 5, 6, 7, 8, 23, 24, 25}) {
      EXPECT_EQ(screen_.Row(row), outside_[row - 1]) << "row " << row;
    }
  }
  // Follows the order of a walk, the counter first and then the line that covers it. The size and
  // the path both depend on n, so each listed row is different and a wrong scroll distance cannot
  // go unnoticed.
  void List(int64_t n, const std::string& path) {
    screen_.Layout().RecordReached(n);
    screen_.Layout().EntryListed(path, 1000 + static_cast<int32_t>(n), "MISC", "\xfb");
  }
  std::string ListedRow(int64_t n, const std::string& path) const {
    return ListLine(path, std::to_string(1000 + n), "MISC", "\xfb");
  }
  static std::string PathOf(int64_t n) { return "C:\\FILES\\F" + std::to_string(n) + ".ZIP"; }

  Screen screen_;
  std::vector<std::string> outside_;
};

TEST_F(ScreenLayoutWalk, CounterIsRewrittenInPlace) {
  screen_.Layout().RecordReached(1);
  EXPECT_EQ(screen_.Row(9), RowWith(1, " 1 "));
  // The counter is a blank, the number and a blank, so after " 1 " the cursor stands in column 4
  // of the same row. No line end is written, which is why row 10 is still blank after 11.
  screen_.ExpectCursor(9, 4);
  screen_.Layout().RecordReached(2);
  screen_.Layout().RecordReached(10);
  screen_.Layout().RecordReached(11);
  EXPECT_EQ(screen_.Row(9), RowWith(1, " 11 "));
  EXPECT_EQ(screen_.Row(10), kBlank);
  ExpectOutsideUnchanged();
}

TEST_F(ScreenLayoutWalk, ListLineCoversItsCounterAndEndsTheLine) {
  screen_.Layout().RecordReached(123);
  screen_.Layout().EntryListed("C:\\FILES\\MISC\\GAME.ZIP", 123456, "MISC", "File Size= 123999");
  // The counter " 123 " left the cursor in column 6, so the list line has to go back to column 1
  // and overwrite it. Its line end then puts the next counter on row 10.
  EXPECT_EQ(screen_.Row(9), ListLine("C:\\FILES\\MISC\\GAME.ZIP", "123456", "MISC", "File Size= 123999"));
  screen_.ExpectCursor(10, 1);
  screen_.Layout().RecordReached(124);
  EXPECT_EQ(screen_.Row(10), RowWith(1, " 124 "));
  ExpectOutsideUnchanged();
}

struct ListCase {
  const char* name;
  std::string path;
  int32_t size;
  std::string dir_id;
  std::string status;
  std::string row;
};

TEST_F(ScreenLayoutWalk, ListLineFields) {
  const std::string long_path = "C:\\" + Repeat('P', 38);  // 41 characters
  const ListCase cases[] = {
      {"check mark", "C:\\A.ZIP", 77, "UPLS", "\xfb", ListLine("C:\\A.ZIP", "77", "UPLS", "\xfb")},
      {"path cut to 40", long_path, 5, "MISC", "File Missing", ListLine(long_path.substr(0, 40), "5", "MISC", "File Missing")},
      {"short DirID padded", "X", 0, "A", "Variable File Size", ListLine("X", "0", "A", "Variable File Size")},
      {"empty DirID", "X", 0, "", "File Missing", ListLine("X", "0", "", "File Missing")},
      {"negative size", "X", -12345, "MISC", "\xfb", ListLine("X", "-12345", "MISC", "\xfb")},
      {"size filling the field", "X", 9999999, "MISC", "\xfb", ListLine("X", "9999999", "MISC", "\xfb")},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.Layout().RecordReached(1);
    screen_.Layout().EntryListed(c.path, c.size, c.dir_id, c.status);
    // All cases share one screen and each line ends its row, so the line just written is the one
    // above the cursor. The six lines take rows 9 to 14, too few to scroll the band.
    EXPECT_EQ(screen_.Row(screen_.Model().CursorRow() - 1), c.row);
  }
}

// A size too wide for its field makes the line longer than the row: it continues at column 1.
TEST_F(ScreenLayoutWalk, OverlongListLineTakesOneMoreRow) {
  screen_.Layout().RecordReached(1);
  screen_.Layout().EntryListed("X", 2147483647, "MISC", "\xfb");
  // The size takes 11 columns with its '%', 4 more than its field, so the line grows from 78 to 82
  // characters. The two that run on are blanks of the status padding, so it is the cursor on row
  // 11 that shows the extra row was used.
  std::string line = "X" + Repeat(' ', 39) + " " + "%2147483647" + "  MISC  " + "\xfb" + Repeat(' ', 21);
  ASSERT_EQ(line.size(), 82u);
  EXPECT_EQ(screen_.Row(9), line.substr(0, 80));
  EXPECT_EQ(screen_.Row(10), RowWith(1, line.substr(80)));
  screen_.ExpectCursor(11, 1);
}

TEST_F(ScreenLayoutWalk, FourteenthListLineScrollsTheBand) {
  for (int n = 1; n <= 13; ++n) List(n, PathOf(n));
  for (int n = 1; n <= 13; ++n) EXPECT_EQ(screen_.Row(8 + n), ListedRow(n, PathOf(n))) << n;
  screen_.ExpectCursor(22, 1);
  List(14, PathOf(14));
  for (int row = 9; row <= 21; ++row) EXPECT_EQ(screen_.Row(row), ListedRow(row - 7, PathOf(row - 7))) << row;
  EXPECT_EQ(screen_.Row(22), kBlank);
  screen_.ExpectCursor(22, 1);
  ExpectOutsideUnchanged();
  // From then on the band shows the last 13 lines above the current row.
  for (int n = 15; n <= 40; ++n) List(n, PathOf(n));
  for (int row = 9; row <= 21; ++row) EXPECT_EQ(screen_.Row(row), ListedRow(row + 19, PathOf(row + 19))) << row;
  EXPECT_EQ(screen_.Row(22), kBlank);
  ExpectOutsideUnchanged();
}

TEST_F(ScreenLayoutWalk, CompletedAtOnceForNoRecords) {
  screen_.Layout().Completed();
  EXPECT_EQ(screen_.Row(9), RowWith(1, "Completed..."));
  screen_.ExpectCursor(10, 1);
  ExpectOutsideUnchanged();
}

TEST_F(ScreenLayoutWalk, CompletedCoversTheLastCounter) {
  for (int n = 1; n <= 250; ++n) screen_.Layout().RecordReached(n);
  screen_.Layout().Completed();
  // The message starts in column 1 and its 12 characters cover the whole of " 250 ", so no digit
  // is left behind it.
  EXPECT_EQ(screen_.Row(9), RowWith(1, "Completed..."));
  EXPECT_EQ(screen_.Row(10), kBlank);
  screen_.ExpectCursor(10, 1);
}

TEST_F(ScreenLayoutWalk, CompletedAfterAListLine) {
  List(1, PathOf(1));
  screen_.Layout().Completed();
  EXPECT_EQ(screen_.Row(9), ListedRow(1, PathOf(1)));
  EXPECT_EQ(screen_.Row(10), RowWith(1, "Completed..."));
  screen_.ExpectCursor(11, 1);
}

TEST_F(ScreenLayoutWalk, CompletedOnTheBandBottomScrolls) {
  for (int n = 1; n <= 20; ++n) List(n, PathOf(n));
  screen_.Layout().Completed();
  EXPECT_EQ(screen_.Row(21), RowWith(1, "Completed..."));
  EXPECT_EQ(screen_.Row(20), ListedRow(20, PathOf(20)));
  EXPECT_EQ(screen_.Row(22), kBlank);
  screen_.ExpectCursor(22, 1);
  ExpectOutsideUnchanged();
}

TEST_F(ScreenLayoutWalk, AbortBeforeTheFirstCounter) {
  screen_.Layout().Aborted();
  // Unlike Completed, Aborted ends the current line before its message, so row 9 is left as it
  // was, here blank, and the message goes one row lower.
  EXPECT_EQ(screen_.Row(9), kBlank);
  EXPECT_EQ(screen_.Row(10), RowWith(1, "Aborting..."));
  screen_.ExpectCursor(11, 1);
  ExpectOutsideUnchanged();
}

TEST_F(ScreenLayoutWalk, AbortKeepsTheLastCounter) {
  screen_.Layout().RecordReached(1);
  screen_.Layout().RecordReached(2);
  screen_.Layout().Aborted();
  EXPECT_EQ(screen_.Row(9), RowWith(1, " 2 "));
  EXPECT_EQ(screen_.Row(10), RowWith(1, "Aborting..."));
  screen_.ExpectCursor(11, 1);
}

TEST_F(ScreenLayoutWalk, AbortAfterAListLineLeavesABlankRow) {
  List(1, PathOf(1));
  List(2, PathOf(2));
  screen_.Layout().Aborted();
  EXPECT_EQ(screen_.Row(10), ListedRow(2, PathOf(2)));
  // The list line has already ended its own row, so the line end that Aborted writes first passes
  // over an empty one.
  EXPECT_EQ(screen_.Row(11), kBlank);
  EXPECT_EQ(screen_.Row(12), RowWith(1, "Aborting..."));
  screen_.ExpectCursor(13, 1);
  ExpectOutsideUnchanged();
}

TEST_F(ScreenLayoutWalk, AbortOnTheBandBottomScrolls) {
  for (int n = 1; n <= 30; ++n) List(n, PathOf(n));
  screen_.Layout().Aborted();
  EXPECT_EQ(screen_.Row(19), ListedRow(30, PathOf(30)));
  EXPECT_EQ(screen_.Row(20), kBlank);
  EXPECT_EQ(screen_.Row(21), RowWith(1, "Aborting..."));
  EXPECT_EQ(screen_.Row(22), kBlank);
  screen_.ExpectCursor(22, 1);
  ExpectOutsideUnchanged();
}

// The whole screen of a finished run: frame, header, total, the list and the end message.
TEST(ScreenLayoutRun, ScreenAtTheEndOfAShortRun) {
  Screen screen;
  screen.Scribble();
  screen.StartRun("/MISC/DOOR/UPLS");
  screen.Layout().TotalKnown(3);
  screen.Layout().RecordReached(1);
  screen.Layout().EntryListed("C:\\FILES\\MISC\\GAME.ZIP", 123456, "MISC", "File Size= 123999");
  // Record 2 has no list line, so its counter is overwritten by the next one and leaves no trace:
  // the two listed entries stand on adjoining rows.
  screen.Layout().RecordReached(2);
  screen.Layout().RecordReached(3);
  screen.Layout().EntryListed("C:\\FILES\\UPLS\\GONE.ZIP", 4000, "UPLS", "File Missing");
  screen.Layout().Completed();
  // The list has 15 characters, so its column is 40 less 7.5, or 32.5, which goes to the even 32.
  std::vector<std::string> expected = HeaderRows("/MISC/DOOR/UPLS", 32);
  expected[3].replace(59, 21, "Total Records:      3");
  expected[8] = ListLine("C:\\FILES\\MISC\\GAME.ZIP", "123456", "MISC", "File Size= 123999");
  expected[9] = ListLine("C:\\FILES\\UPLS\\GONE.ZIP", "4000", "UPLS", "File Missing");
  expected[10] = RowWith(1, "Completed...");
  EXPECT_EQ(screen.Rows(), expected);
  screen.ExpectCursor(12, 1);
}

}  // namespace
}  // namespace vozudo::screen
