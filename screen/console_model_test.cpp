// Tests of the screen model: placement, column 81, line ends, band scrolls, the fit rule, the
// control codes, refused arguments and the system output path.
#include "screen/console_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vozudo::screen {
namespace {

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Row r filled with the letter 'A' + r - 1 (row 25 gets 'Y'), so every row can be told apart.
void FillRows(ConsoleModel& model) {
  // The band must reach row 25 while filling. Each row's 80 characters leave the cursor in column
  // 81 without a line end, so filling row 25 scrolls nothing away. The helper ends with the cursor
  // at (25, 81).
  ASSERT_TRUE(model.SetScrollBand(1, 25));
  for (int row = 1; row <= 25; ++row) {
    ASSERT_TRUE(model.MoveCursor(row, 1));
    model.PutChars(Repeat(static_cast<char>('A' + row - 1), 80));
  }
}

// Every row filled (FillRows), then the band set and the cursor placed.
void FillAndPlace(ConsoleModel& model, int top, int bottom, int row, int column) {
  // The order matters: FillRows sets its own band, SetScrollBand moves the cursor to the band's
  // top, and MoveCursor checks the row against the new band.
  FillRows(model);
  ASSERT_TRUE(model.SetScrollBand(top, bottom));
  ASSERT_TRUE(model.MoveCursor(row, column));
}

// A snapshot of the characters only; attributes are not part of the comparison, so tests that care
// about them read the cells through At.
std::vector<std::string> Rows(const ConsoleModel& model) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(model.RowText(row));
  return rows;
}

// What FillRows left in a row: row 10 holds 80 times 'J', row 22 holds 'V'. Expected screens are
// built from these rows.
std::string FilledRow(int row) { return Repeat(static_cast<char>('A' + row - 1), 80); }
const std::string kBlankRow = Repeat(' ', 80);

void ExpectCursor(const ConsoleModel& model, int row, int column) {
  EXPECT_EQ(model.CursorRow(), row);
  EXPECT_EQ(model.CursorColumn(), column);
}

TEST(ConsoleModelStart, BlankScreenBandOneToTwentyFour) {
  ConsoleModel model;
  EXPECT_EQ(model.BandTop(), 1);
  EXPECT_EQ(model.BandBottom(), 24);
  ExpectCursor(model, 1, 1);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(model.At(row, column).character, ' ');
      EXPECT_EQ(model.At(row, column).attribute, 7);
    }
  }
}

// The line end after a full row is put off until another character arrives, so row 2 is still
// untouched and the cursor reads 81.
TEST(ConsoleModelColumn81, EightyCharactersLeaveTheCursorPastTheRow) {
  ConsoleModel model;
  model.PutChars(Repeat('x', 80));
  ExpectCursor(model, 1, 81);
  EXPECT_EQ(model.RowText(1), Repeat('x', 80));
  EXPECT_EQ(model.RowText(2), kBlankRow);
}

TEST(ConsoleModelColumn81, LineEndAfterAFullRowMovesOneRowOnly) {
  ConsoleModel model;
  model.PutChars(Repeat('x', 80));
  model.EndLine();
  ExpectCursor(model, 2, 1);
  // Eighty characters from column 1 fit, so the fit rule adds no line end and only the requested
  // one counts: row 2 to row 3.
  model.WriteText(Repeat('y', 80), true);
  ExpectCursor(model, 3, 1);
  EXPECT_EQ(model.RowText(3), kBlankRow);
}

TEST(ConsoleModelColumn81, ColumnOneWithTheRowOmittedStaysOnTheRow) {
  ConsoleModel model;
  ASSERT_TRUE(model.MoveCursor(5, 1));
  model.PutChars(Repeat('x', 80));
  // Giving column 1 cancels the pending wrap: the cursor returns to the start of the row just
  // filled, not to the next one.
  ASSERT_TRUE(model.MoveCursor(std::nullopt, 1));
  ExpectCursor(model, 5, 1);
}

TEST(ConsoleModelColumn81, TheNextCharacterGoesToTheNextRow) {
  ConsoleModel model;
  // The 'a' triggers the delayed line end and lands at (2, 1), 'b' at (2, 2), which leaves the
  // cursor in column 3.
  model.PutChars(Repeat('x', 80) + "ab");
  ExpectCursor(model, 2, 3);
  EXPECT_EQ(model.RowText(2).substr(0, 3), "ab ");
}

