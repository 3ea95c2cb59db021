// The operator's line on standard error: control bytes shown escaped, everything else as it is.
#include "platform/operator_line.h"

#include <gtest/gtest.h>

#include <string>

namespace vozudo::platform {
namespace {

TEST(OperatorLine, ShowsControlBytesEscaped) {
  struct Case {
    std::string line;
    std::string text;
  };
  const Case cases[] = {
      {"Disk full", "vozudo: Disk full\n"},
      {"", "vozudo: \n"},
      {std::string("C:\\X.AB\0\0", 9), "vozudo: C:\\X.AB\\x00\\x00\n"},
      {"a\nb\rc\td\x1b[2J", "vozudo: a\\x0ab\\x0dc\\x09d\\x1b[2J\n"},
      {"\x01\x1f\x7f", "vozudo: \\x01\\x1f\\x7f\n"},
      // Printable ASCII, the backslashes of DOS names and the bytes of code page 437 pass.
      {" ~\\\x80\xe9\xff", "vozudo:  ~\\\x80\xe9\xff\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(OperatorLine(c.line), c.text) << c.text;
}

}  // namespace
}  // namespace vozudo::platform
