// The helper process: what it is told, what it keeps of the program, and that neither its end nor
// a helper that does not end holds the program.
#include "platform/helper_process.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vozudo::platform {
namespace {

constexpr auto kBound = std::chrono::seconds(30);  // a safety net, never a measure
constexpr auto kShortly = std::chrono::milliseconds(50);

// Everything written to `fd` until its writers are gone.
std::string ReadToEnd(int fd) {
  std::string bytes;
  char chunk[256];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
  return bytes;
}

void Put(int fd, const std::string& text) { EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

TEST(HelperProcess, TakesTheNewestNumberAndEndsWhenTheLinkCloses) {
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  HelperProcess helper;
  ASSERT_TRUE(helper.Start("vozudo-test", report[1], [&](HelperLink& link) {
    for (int64_t value = 0; link.Next(value);) Put(report[1], std::to_string(value) + " ");
    Put(report[1], "end");
  }));
  ::close(report[1]);
  for (int64_t value = 1; value <= 100; ++value) helper.Tell(value);
  helper.Stop(kBound);
  std::string told = ReadToEnd(report[0]);
  ::close(report[0]);
  ASSERT_GE(told.size(), 3u);
  EXPECT_EQ(told.substr(told.size() - 3), "end");
  EXPECT_NE(told.find("100 end"), std::string::npos) << told;  // the last number told comes through
  int64_t last = 0;
  for (size_t at = 0; told.compare(at, 3, "end") != 0;) {
    size_t blank = told.find(' ', at);
    int64_t value = std::stoll(told.substr(at, blank - at));
    EXPECT_GT(value, last) << told;  // never an older one after a newer
    last = value;
    at = blank + 1;
  }
}

TEST(HelperProcess, KeepsOnlyTheDescriptorItIsGiven) {
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  HelperProcess helper;
  ASSERT_TRUE(helper.Start("vozudo-test", report[1], [&](HelperLink&) {
    std::string open;
    for (int fd : {0, 1, 2, other, report[0], report[1]}) {
      if (::fcntl(fd, F_GETFD) >= 0) open += std::to_string(fd) + " ";
    }
    Put(report[1], open);
  }));
  ::close(report[1]);
  ::close(other);
  helper.Stop(kBound);
  EXPECT_EQ(ReadToEnd(report[0]), std::to_string(report[1]) + " ");
  ::close(report[0]);
}

// A buffer of the program's that holds bytes not yet written is the helper's too, as a copy: its
// end writes out none of them, and runs none of the program's exit handlers.
TEST(HelperProcess, EndsWithoutWritingOutTheProgramsBuffers) {
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  FILE* buffered = ::fdopen(report[1], "w");
  ASSERT_NE(buffered, nullptr);
  ASSERT_EQ(std::setvbuf(buffered, nullptr, _IOFBF, 4096), 0);
  std::fputs("once", buffered);
  HelperProcess helper;
  ASSERT_TRUE(helper.Start("vozudo-test", report[1], [](HelperLink&) {}));
  helper.Stop(kBound);
  std::fclose(buffered);
  EXPECT_EQ(ReadToEnd(report[0]), "once");
  ::close(report[0]);
}

// A helper that does not notice the link closing (it waits in a call of its own) is waited for
// no longer than the bound, and ends by itself later.
TEST(HelperProcess, LeavesAHelperThatDoesNotEnd) {
  int hold[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, hold), 0);
  HelperProcess helper;
  ASSERT_TRUE(helper.Start("vozudo-test", hold[1], [&](HelperLink&) {
    char byte = 0;
    while (::read(hold[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }));
  ::close(hold[1]);
  auto stopped = std::async(std::launch::async, [&] { helper.Stop(kShortly); });
  EXPECT_EQ(stopped.wait_for(kBound), std::future_status::ready) << "the stop waited for the helper";
  ::close(hold[0]);  // the helper's read ends, and with it the helper
}

TEST(HelperProcess, TellsNothingBeforeItStartsOrAfterItEnds) {
  HelperProcess helper;
  EXPECT_FALSE(helper.Running());
  helper.Tell(1);
  helper.Stop(kShortly);
  ASSERT_TRUE(helper.Start("vozudo-test", -1, [](HelperLink&) {}));
  EXPECT_TRUE(helper.Running());
  helper.Stop(kBound);
  EXPECT_FALSE(helper.Running());
  helper.Tell(2);  // neither a failure nor a SIGPIPE
}

}  // namespace
}  // namespace vozudo::platform