TEST(ConsoleModelColumn81, OmittedColumnMayStayAt81) {
  ConsoleModel model;
  model.PutChars(Repeat('x', 80));
  // Only the row is given, so column 81 is kept without a check. The 'z' then wraps from row 7 to
  // (8, 1).
  ASSERT_TRUE(model.MoveCursor(7, std::nullopt));
  ExpectCursor(model, 7, 81);
  model.PutChars("z");
  ExpectCursor(model, 8, 2);
  EXPECT_EQ(model.At(8, 1).character, 'z');
}

TEST(ConsoleModelPlacement, EveryWrittenCellGetsAttributeSeven) {
  ConsoleModel model;
  // Codes 1, 8 and 27 lie below 32 but are stored like letters; being low is not enough to make a
  // byte a control code.
  model.PutChars("\x01\x08\x1b\xdb");
  EXPECT_EQ(model.RowText(1).substr(0, 4), "\x01\x08\x1b\xdb");
  ExpectCursor(model, 1, 5);
  for (int column = 1; column <= 4; ++column) EXPECT_EQ(model.At(1, column).attribute, 7);
}

// Codes that are no control codes show their glyphs and move the cursor on by one.
TEST(ConsoleModelPlacement, CodesOutsideTheTableAreGlyphs) {
  for (int code : {0, 1, 2, 3, 4, 5, 6, 8, 14, 15, 20, 26, 27, 127, 255}) {
    ConsoleModel model;
    ASSERT_TRUE(model.MoveCursor(3, 10));
    // Built with an explicit length so that code 0 counts as one character instead of ending the
    // text. The cell is unsigned, so 255 compares as 255.
    model.PutChars(std::string(1, static_cast<char>(code)));
    EXPECT_EQ(model.At(3, 10).character, code) << code;
    ExpectCursor(model, 3, 11);
  }
}

// A starting column, a text length, and whether WriteText must take a line end before the first
// character.
struct FitCase {
  int column;
  size_t length;
  bool line_end_first;
};

TEST(ConsoleModelFitRule, LineEndFirstOnlyWhenTheTextWouldRunPastColumn80) {
  // From column 30, 51 characters end exactly in column 80 and stay, while 52 would reach 81 and
  // move down. From column 1 even 300 characters stay, since a new row would give no more room. An
  // empty text never moves.
  const FitCase cases[] = {
      {75, 10, true}, {71, 10, false}, {72, 10, true}, {2, 79, false}, {2, 80, true},
      {1, 80, false}, {1, 200, false}, {1, 300, false}, {80, 1, false}, {80, 2, true},
      {81, 0, false}, {81, 1, true}, {40, 0, false}, {30, 51, false}, {30, 52, true},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " length " << c.length);
    ConsoleModel model;
    ASSERT_TRUE(model.MoveCursor(10, 1));
    // The dots bring the cursor to the wanted column, including 81, which MoveCursor would refuse.
    model.PutChars(Repeat('.', static_cast<size_t>(c.column - 1)));
    ASSERT_EQ(model.CursorColumn(), c.column);
    model.WriteText(Repeat('t', c.length), false);
    int start_row = c.line_end_first ? 11 : 10;
    int start_column = c.line_end_first ? 1 : c.column;
    if (c.length > 0) {
      EXPECT_EQ(model.At(start_row, start_column).character, 't');
    }
    if (c.line_end_first) {
      // The row that was left keeps its dots and is blank from the starting column on, so no part
      // of the text was written before the line end.
      EXPECT_EQ(model.RowText(10), Repeat('.', static_cast<size_t>(c.column - 1)) +
                                       Repeat(' ', static_cast<size_t>(81 - c.column)));
    }
    // The text runs on character by character from its start.
    size_t end = static_cast<size_t>(start_column - 1) + c.length;
    // For column 1 and length 200, end is 200: the row is 10 + 199 / 80 = 12 and the column 199 %
    // 80 + 2 = 41. A row filled exactly gives 81. The test for 0 keeps the unsigned end - 1 from
    // wrapping round.
    ExpectCursor(model, start_row + static_cast<int>(end == 0 ? 0 : (end - 1) / 80),
                 static_cast<int>(end == 0 ? 1 : (end - 1) % 80 + 2));
  }
}

TEST(ConsoleModelFitRule, EmptyTextWithALineEndIsJustALineEnd) {
  ConsoleModel model;
  ASSERT_TRUE(model.MoveCursor(4, 30));
  // The fit rule adds nothing for an empty text, so the cursor goes down one row, not two, and
  // every row stays blank.
  model.WriteText("", true);
  ExpectCursor(model, 5, 1);
  EXPECT_EQ(Rows(model), Rows(ConsoleModel{}));
}

