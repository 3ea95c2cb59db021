// The terminal's size and the count of resize signals.
#include "terminal/terminal_size.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vozudo::platform {
namespace {

TEST(TerminalSizeTest, NoSizeForWhatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(QueryTerminalSize(fds[1]).has_value());
  close(fds[0]);
  close(fds[1]);
}

TEST(TerminalSizeTest, SizeOfAPseudoTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  winsize size{};
  size.ws_row = 31;
  size.ws_col = 97;
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(QueryTerminalSize(slave), (TerminalSize{31, 97}));
  size.ws_row = 0;
  size.ws_col = 0;
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  EXPECT_FALSE(QueryTerminalSize(slave).has_value());  // a terminal that does not know its size
  close(slave);
  close(master);
}

TEST(TerminalSizeTest, CountsResizeSignalsOnceWatched) {
  WatchTerminalResize();
  WatchTerminalResize();  // a second watch neither fails nor counts twice
  uint32_t before = TerminalResizeCount();
  raise(SIGWINCH);
  EXPECT_EQ(TerminalResizeCount(), before + 1);
  raise(SIGWINCH);
  raise(SIGWINCH);
  EXPECT_EQ(TerminalResizeCount(), before + 3);
}

}  // namespace
}  // namespace vozudo::platform
