// SIGINT, SIGTERM and SIGHUP stop the walk at a record boundary as a key does; the run then ends
// in order (log trailer, files closed) with exit status 128 + the signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/e2e/board_fixture.h"

namespace vozudo::e2e {
namespace {

constexpr int kRecords = 300000;

// Reads `fd` into `bytes` until they hold `marker`, or to its end when `marker` is empty.
void ReadUntil(int fd, std::string& bytes, const std::string& marker) {
  char chunk[4096];
  while (marker.empty() || bytes.find(marker) == std::string::npos) {
    if (!test_support::WaitReadable(fd)) {
      ADD_FAILURE() << "the run wrote nothing for " << test_support::kChildBound.count() << " s";
      return;
    }
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "reading the run's output: errno " << errno;
      return;
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

// Runs the program in `root` with its standard output a pipe of one page that the test reads
// only until the walk has reached record 1000. From then on the run can write no more than the
// pipe and its own buffer hold, far less than the rest of the walk writes, so it stands blocked
// in a write in the middle of the walk until the signal has been sent; only then is the rest
// read. Standard input is a pipe that stays open and empty: no key comes. With `keyboard_off` the
// run has VOZUDO_KEYBOARD=off and its input holds a key and then ends, either of which would
// otherwise end the walk at once.
RunResult SignalDuringWalk(const fs::path& root, const std::vector<std::string>& args, int signal,
                           bool keyboard_off = false) {
  RunResult result;
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipes";
    return result;
  }
  EXPECT_GT(::fcntl(output[1], F_SETPIPE_SZ, 4096), 0);

  test_support::ChildSetup child = ProgramChild(args, root);
  if (keyboard_off) {
    child.env.push_back("VOZUDO_KEYBOARD=off");
    EXPECT_EQ(::write(input[1], "x", 1), 1);
    ::close(input[1]);
    input[1] = -1;
  }
  child.input = input[0];
  child.output = output[1];
  pid_t pid = test_support::StartChild(child);
  EXPECT_GT(pid, 0) << "fork failed";
  ::close(input[0]);
  ::close(output[1]);
  ReadUntil(output[0], result.output, " 1000 ");
  EXPECT_NE(result.output.find(" 1000 "), std::string::npos) << "the walk never reached record 1000";
  ::kill(pid, signal);
  ReadUntil(output[0], result.output, "");
  int wait_status = 0;
  EXPECT_TRUE(test_support::WaitChild(pid, wait_status)) << "the run did not end in time and was killed";
  ::close(output[0]);
  if (input[1] >= 0) ::close(input[1]);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

TEST_F(Board, StopSignalsEndTheWalkInOrder) {
  WriteConfig("C:\\FILES.DAT");
  // Records of another area: a walk long enough to be caught in the middle.
  std::string record = MakeRecord("C:\\OTHER.ZIP", "XXXX", 1);
  std::string bytes;
  bytes.reserve(record.size() * kRecords);
  for (int i = 0; i < kRecords; ++i) bytes += record;
  WriteText("FILES.DAT", bytes);
  bytes.clear();

  // Without the keyboard, as with it: a signal is then the only thing that stops the walk.
  for (bool keyboard_off : {false, true})
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(std::to_string(signal) + (keyboard_off ? " with VOZUDO_KEYBOARD=off" : ""));
    fs::remove(At("VOZUDO.LOG"));
    RunResult run = SignalDuringWalk(Root(), {"MISC"}, signal, keyboard_off);
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_NE(run.output.find("\r\nAborting...\r\n"), std::string::npos);
    EXPECT_EQ(run.output.find("Completed..."), std::string::npos);
    EXPECT_EQ(run.output.find(" " + std::to_string(kRecords) + " "), std::string::npos) << "the last record was reached";
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log.back(), "--- End of log ---");
  }
}

}  // namespace
}  // namespace vozudo::e2e