TEST(ConsoleModelFitRule, TextFromColumn71EndsInColumn80) {
  ConsoleModel model;
  ASSERT_TRUE(model.MoveCursor(4, 71));
  model.WriteText("0123456789", false);
  // Index 70 of the row text is column 71, because the string counts from 0 and the screen from 1.
  EXPECT_EQ(model.RowText(4).substr(70), "0123456789");
  ExpectCursor(model, 4, 81);
}

struct LineEndCase {
  const char* name;
  int top, bottom;  // the band during the line end
  int row;          // the cursor's row at the line end
  int expected_row;
  int scroll_top, scroll_bottom;  // the rows that move; 0 when none
};

TEST(ConsoleModelLineEnd, ScrollsTheBandOnlyAtItsBottomAndFromRow25) {
  // From row 25 below the band 9 to 22, the band scrolls and the cursor jumps up to row 22. When
  // row 25 is itself the band's bottom it stays there. A single-row band has nothing to move up,
  // so its row is only blanked.
  const LineEndCase cases[] = {
      {"list band bottom", 9, 22, 22, 22, 9, 22},
      {"start band bottom", 1, 24, 24, 24, 1, 24},
      {"row 25 below the list band", 9, 22, 25, 22, 9, 22},
      {"row 25 below the start band", 1, 24, 25, 24, 1, 24},
      {"row 25 as the band bottom", 1, 25, 25, 25, 1, 25},
      {"inside the band", 9, 22, 9, 10, 0, 0},
      {"row above the bottom", 9, 22, 21, 22, 0, 0},
      {"start band, row 23", 1, 24, 23, 24, 0, 0},
      {"single-row band", 12, 12, 12, 12, 12, 12},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleModel model;
    // Starting in column 33 makes the return to column 1 visible in every case.
    FillAndPlace(model, c.top, c.bottom, c.row, 33);
    model.EndLine();
    ExpectCursor(model, c.expected_row, 1);
    for (int row = 1; row <= 25; ++row) {
      std::string expected = FilledRow(row);
      if (c.scroll_top != 0 && row >= c.scroll_top && row <= c.scroll_bottom) {
        // Each scrolled row shows the one below it: with the band 9 to 22, row 21 must hold row
        // 22's letters and row 22 must be blank.
        expected = row == c.scroll_bottom ? kBlankRow : FilledRow(row + 1);
      }
      EXPECT_EQ(model.RowText(row), expected) << "row " << row;
    }
  }
}

// Rows 21 and 22 are spelled out in each case because they mix old letters, new text and blanks;
// the other rows follow from the scroll alone.
struct BandBottomCase {
  const char* name;
  int column;        // on row 22, the bottom of the band 9 to 22
  std::string text;  // placed there; empty for a line end
  std::string row21, row22;
  int cursor_row, cursor_column;
};

// A line end, a wrap and a line feed in the text on the band's bottom row each scroll the band
// by one row, whose new bottom row is blank in attribute 7; rows outside the band stay.
TEST(ConsoleModelLineEnd, BandBottomScrollsTheBandOneRow) {
  // In the wrap case '1' and '2' fill columns 79 and 80, and '3' forces the line end. The row with
  // "12" scrolls up to row 21 and '3' starts the new row 22, leaving the cursor in column 2.
  const BandBottomCase cases[] = {
      {"line end", 1, "", FilledRow(22), kBlankRow, 22, 1},
      {"wrap", 79, "123", FilledRow(22).substr(0, 78) + "12", "3" + Repeat(' ', 79), 22, 2},
      {"line feed in the text", 1, "ab\ncd", "ab" + FilledRow(22).substr(2), "cd" + Repeat(' ', 78), 22, 3},
  };
  for (const BandBottomCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleModel model;
    FillAndPlace(model, 9, 22, 22, c.column);
    if (c.text.empty()) {
      model.EndLine();
    } else {
      model.PutChars(c.text);
    }
    ExpectCursor(model, c.cursor_row, c.cursor_column);
    for (int row = 1; row <= 25; ++row) {
      // Rows 9 to 20 take the letters of the row below; 21 and 22 are replaced by the case's own
      // rows just after.
      std::string expected = row >= 9 && row <= 20 ? FilledRow(row + 1) : FilledRow(row);  // moved up, or kept
      if (row == 21) expected = c.row21;
      if (row == 22) expected = c.row22;
      EXPECT_EQ(model.RowText(row), expected) << "row " << row;
    }
    // Covers the whole new bottom row, both the cells written by the text and the ones blanked by
    // the scroll.
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(model.At(22, column).attribute, 7) << column;
  }
}

