// Loading a terminal's description for TERM, and what it gives.
#include "terminal/terminal_description.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace vozudo::platform {
namespace {

// Load is given no terminal name: the tests choose one through TERM, which belongs to the whole
// process, so the fixture puts back what it found before the next test.
class TerminalDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* term = std::getenv("TERM");
    // Copied because a later setenv or unsetenv may invalidate getenv's pointer; null is kept out,
    // as a std::string cannot be assigned from it.
    if (term != nullptr) saved_ = term;
    // Tells an unset TERM from an empty one, which saved_ alone could not.
    had_term_ = term != nullptr;
  }
  void TearDown() override {
    if (had_term_) {
      setenv("TERM", saved_.c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }
  std::unique_ptr<TerminalDescription> LoadFor(const char* term) {
    if (term == nullptr) {
      unsetenv("TERM");
    } else {
      setenv("TERM", term, 1);
    }
    return TerminalDescription::Load(STDOUT_FILENO);
  }

 private:
  bool had_term_ = false;
  std::string saved_;
};

TEST_F(TerminalDescriptionTest, NothingForTerminalsThatCannotBeDriven) {
  EXPECT_EQ(LoadFor(nullptr), nullptr);
  EXPECT_EQ(LoadFor(""), nullptr);
  EXPECT_EQ(LoadFor("dumb"), nullptr);
  EXPECT_EQ(LoadFor("no-such-terminal-anywhere"), nullptr);
}

TEST_F(TerminalDescriptionTest, GivesTheTerminalsOwnCapabilities) {
  auto xterm = LoadFor("xterm-256color");
  ASSERT_NE(xterm, nullptr);
  EXPECT_TRUE(xterm->Flag("am"));
  EXPECT_TRUE(xterm->Flag("xenl"));
  EXPECT_FALSE(xterm->Flag("hc"));
  EXPECT_EQ(xterm->Number("colors"), 256);
  EXPECT_EQ(xterm->Number("no-such-number"), -1);
  EXPECT_EQ(xterm->Text("kcuu1"), "\x1bOA");
  EXPECT_EQ(xterm->Text("no-such-string"), "");
  EXPECT_EQ(xterm->Output("civis"), "\x1b[?25l");
  EXPECT_EQ(xterm->Output("cup", 0, 0), "\x1b[1;1H");
  // The arguments count from 0 and the sequence from 1, so row 24 and column 79 go out as 25;80.
  EXPECT_EQ(xterm->Output("cup", 24, 79), "\x1b[25;80H");
  EXPECT_EQ(xterm->Output("setaf", 1), "\x1b[31m");
  EXPECT_EQ(xterm->Output("no-such-string"), "");
}

TEST_F(TerminalDescriptionTest, DescriptionsLoadedTogetherStayApart) {
  auto xterm = LoadFor("xterm-256color");
  auto linux_console = LoadFor("linux");
  ASSERT_NE(xterm, nullptr);
  ASSERT_NE(linux_console, nullptr);
  EXPECT_EQ(xterm->Text("kf1"), "\x1bOP");
  EXPECT_EQ(linux_console->Text("kf1"), "\x1b[[A");
  // Destroys the description loaded last; the one still held must go on working without it.
  linux_console.reset();
  EXPECT_EQ(xterm->Output("cup", 1, 2), "\x1b[2;3H");
}

TEST_F(TerminalDescriptionTest, PaddingIsResolvedNotSent) {
  auto vt100 = LoadFor("vt100");
  ASSERT_NE(vt100, nullptr);
  // Without a delay in the raw text the next check would pass and prove nothing.
  ASSERT_NE(vt100->Text("cup").find("$<"), std::string::npos);  // the description asks for a delay
  EXPECT_EQ(vt100->Output("cup", 4, 9).find("$<"), std::string::npos);
  // The cursor sequence for 4, 9 is seven bytes long; what may follow it in place of the delay is
  // left open.
  EXPECT_EQ(vt100->Output("cup", 4, 9).substr(0, 7), "\x1b[5;10H");
}

}  // namespace
}  // namespace vozudo::platform
