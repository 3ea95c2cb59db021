// Tests of the code page's tables: built from the C library whatever the process's locale, its
// case fold, and the conversion to and from UTF-8.
#include "dosfs/code_page.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace vozudo::platform {
namespace {

CodePage Page(int number) {
  std::optional<CodePage> page = CodePage::Build(number);
  EXPECT_TRUE(page.has_value()) << number;
  return page ? *page : *CodePage::Build(437);
}

TEST(CodePage, EveryKnownOneIsBuilt) {
  for (int number : CodePage::kKnown) {
    std::optional<CodePage> page = CodePage::Build(number);
    ASSERT_TRUE(page.has_value()) << number;
    EXPECT_EQ(page->Number(), number);
    EXPECT_EQ(page->CharacterOf('A'), U'A');
  }
  EXPECT_FALSE(CodePage::Build(1252).has_value());
  EXPECT_FALSE(CodePage::Build(0).has_value());
}

struct CaseRow {
  int page;
  unsigned char lower;
  unsigned char upper;
  char32_t lower_character;
};

// Pairs of bytes that are one letter's two cases, and bytes with no other case in their code page.
TEST(CodePage, FoldsTheCaseOfBytesAboveAsciiThroughUnicode) {
  const CaseRow rows[] = {
      {437, 0x81, 0x9A, U'ü'}, {437, 0x84, 0x8E, U'ä'}, {437, 0x87, 0x80, U'ç'}, {437, 0x94, 0x99, U'ö'},
      {850, 0x81, 0x9A, U'ü'}, {850, 0xA0, 0xB5, U'á'}, {858, 0x81, 0x9A, U'ü'}, {865, 0x9B, 0x9D, U'ø'},
      {852, 0x88, 0x9D, U'ł'}, {866, 0xA0, 0x80, U'а'}, {866, 0xE0, 0x90, U'р'}, {866, 0xF1, 0xF0, U'ё'},
  };
  // The C locale leaves every accented letter as it is: the tables must not depend on it.
  std::setlocale(LC_ALL, "C");
  for (const CaseRow& row : rows) {
    CodePage page = Page(row.page);
    SCOPED_TRACE(std::to_string(row.page) + " " + std::to_string(row.lower));
    EXPECT_EQ(page.CharacterOf(row.lower), row.lower_character);
    EXPECT_EQ(page.Upper(row.lower), row.upper);
    EXPECT_EQ(page.Lower(row.upper), row.lower);
    EXPECT_EQ(page.Upper(row.upper), row.upper);
    EXPECT_EQ(page.Lower(row.lower), row.lower);
  }
  CodePage cp437 = Page(437);
  EXPECT_EQ(cp437.Upper(0xE1), 0xE1);  // ß has no upper case in the code page
  EXPECT_EQ(cp437.Upper(0xC4), 0xC4);  // a frame line has no case
  EXPECT_EQ(cp437.Upper('i'), 'I');    // never a dotless or dotted Turkish i
  EXPECT_EQ(cp437.Lower('I'), 'i');
  EXPECT_EQ(cp437.Upper(std::string("\x81" "ber.txt")), "\x9A" "BER.TXT");
}

TEST(CodePage, ConvertsToAndFromUtf8) {
  CodePage cp437 = Page(437);
  EXPECT_EQ(ToUtf8("\x9A" "BER.TXT", cp437), "ÜBER.TXT");
  EXPECT_EQ(FromUtf8("über.txt", cp437), std::optional<std::string>("\x81" "ber.txt"));
  EXPECT_EQ(FromUtf8("\x9A" "BER.TXT", cp437), std::nullopt);     // not UTF-8
  EXPECT_EQ(FromUtf8("\xC3", cp437), std::nullopt);               // cut short
  EXPECT_EQ(FromUtf8("\xC0\xAF", cp437), std::nullopt);           // overlong
  EXPECT_EQ(FromUtf8("\xED\xA0\x80", cp437), std::nullopt);       // a surrogate
  EXPECT_EQ(FromUtf8("łódź.txt", cp437), std::nullopt);           // not in 437
  EXPECT_EQ(FromUtf8("łódź.txt", Page(852)), std::optional<std::string>("\x88\xA2" "d\xAB.txt"));
  CodePage cp866 = Page(866);
  EXPECT_EQ(ToUtf8("\x8E\x92\x97\x85\x92", cp866), "ОТЧЕТ");
  EXPECT_EQ(FromUtf8("отчет", cp866), std::optional<std::string>("\xAE\xE2\xE7\xA5\xE2"));
}

}  // namespace
}  // namespace vozudo::platform