// One way of blanking, with the band and cursor before it and the state expected afterwards.
struct BlankingCase {
  const char* name;
  int top, bottom;  // the band
  bool form_feed;   // else ClearScreen
  int row, column;  // the cursor before
  bool row_25_blanked;
  int cursor_row;  // after, in column 1
};

// ClearScreen blanks the band's rows and row 25, a form feed only the band's; either leaves the
// rows above and below the band as they were and puts the cursor on the band's top row.
TEST(ConsoleModelClearScreen, BlanksTheBandAndRow25) {
  // With the band 9 to 22, rows 23 and 24 belong to neither the band nor row 25, so both
  // operations must keep them. The form feed starts on row 25 to show that it still blanks the
  // band and homes to row 9.
  const BlankingCase cases[] = {
      {"ClearScreen with the start band: every row", 1, 24, false, 12, 40, true, 1},
      {"ClearScreen with the list band", 9, 22, false, 12, 40, true, 9},
      {"form feed with the list band, from row 25", 9, 22, true, 25, 4, false, 9},
  };
  for (const BlankingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleModel model;
    FillAndPlace(model, c.top, c.bottom, c.row, c.column);
    if (c.form_feed) {
      model.PutChars("\f");
    } else {
      model.ClearScreen();
    }
    ExpectCursor(model, c.cursor_row, 1);
    for (int row = 1; row <= 25; ++row) {
      bool blanked = (row >= c.top && row <= c.bottom) || (row == 25 && c.row_25_blanked);
      EXPECT_EQ(model.RowText(row), blanked ? kBlankRow : FilledRow(row)) << "row " << row;
    }
  }
}

TEST(ConsoleModelScrollBand, SetsTheBandAndMovesTheCursorWithoutTouchingCells) {
  ConsoleModel model;
  FillRows(model);
  // Starts well away from (9, 1), so the cursor's jump to the new band's top cannot pass by
  // chance.
  ASSERT_TRUE(model.MoveCursor(17, 44));
  const auto before = Rows(model);
  ASSERT_TRUE(model.SetScrollBand(9, 22));
  EXPECT_EQ(model.BandTop(), 9);
  EXPECT_EQ(model.BandBottom(), 22);
  ExpectCursor(model, 9, 1);
  EXPECT_EQ(Rows(model), before);
}

struct BandCase {
  int top, bottom;
  bool accepted;
};

TEST(ConsoleModelRefusals, ScrollBandArguments) {
  // Bands of a single row are allowed at both ends of the screen. The pair 26, 26 is in order and
  // above 0, so only the upper limit refuses it.
  const BandCase cases[] = {
      {1, 24, true},  {9, 22, true},  {1, 25, true},   {25, 25, true}, {1, 1, true},
      {0, 24, false}, {-1, 5, false}, {5, 4, false},   {1, 26, false}, {26, 26, false},
      {0, 0, false},  {-3, -1, false}, {10, 9, false},
  };
  for (const BandCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << ".." << c.bottom);
    ConsoleModel model;
    // The cursor at (6, 7) is no position that an accepted call would give, as those end in column
    // 1, so a refused call that moved it would show.
    FillAndPlace(model, 1, 24, 6, 7);
    const auto rows = Rows(model);
    uint64_t version = model.Version();
    EXPECT_EQ(model.SetScrollBand(c.top, c.bottom), c.accepted);
    // Holds for both outcomes: setting a band never changes a character on the screen.
    EXPECT_EQ(Rows(model), rows);
    if (c.accepted) {
      EXPECT_EQ(model.BandTop(), c.top);
      EXPECT_EQ(model.BandBottom(), c.bottom);
      ExpectCursor(model, c.top, 1);
    } else {
      EXPECT_EQ(model.BandTop(), 1);
      EXPECT_EQ(model.BandBottom(), 24);
      ExpectCursor(model, 6, 7);
      // An unchanged version shows that the refusal came before anything was counted as a change.
      EXPECT_EQ(model.Version(), version);
    }
  }
}

// An empty optional stands for an argument left out, which must keep the cursor's present value.
struct MoveCase {
  std::optional<int> row, column;
  bool accepted;
};

