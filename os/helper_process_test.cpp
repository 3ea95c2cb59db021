// The helper process: what it is told, what it keeps of the program, and that neither its end nor
// a helper that does not end holds the program.
#include "os/helper_process.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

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

// Where the kernel refuses close_range (before 5.9, or a container's seccomp filter), as this
// filter makes it: the call fails with ENOSYS in the process and in every process it starts.
bool RefuseCloseRange() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return false;
  return ::close_range(1000, 1000, 0) != 0 && errno == ENOSYS;
}

bool IsDevNull(int fd) {
  struct stat null {}, st {};
  return ::stat("/dev/null", &null) == 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

// The helper keeps the descriptor it is given and its link, and nothing else of the program's: not
// its standard three, which are /dev/null in the helper, and not another open file (the run's
// open of the database, with its claim). So also where close_range is refused: the helper then
// closes them one by one. The program is a child of the test's, whose standard three are pipes.
TEST(HelperProcess, KeepsOnlyTheDescriptorItIsGiven) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "close_range refused" : "close_range");
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      int standard[2];
      if (::pipe(standard) != 0 || ::dup2(standard[0], 0) < 0 || ::dup2(standard[1], 1) < 0 ||
          ::dup2(standard[1], 2) < 0) {
        _exit(2);
      }
      int other = ::open("/proc/self/status", O_RDONLY);  // open without O_CLOEXEC, as a leak would be
      if (other < 0 || (refused && !RefuseCloseRange())) _exit(3);
      HelperProcess helper;
      bool started = helper.Start("vozudo-test", report[1], [&](HelperLink&) {
        std::string open;
        for (int fd = 0; fd < 64; ++fd) {
          if (::fcntl(fd, F_GETFD) >= 0 && fd != report[1]) open += std::to_string(fd) + (IsDevNull(fd) ? "=null " : " ");
        }
        Put(report[1], open);
      });
      helper.Stop(kBound);
      _exit(started ? 0 : 4);
    }
    ::close(report[1]);
    std::string open = ReadToEnd(report[0]);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "2: no pipes, 3: no other open or no filter, 4: no helper";
    // The link, a socket, lies above the standard three: the helper's own open descriptor.
    std::string expected = "0=null 1=null 2=null ";
    ASSERT_EQ(open.substr(0, expected.size()), expected) << open;
    std::string rest = open.substr(expected.size());
    EXPECT_EQ(std::count(rest.begin(), rest.end(), ' '), 1) << "more than the link kept: " << open;
  }
}

// A helper started before the program opened a file gets that file when the program hands it over,
// with two numbers, and the program may close its own copy at once.
TEST(HelperProcess, ReceivesADescriptorHandedAfterItStarted) {
  HelperProcess helper;
  ASSERT_TRUE(helper.Start("vozudo-test", -1, [](HelperLink& link) {
    int fd = -1;
    int64_t first = 0, second = 0;
    if (!link.Receive(fd, first, second)) return;
    std::string told = std::to_string(first) + " " + std::to_string(second);
    if (::fcntl(fd, F_GETFD) == FD_CLOEXEC) told += " cloexec";
    Put(fd, told);
  }));
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  EXPECT_TRUE(helper.Hand(report[1], 7, -9));
  ::close(report[1]);
  std::string told = ReadToEnd(report[0]);  // ends once the helper's copy is closed too
  ::close(report[0]);
  helper.Stop(kBound);
  EXPECT_EQ(told, "7 -9 cloexec");
  EXPECT_FALSE(helper.Hand(0, 1, 2));  // after its end: nothing sent, and no SIGPIPE
}

// A helper whose program closes the link without handing anything over ends.
TEST(HelperProcess, EndsWhenNothingIsHandedOver) {
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  HelperProcess helper;
  ASSERT_TRUE(helper.Start("vozudo-test", report[1], [&](HelperLink& link) {
    int fd = -1;
    int64_t first = 0, second = 0;
    Put(report[1], link.Receive(fd, first, second) ? "received" : "none");
  }));
  ::close(report[1]);
  helper.Stop(kBound);
  EXPECT_EQ(ReadToEnd(report[0]), "none");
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
