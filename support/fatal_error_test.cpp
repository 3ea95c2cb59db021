// The error report's text and the catalogue behind it.
#include <gtest/gtest.h>

#include "support/error_catalogue.h"
#include "support/fatal_error.h"

namespace vozudo::support {
namespace {

// Two locations are used because the first has only decimal digits. ABCD:00EF also pins upper-case
// letters, and the zeros in both show that each half is padded to four digits.
TEST(ErrorReport, FullFormWithLocation) {
  EXPECT_EQ(ErrorReport(FatalError{53, {0x0001, 0x0021}, {}}),
            "\r\nFile not found in module VOZUDO10 at address 0001:0021\r\n");
  EXPECT_EQ(ErrorReport(FatalError{5, {0xABCD, 0x00EF}, {}}),
            "\r\nIllegal function call in module VOZUDO10 at address ABCD:00EF\r\n");
}

// 99 has no entry and so takes the fallback text, yet keeps the module and address. 0x9800 is the
// lowest start-up code, which checks the boundary itself. The start-up cases pass location 1:2 to
// show that it is left out of the text.
TEST(ErrorReport, UnknownNumbersAndStartupForm) {
  EXPECT_EQ(ErrorReport(FatalError{99, {0, 0}, {}}), "\r\nUnprintable error in module VOZUDO10 at address 0000:0000\r\n");
  EXPECT_EQ(ErrorReport(FatalError{0x9800, {1, 2}, {}}), "\r\nRequires DOS 2.10 or later\r\n");
  EXPECT_EQ(ErrorReport(FatalError{0x9802, {1, 2}, {}}), "\r\nOut of memory\r\n");
}

// Number 7 is looked up in two classes to show that the class takes part in the match, and class
// 0x42 has no entries at all.
TEST(ErrorCatalogue, MessagesOfTheRun) {
  const std::pair<int, const char*> cases[] = {
      {52, "Bad file name or number"}, {61, "Disk full"}, {62, "Input past end of file"},
      {64, "Bad file name"}, {67, "Too many files"}, {68, "Device unavailable"},
      {70, "Permission denied"}, {75, "Path/File access error"}, {76, "Path not found"},
      {57, "Device I/O error"}, {55, "File already open"}, {7, "Out of memory"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(CatalogueText(kClassErrors, static_cast<uint8_t>(number)), text);
  EXPECT_EQ(CatalogueText(kClassReport, 7), "Hit any key to return to system");
  EXPECT_EQ(CatalogueText(0x42, 1), "Unprintable error");
}

TEST(RaiseFatal, CarriesNumberAndLocation) {
  try {
    RaiseFatal(76, {0x0001, 0x0216});
    // Reached only if RaiseFatal came back without throwing, which would otherwise let the test
    // pass with nothing checked.
    FAIL();
  } catch (const FatalError& error) {
    EXPECT_EQ(error.code, 76);
    EXPECT_EQ(error.where.offset, 0x0216);
  }
}

}  // namespace
}  // namespace vozudo::support