// With the band at rows 9 to 22 and the cursor at (12, 81).
TEST(ConsoleModelRefusals, CursorArguments) {
  // Rows 23 and 24 are refused because they lie between the band and row 25. Column 81 is refused
  // when given, even though the cursor is standing there; leaving both arguments out is accepted.
  const MoveCase cases[] = {
      {9, 1, true},           {22, 80, true},          {25, 1, true},           {15, 40, true},
      {8, 1, false},          {23, 1, false},          {24, 1, false},          {1, 1, false},
      {0, 1, false},          {-1, 1, false},          {26, 1, false},          {9, 0, false},
      {9, 81, false},         {9, -5, false},          {25, 81, false},         {std::nullopt, 1, true},
      {std::nullopt, 80, true}, {std::nullopt, 0, false}, {std::nullopt, 81, false}, {10, std::nullopt, true},
      {23, std::nullopt, false}, {std::nullopt, std::nullopt, true},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.row ? std::to_string(*c.row) : "-") << ","
                                    << (c.column ? std::to_string(*c.column) : "-"));
    ConsoleModel model;
    ASSERT_TRUE(model.SetScrollBand(9, 22));
    ASSERT_TRUE(model.MoveCursor(12, 1));
    // Writing a full row is how the cursor gets to column 81, since no column argument can put it
    // there.
    model.PutChars(Repeat('q', 80));
    uint64_t version = model.Version();
    EXPECT_EQ(model.MoveCursor(c.row, c.column), c.accepted);
    if (c.accepted) {
      // An omitted argument must leave 12 or 81 as it was, so those are the fallbacks.
      ExpectCursor(model, c.row.value_or(12), c.column.value_or(81));
    } else {
      // In the case 25, 81 the row alone would be fine; finding the cursor still on row 12 shows
      // that no half of the move was carried out.
      ExpectCursor(model, 12, 81);
      EXPECT_EQ(model.Version(), version);
    }
    EXPECT_EQ(model.BandTop(), 9);
    EXPECT_EQ(model.BandBottom(), 22);
  }
}

TEST(ConsoleModelRefusals, OmittedRowIsTakenUncheckedFromRow25) {
  ConsoleModel model;
  ASSERT_TRUE(model.SetScrollBand(9, 22));
  ASSERT_TRUE(model.MoveCursor(25, 5));
  // Row 25 is outside the band 9 to 22, yet the cursor may stay there while only its column
  // changes.
  EXPECT_TRUE(model.MoveCursor(std::nullopt, 1));
  ExpectCursor(model, 25, 1);
}

// A start position inside the given band or on row 25, the text to write, and the cursor and bell
// count expected after it.
struct ControlCase {
  const char* name;
  int top, bottom;
  int row, column;  // start
  std::string text;
  int expected_row, expected_column;
  uint32_t bells;
};

TEST(ConsoleModelControlCodes, CursorMovements) {
  // Cases starting with 'x' in column 80 use it to reach column 81 first. From there a tab wraps
  // and fills row 6 up to column 9, left goes back to 80, and down keeps 81. On row 25 below the
  // band, the four arrow codes never leave the row.
  const ControlCase cases[] = {
      {"bell", 1, 24, 5, 10, "\a", 5, 10, 1},
      {"three bells", 1, 24, 5, 10, "\a\a\a", 5, 10, 3},
      {"tab from column 1", 1, 24, 5, 1, "\t", 5, 9, 0},
      {"tab from column 8", 1, 24, 5, 8, "\t", 5, 9, 0},
      {"tab from a stop", 1, 24, 5, 9, "\t", 5, 17, 0},
      {"tab from column 73", 1, 24, 5, 73, "\t", 5, 81, 0},
      {"tab from column 80", 1, 24, 5, 80, "\t", 5, 81, 0},
      {"tab from column 81", 1, 24, 5, 80, "x\t", 6, 9, 0},
      {"two tabs", 1, 24, 5, 3, "\t\t", 5, 17, 0},
      {"line feed", 1, 24, 5, 10, "\n", 6, 1, 0},
      {"carriage return", 1, 24, 5, 10, "\r", 6, 1, 0},
      {"CR LF is two line ends", 1, 24, 5, 10, "\r\n", 7, 1, 0},
      {"home", 9, 22, 15, 30, "\v", 9, 1, 0},
      {"home from row 25", 9, 22, 25, 30, "\v", 9, 1, 0},
      {"form feed", 9, 22, 15, 30, "\f", 9, 1, 0},
      {"right", 9, 22, 15, 30, "\x1c", 15, 31, 0},
      {"right from 80 inside the band", 9, 22, 15, 80, "\x1c", 16, 1, 0},
      {"right from 80 on the band bottom", 9, 22, 22, 80, "\x1c", 22, 80, 0},
      {"right from 80 on row 25", 9, 22, 25, 80, "\x1c", 25, 80, 0},
      {"right from 79", 9, 22, 22, 79, "\x1c", 22, 80, 0},
      {"left", 9, 22, 15, 30, "\x1d", 15, 29, 0},
      {"left from 1 inside the band", 9, 22, 15, 1, "\x1d", 14, 80, 0},
      {"left from 1 on the band top", 9, 22, 9, 1, "\x1d", 9, 1, 0},
      {"left from 1 on row 25", 9, 22, 25, 1, "\x1d", 25, 1, 0},
      {"left from 81", 9, 22, 15, 80, "x\x1d", 15, 80, 0},
      {"up", 9, 22, 15, 30, "\x1e", 14, 30, 0},
      {"up on the band top", 9, 22, 9, 30, "\x1e", 9, 30, 0},
      {"up on row 25", 9, 22, 25, 30, "\x1e", 25, 30, 0},
      {"down", 9, 22, 15, 30, "\x1f", 16, 30, 0},
      {"down on the band bottom", 9, 22, 22, 30, "\x1f", 22, 30, 0},
      {"down on row 25", 9, 22, 25, 30, "\x1f", 25, 30, 0},
      {"down keeps column 81", 9, 22, 15, 80, "x\x1f", 16, 81, 0},
      {"backspace is a glyph", 9, 22, 15, 30, "\b", 15, 31, 0},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleModel model;
    ASSERT_TRUE(model.SetScrollBand(c.top, c.bottom));
    ASSERT_TRUE(model.MoveCursor(c.row, c.column));
    model.PutChars(c.text);
    ExpectCursor(model, c.expected_row, c.expected_column);
    EXPECT_EQ(model.TakeBells(), c.bells);
    // The first call took the count and set it to zero, so a second one must find nothing.
    EXPECT_EQ(model.TakeBells(), 0u);
  }
}

