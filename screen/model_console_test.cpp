// Tests of the console on the screen model: refusals as fatal errors, numbers and formatted lines.
#include "screen/model_console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vozudo::screen {
namespace {

// Drives a fresh console in each test and reads the outcome back from its model: cells, cursor,
// band and version. Refused operations are caught as fatal errors, which must carry the place
// given here. Numbers run through a table of start columns and expected positions, and the text
// tests set the fit rule of WriteText against the plain wrapping of WriteFormatted.
constexpr support::ErrorLocation kWhere{0x0002, 0x0123};

// Runs the operation and expects a fatal error with code 5 and both halves of kWhere. The failure
// after the call catches an operation that returns normally, which would otherwise pass unnoticed.
void ExpectIllegalFunctionCall(const std::function<void()>& operation) {
  try {
    operation();
    ADD_FAILURE() << "no fatal error";
  } catch (const support::FatalError& error) {
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.where.segment, kWhere.segment);
    EXPECT_EQ(error.where.offset, kWhere.offset);
  }
}

TEST(ModelConsoleRefusals, RaiseIllegalFunctionCallAtTheGivenPlaceAndChangeNothing) {
  ModelConsole console;
  // The band comes first, because setting it moves the cursor to (9, 1) and would undo an earlier
  // placement.
  console.SetScrollBand(9, 22, kWhere);
  console.MoveCursor(12, 7, kWhere);
  // Taken after the two accepted calls, which count as changes themselves; the refused calls below
  // must add nothing to it.
  uint64_t version = console.Model().Version();
  // Rows 8 and 23 lie just outside the band of 9 to 22, and neither is row 25.
  ExpectIllegalFunctionCall([&] { console.MoveCursor(8, 1, kWhere); });
  ExpectIllegalFunctionCall([&] { console.MoveCursor(23, 1, kWhere); });
  ExpectIllegalFunctionCall([&] { console.MoveCursor(std::nullopt, 0, kWhere); });
  // Row 25 is allowed outside the band, so column 81 alone causes this refusal, even though the
  // cursor may rest there after a full row.
  ExpectIllegalFunctionCall([&] { console.MoveCursor(25, 81, kWhere); });
  ExpectIllegalFunctionCall([&] { console.SetScrollBand(0, 22, kWhere); });
  ExpectIllegalFunctionCall([&] { console.SetScrollBand(9, 26, kWhere); });
  ExpectIllegalFunctionCall([&] { console.SetScrollBand(12, 11, kWhere); });
  EXPECT_EQ(console.Model().Version(), version);
  EXPECT_EQ(console.Model().CursorRow(), 12);
  EXPECT_EQ(console.Model().CursorColumn(), 7);
  EXPECT_EQ(console.Model().BandTop(), 9);
  EXPECT_EQ(console.Model().BandBottom(), 22);
}

TEST(ModelConsoleRefusals, AcceptedPlacementsRaiseNothing) {
  ModelConsole console;
  console.SetScrollBand(9, 22, kWhere);
  console.MoveCursor(25, 80, kWhere);
  // The omitted row stays 25; the next call then leaves out the column, which must still be 1 at
  // the end.
  console.MoveCursor(std::nullopt, 1, kWhere);
  console.MoveCursor(9, std::nullopt, kWhere);
  EXPECT_EQ(console.Model().CursorRow(), 9);
  EXPECT_EQ(console.Model().CursorColumn(), 1);
}

// The number is printed from row 5 at `column`; the text's place and the cursor's show whether it
// stayed there or moved to row 6 first.
struct NumberCase {
  int column;
  int64_t value;
  bool line_end;
  int text_row, text_column;  // where the number starts
  std::string text;
  int cursor_row, cursor_column;
};

// The fit rule counts the whole printed number, its trailing blank included.
// The layout leaves a placement out only where the console says it is nothing.
TEST(ModelConsolePlacement, SaysItPlacesTheCursor) { EXPECT_TRUE(ModelConsole().PlacesCursor()); }

TEST(ModelConsoleNumbers, PrintedNumberWithTheFitRule) {
  // The cases sit on both sides of the fit: " 5 " fills columns 78 to 80 and leaves the cursor at
  // 81, but from 79 only two columns are left. Likewise the 8 characters of " 123456 " fit from
  // column 73 and not from 74.
  const NumberCase cases[] = {
      {1, 7, false, 5, 1, " 7 ", 5, 4},
      {1, -12, false, 5, 1, "-12 ", 5, 5},
      {1, 0, true, 5, 1, " 0 ", 6, 1},
      {78, 5, false, 5, 78, " 5 ", 5, 81},
      {79, 5, false, 6, 1, " 5 ", 6, 4},
      {75, 123456, false, 6, 1, " 123456 ", 6, 9},
      {74, 123456, true, 6, 1, " 123456 ", 7, 1},
      {73, 123456, false, 5, 73, " 123456 ", 5, 81},
      {1, 2147483647, false, 5, 1, " 2147483647 ", 5, 13},
      {1, -2147483648LL, true, 5, 1, "-2147483648 ", 6, 1},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " value " << c.value);
    ModelConsole console;
    console.MoveCursor(5, c.column, kWhere);
    console.WriteNumber(c.value, c.line_end);
    const ConsoleModel& model = console.Model();
    std::string shown;
    int row = c.text_row, column = c.text_column;
    for (size_t i = 0; i < c.text.size(); ++i) {
      if (column > 80) {
        ++row;
        column = 1;
      }
      shown.push_back(static_cast<char>(model.At(row, column++).character));
    }
    EXPECT_EQ(shown, c.text);
    EXPECT_EQ(model.CursorRow(), c.cursor_row);
    EXPECT_EQ(model.CursorColumn(), c.cursor_column);
  }
}

TEST(ModelConsoleFormatted, NoFitRuleAndALineEndWhenWanted) {
  ModelConsole console;
  console.MoveCursor(5, 75, kWhere);
  // Six characters fill columns 75 to 80 and four go on in row 6, so the line end leaves the
  // cursor on row 7.
  console.WriteFormatted("0123456789", true);
  // The string counts from 0, so position 74 is column 75.
  EXPECT_EQ(console.Model().RowText(5).substr(74), "012345");
  EXPECT_EQ(console.Model().RowText(6), "6789" + std::string(76, ' '));
  EXPECT_EQ(console.Model().CursorRow(), 7);
  EXPECT_EQ(console.Model().CursorColumn(), 1);
}

TEST(ModelConsoleFormatted, WithoutALineEndTheCursorStaysAfterTheLine) {
  ModelConsole console;
  console.MoveCursor(5, 1, kWhere);
  console.WriteFormatted(std::string(80, '='), false);
  // A full row does not end itself: the cursor waits at column 81 of row 5, and only a further
  // character would move it down.
  EXPECT_EQ(console.Model().CursorRow(), 5);
  EXPECT_EQ(console.Model().CursorColumn(), 81);
}

TEST(ModelConsoleText, WriteTextFitsAndEndsTheLine) {
  ModelConsole console;
  console.MoveCursor(5, 75, kWhere);
  // The same text and column as in the formatted test, but 10 characters against 6 free columns
  // now send the whole text to row 6 and leave row 5 blank.
  console.WriteText("0123456789", true);
  EXPECT_EQ(console.Model().RowText(5), std::string(80, ' '));
  EXPECT_EQ(console.Model().RowText(6), "0123456789" + std::string(70, ' '));
  EXPECT_EQ(console.Model().CursorRow(), 7);
}

}  // namespace
}  // namespace vozudo::screen
