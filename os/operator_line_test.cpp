// The operator's line on standard error: printable ASCII as it is, "\" doubled, every other byte
// escaped; and the same escaping with bytes of the caller's own escaped too.
#include "os/operator_line.h"

#include <gtest/gtest.h>

#include <string>

namespace vozudo::platform {
namespace {

TEST(OperatorLine, ShowsEveryByteButPrintableAsciiEscaped) {
  struct Case {
    std::string line;
    std::string text;
  };
  const Case cases[] = {
      {"Disk full", "vozudo: Disk full\n"},
      {"", "vozudo: \n"},
      {std::string("C:\\X.AB\0\0", 9), "vozudo: C:\\\\X.AB\\x00\\x00\n"},
      {"a\nb\rc\td\x1b[2J", "vozudo: a\\x0Ab\\x0Dc\\x09d\\x1B[2J\n"},
      {"\x01\x1f\x7f", "vozudo: \\x01\\x1F\\x7F\n"},
      // The C1 controls (9Bh is a terminal's CSI) and the rest of the upper half, as in code page 437.
      {"\x80\x9b" "2J\x9f\xa0\xe9\xff", "vozudo: \\x80\\x9B2J\\x9F\\xA0\\xE9\\xFF\n"},
      // A "\" of a name never reads as an escape, nor do two of them.
      {"C:\\x41\\\\B", "vozudo: C:\\\\x41\\\\\\\\B\n"},
      {" !\"~", "vozudo:  !\"~\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(OperatorLine(c.line), c.text) << c.text;
}

TEST(AppendEscaped, EscapesTheCallersBytesToo) {
  std::string out = "[";
  AppendEscaped(out, "a b\"c\\", " \"");
  EXPECT_EQ(out, "[a\\x20b\\x22c\\\\");
  out.clear();
  AppendEscaped(out, "\\", "\\");  // a "\" is doubled whatever else is asked
  EXPECT_EQ(out, "\\\\");
}

}  // namespace
}  // namespace vozudo::platform