TEST(ConsoleModelControlCodes, MovementsAndBellsChangeNoCell) {
  // Tab and form feed are left out because they write or blank cells, and line ends because they
  // can scroll.
  for (const char* text : {"\a", "\v", "\x1c", "\x1d", "\x1e", "\x1f"}) {
    SCOPED_TRACE(static_cast<int>(text[0]));
    ConsoleModel model;
    // The middle of the band leaves room in all directions, so each movement really takes place
    // and still must not alter a character.
    FillAndPlace(model, 9, 22, 15, 40);
    const auto before = Rows(model);
    model.PutChars(text);
    EXPECT_EQ(Rows(model), before);
  }
}

TEST(ConsoleModelControlCodes, TabWritesBlanksOverTheRow) {
  ConsoleModel model;
  FillRows(model);
  ASSERT_TRUE(model.SetScrollBand(1, 24));
  ASSERT_TRUE(model.MoveCursor(3, 4));
  // From column 4 the tab overwrites columns 4 to 8 with blanks and 'x' lands in column 9; the
  // remaining 71 letters are untouched.
  model.PutChars("\tx");
  EXPECT_EQ(model.RowText(3), "CCC     x" + Repeat('C', 71));
}

// Writing a text at once must give the same screen as writing it one character at a time,
// whatever it holds: control codes, long runs, wraps and scrolls.
TEST(ConsoleModelBlocks, WholeTextEqualsCharacterByCharacter) {
  // The fixed seed and plain remainders give the same texts on every run, so a failing trial
  // number can be reproduced.
  std::mt19937 random(20240521);
  // Ten of the 50 characters are control codes. As one character in ten is drawn from here, about
  // one in 50 of the text is a control code, which leaves long runs between them.
  const std::string alphabet = std::string("abcdefghijklmnopqrstuvwxyz0123456789 \x01\x08\xcd") +
                               "\a\t\n\v\f\r\x1c\x1d\x1e\x1f";
  for (int trial = 0; trial < 300; ++trial) {
    std::string text;
    size_t length = random() % 400;
    for (size_t i = 0; i < length; ++i) {
      // Mostly long printable runs, now and then a control code.
      text.push_back(random() % 10 == 0 ? alphabet[random() % alphabet.size()]
                                        : static_cast<char>('A' + random() % 26));
    }
    int top = 1 + static_cast<int>(random() % 25);
    // The band may be anything from one row to the whole screen. With top at 25 the remainder is
    // taken by 1, so the divisor never becomes 0.
    int bottom = top + static_cast<int>(random() % static_cast<unsigned>(26 - top));
    // About a third of the trials start on row 25, the others on a band row; MoveCursor accepts
    // both.
    int row = random() % 3 == 0 ? 25 : top + static_cast<int>(random() % static_cast<unsigned>(bottom - top + 1));
    int column = 1 + static_cast<int>(random() % 80);

    ConsoleModel whole, single;
    for (ConsoleModel* model : {&whole, &single}) {
      FillRows(*model);
      ASSERT_TRUE(model->SetScrollBand(top, bottom));
      ASSERT_TRUE(model->MoveCursor(row, column));
    }
    whole.PutChars(text);
    // Each call sees a single character, so no run is longer than one cell and every wrap is
    // decided separately. That makes it the simple reference for the block path.
    for (char c : text) single.PutChars(std::string_view(&c, 1));
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    ASSERT_EQ(Rows(whole), Rows(single));
    ASSERT_EQ(whole.CursorRow(), single.CursorRow());
    ASSERT_EQ(whole.CursorColumn(), single.CursorColumn());
    // Bells leave no trace in the rows or the cursor, so they are compared on their own.
    ASSERT_EQ(whole.TakeBells(), single.TakeBells());
  }
}

