// Expected screens in code page 437 and their comparison with a pane's UTF-8 rows.
#include "tests/e2e/expected_screen.h"

#include <gtest/gtest.h>

#include "screen/screen_layout.h"

namespace vozudo::e2e {

namespace {

const std::string kRule(80, '\xCD');
const std::string kColumnHeader =
    "Filename/Path                             Size   DIRID  Status             ";

// The byte length of the first `cells` cells of a UTF-8 text.
size_t CellBytes(const std::string& utf8, size_t cells) {
  size_t at = 0;
  for (size_t seen = 0; at < utf8.size(); ++at) {
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) continue;
    // Stops on the lead byte of the first cell not wanted. For a rule glyph (three bytes) followed
    // by "A" and one cell, the count is 1 when `at` reaches 3, so 3 is returned. A text with fewer
    // cells gives its whole length.
    if (seen++ == cells) break;
  }
  return at;
}

}  // namespace

ScreenCells BlankScreen(int rows, int columns) {
  return ScreenCells(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), ' '));
}

void PutText(ScreenCells& screen, int row, int column, const std::string& cp437) {
  std::string& cells = screen.at(static_cast<size_t>(row - 1));
  // Checked before the replace, which would otherwise lengthen the row and break its fixed width.
  // The assertion leaves only this function, so the caller goes on with the row unchanged.
  ASSERT_LE(column - 1 + cp437.size(), cells.size()) << "row " << row << ": " << cp437;
  cells.replace(static_cast<size_t>(column - 1), cp437.size(), cp437);
}

ScreenCells RunFrame(const std::string& id_list, int id_column, int64_t total) {
  ScreenCells screen = BlankScreen();
  PutText(screen, 1, 30, "VORN File Verify v1.0");
  PutText(screen, 2, 10, std::string(screen::kByline));
  PutText(screen, 3, 1, kRule);
  PutText(screen, 4, 30, "Scanning File ID's:");
  std::string digits = std::to_string(total);
  // Right-aligns the total in six places: 15 characters of label and 6 of number from column 60
  // end exactly at column 80. The min keeps the unsigned subtraction from wrapping; a seventh
  // digit then fails the width check in PutText.
  PutText(screen, 4, 60, "Total Records: " + std::string(6 - std::min<size_t>(6, digits.size()), ' ') + digits);
  PutText(screen, 5, id_column, id_list);
  PutText(screen, 7, 1, kColumnHeader);
  PutText(screen, 8, 1, kRule);
  PutText(screen, 23, 1, kRule);
  PutText(screen, 24, 29, "Press any key to abort");
  return screen;
}

std::string GlyphsUtf8(const std::string& cp437) {
  std::string utf8;
  for (char c : cp437) {
    // Where char is signed, '\xCD' is negative and would never equal 205.
    unsigned char code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code < 0x7F) {
      utf8 += c;
    } else if (code == 205) {
      utf8 += "\u2550";  // double horizontal rule
    } else if (code == 251) {
      utf8 += "\u221A";  // check mark
    } else {
      ADD_FAILURE() << "no glyph for code " << int(code) << " in the expected screen";
      utf8 += '?';
    }
  }
  return utf8;
}

PaneRows TopLeft(const PaneRows& pane, int rows, int columns) {
  PaneRows cut;
  for (int r = 0; r < rows && r < static_cast<int>(pane.size()); ++r) {
    const std::string& row = pane[static_cast<size_t>(r)];
    cut.push_back(row.substr(0, CellBytes(row, static_cast<size_t>(columns))));
  }
  return cut;
}

void ExpectRows(const PaneRows& pane, const ScreenCells& expected, int first_row, int last_row) {
  // Guards the pane's index only; `expected` must itself hold at least last_row rows.
  ASSERT_GE(pane.size(), static_cast<size_t>(last_row)) << "the pane has too few rows";
  for (int row = first_row; row <= last_row; ++row) {
    EXPECT_EQ(pane[static_cast<size_t>(row - 1)], GlyphsUtf8(expected[static_cast<size_t>(row - 1)]))
        << "row " << row;
  }
}

void ExpectScreen(const PaneRows& pane, const ScreenCells& expected) {
  // Not fatal, so a pane with too many rows still gets its rows compared.
  EXPECT_EQ(pane.size(), expected.size());
  ExpectRows(pane, expected, 1, static_cast<int>(expected.size()));
}

}  // namespace vozudo::e2e