// A number's text is placed without looking for control codes; it must land as WriteText puts it,
// wherever the cursor stands (column 81 and the fit rule included).
TEST(ConsoleModelBlocks, PlainTextLandsAsWriteTextPutsIt) {
  std::mt19937 random(20240613);
  for (int trial = 0; trial < 300; ++trial) {
    std::string text;
    size_t length = random() % 100;
    // None of these 12 characters is a control code, which WritePlainText requires because it does
    // not look for them.
    for (size_t i = 0; i < length; ++i) text.push_back("0123456789 -"[random() % 12]);
    int top = 1 + static_cast<int>(random() % 25);
    int bottom = top + static_cast<int>(random() % static_cast<unsigned>(26 - top));
    int row = random() % 3 == 0 ? 25 : top + static_cast<int>(random() % static_cast<unsigned>(bottom - top + 1));
    int column = 1 + static_cast<int>(random() % 80);
    bool past_the_row = random() % 4 == 0;
    bool line_end = random() % 2 == 0;

    ConsoleModel plain, general;
    for (ConsoleModel* model : {&plain, &general}) {
      FillRows(*model);
      ASSERT_TRUE(model->SetScrollBand(top, bottom));
      // To reach column 81 the row is filled from column 1, so the 80 characters end on the same
      // row and scroll nothing.
      ASSERT_TRUE(model->MoveCursor(row, past_the_row ? 1 : column));
      if (past_the_row) model->PutChars(Repeat('p', 80));  // the cursor in column 81
    }
    // Lengths run from 0 to 99, so empty texts, texts that take a line end first and texts longer
    // than a row can all occur.
    plain.WritePlainText(text, line_end);
    general.WriteText(text, line_end);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    ASSERT_EQ(Rows(plain), Rows(general));
    ASSERT_EQ(plain.CursorRow(), general.CursorRow());
    ASSERT_EQ(plain.CursorColumn(), general.CursorColumn());
  }
}

TEST(ConsoleModelVersion, GrowsOnEveryChange) {
  ConsoleModel model;
  uint64_t last = model.Version();
  // Moves the mark forward after each check, so every operation must raise the version by itself
  // and cannot pass on an earlier one's growth.
  auto expect_growth = [&](const char* what) {
    EXPECT_GT(model.Version(), last) << what;
    last = model.Version();
  };
  model.ClearScreen();
  expect_growth("ClearScreen");
  ASSERT_TRUE(model.SetScrollBand(9, 22));
  expect_growth("SetScrollBand");
  ASSERT_TRUE(model.MoveCursor(10, 5));
  expect_growth("MoveCursor");
  model.PutChars("x");
  expect_growth("PutChars");
  model.EndLine();
  expect_growth("EndLine");
  model.WriteText("abc", true);
  expect_growth("WriteText");
  model.WriteSystemText("E");
  expect_growth("WriteSystemText");
  // The band is 9 to 22 by now, so row 3 is refused, and a refused move must not count as a
  // change.
  EXPECT_FALSE(model.MoveCursor(3, 1));
  EXPECT_EQ(model.Version(), last);
}

// Only the rows that matter to a case are listed; the console's cursor after the write is checked
// in all of them.
struct SystemCase {
  const char* name;
  int top, bottom;
  int row, column;  // the console's cursor before
  std::string text;
  std::vector<std::pair<int, std::string>> rows;  // rows expected, from column 1
  int cursor_row, cursor_column;  // the console's cursor after
};

TEST(ConsoleModelSystemText, OwnCursorIgnoresTheBand) {
  // In the "File not found" case the first pair takes the system cursor from row 22 to 23, below
  // the band, while the console's cursor stays on the band's bottom. On row 25 a line feed scrolls
  // all 25 rows, so row 1 then shows row 2's letters.
  const SystemCase cases[] = {
      {"starts at the console cursor", 9, 22, 10, 5, "AB",
       {{10, "JJJJAB" + Repeat('J', 74)}}, 10, 5},
      {"CR LF pair moves the console cursor down", 9, 22, 10, 5, "AB\r\nCD",
       {{10, "JJJJAB" + Repeat('J', 74)}, {11, "CD" + Repeat('K', 78)}}, 11, 1},
      {"LF alone keeps the column and the console cursor", 9, 22, 10, 5, "A\nB",
       {{10, "JJJJA" + Repeat('J', 75)}, {11, "KKKKKB" + Repeat('K', 74)}}, 10, 5},
      {"CR alone returns to column 1", 9, 22, 10, 5, "AB\rC",
       {{10, "CJJJAB" + Repeat('J', 74)}}, 10, 5},
      {"no band scroll below the band bottom", 9, 22, 22, 1, "\r\nFile not found\r\n",
       {{21, FilledRow(21)}, {22, FilledRow(22)}, {23, "File not found" + Repeat('W', 66)}, {24, FilledRow(24)}},
       22, 1},
      {"console cursor on row 25 goes to the band bottom", 9, 22, 25, 1, "\r\n",
       {{1, FilledRow(2)}, {24, FilledRow(25)}, {25, kBlankRow}}, 22, 1},
      {"line feed on row 25 scrolls the whole screen", 9, 22, 25, 3, "X\nY",
       {{1, FilledRow(2)}, {8, FilledRow(9)}, {23, FilledRow(24)}, {24, "YYXY" + Repeat('Y', 76)},
        {25, "   Y" + Repeat(' ', 76)}},
       25, 3},
      {"after column 80 the next row", 1, 24, 6, 79, "ABC",
       {{6, Repeat('F', 78) + "AB"}, {7, "C" + Repeat('G', 79)}}, 6, 79},
      {"after column 80 of row 25 the whole screen scrolls", 1, 24, 25, 80, "ZQ",
       {{1, FilledRow(2)}, {24, Repeat('Y', 79) + "Z"}, {25, "Q" + Repeat(' ', 79)}}, 25, 80},
      {"two pairs from the band's second to last row", 9, 22, 21, 7, "\r\n\r\n",
       {{21, FilledRow(21)}, {22, FilledRow(22)}, {23, FilledRow(23)}}, 22, 1},
      {"code 7 and other codes are written as glyphs", 1, 24, 3, 1, "\a\t\b",
       {{3, "\a\t\b" + Repeat('C', 77)}}, 3, 1},
  };
  for (const SystemCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleModel model;
    FillAndPlace(model, c.top, c.bottom, c.row, c.column);
    model.WriteSystemText(c.text);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(model.RowText(row), text) << "row " << row;
    ExpectCursor(model, c.cursor_row, c.cursor_column);
    EXPECT_EQ(model.BandTop(), c.top);
    EXPECT_EQ(model.BandBottom(), c.bottom);
    // System text sounds no bell: code 7 is stored as a character like any other.
    EXPECT_EQ(model.TakeBells(), 0u);
  }
}

TEST(ConsoleModelSystemText, ConsecutiveCallsGoOnWhereTheLastStopped) {
  ConsoleModel model;
  ASSERT_TRUE(model.MoveCursor(10, 1));
  model.WriteSystemText("\r\nabc");
  model.WriteSystemText("def\r");
  // The line feed completes the carriage return that ended the previous call. The first pair took
  // the console's cursor to row 11 and this one takes it to 12, while 'X' starts row 12.
  model.WriteSystemText("\nX");
  EXPECT_EQ(model.RowText(11), "abcdef" + Repeat(' ', 74));
  EXPECT_EQ(model.RowText(12), "X" + Repeat(' ', 79));
  ExpectCursor(model, 12, 1);  // the pair split over two calls still counts
}

TEST(ConsoleModelSystemText, ConsoleOutputPutsItBackOnTheConsoleCursor) {
  ConsoleModel model;
  ASSERT_TRUE(model.MoveCursor(10, 1));
  model.WriteSystemText("abc");
  // Even a move along the same row ends the system output's own position, so 'Z' goes to column 40
  // and not to column 4, where "abc" had stopped.
  ASSERT_TRUE(model.MoveCursor(std::nullopt, 40));
  model.WriteSystemText("Z");
  EXPECT_EQ(model.At(10, 40).character, 'Z');
  EXPECT_EQ(model.At(10, 4).character, ' ');
}

}  // namespace
}  // namespace vozudo::screen
