// SIGINT, SIGTERM and SIGHUP stop the walk at a record boundary as a key does; the run then ends
// in order (log trailer, files closed) with exit status 128 + the signal. The first stop decides:
// a signal that comes while the run is ending changes neither its line nor its status.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "tests/e2e/board_fixture.h"
#include "tests/support/wait_for.h"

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

// Records of another area: a walk long enough to be caught in the middle.
std::string LongWalk() {
  std::string record = MakeRecord("C:\\OTHER.ZIP", "XXXX", 1);
  std::string bytes;
  bytes.reserve(record.size() * kRecords);
  for (int i = 0; i < kRecords; ++i) bytes += record;
  return bytes;
}

TEST_F(Board, StopSignalsEndTheWalkInOrder) {
  WriteConfig("C:\\FILES.DAT");
  WriteText("FILES.DAT", LongWalk());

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

// A pipe whose room is all taken by the test's own bytes before the run starts: the run's first
// write to it stands blocked until the test reads.
class BrimfulPipe {
 public:
  BrimfulPipe() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    int room = ::fcntl(ends_[1], F_SETPIPE_SZ, 4096);
    EXPECT_GT(room, 0);
    filler_ = static_cast<size_t>(room);
    EXPECT_EQ(::write(ends_[1], std::string(filler_, 'f').data(), filler_), static_cast<ssize_t>(filler_));
  }
  ~BrimfulPipe() {
    for (int end : ends_) {
      if (end >= 0) ::close(end);
    }
  }
  int WriteEnd() const { return ends_[1]; }
  // Once the run holds its own copy.
  void CloseWriteEnd() {
    ::close(ends_[1]);
    ends_[1] = -1;
  }
  // What the run wrote, read to the end of the pipe.
  std::string ReadAll() {
    std::string bytes;
    ReadUntil(ends_[0], bytes, "");
    return bytes.size() >= filler_ ? bytes.substr(filler_) : "";
  }

 private:
  int ends_[2] = {-1, -1};
  size_t filler_ = 0;
};

constexpr auto kEndingBound = std::chrono::seconds(30);

// A key, the end of standard input or the last record ends the walk; the run is then held in its
// last write of the screen (a full pipe, before the line for the operator is made) while a stop
// signal comes. The line and the status are those of what ended the walk.
TEST_F(Board, ASignalWhileTheRunEndsChangesNeitherItsLineNorItsStatus) {
  WriteConfig("C:\\FILES.DAT");
  std::vector<std::string> records;
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) {
    WriteFileOfSize(name, 7);
    records.push_back(MakeRecord(std::string("C:\\") + name, "MISC", 7));
  }
  WriteDatabase(records);
  struct Case {
    const char* name;
    const char* input;  // written to standard input before the run starts; nullptr: it stays open and empty
    bool input_ends;
    const char* log_ends;  // the log has been closed when it ends so
    int later;
    const char* screen_end;
    const char* errors;
  };
  const Case cases[] = {
      {"a key", "x", false, "--- End of log ---\r\n", SIGTERM, "\r\nAborting...\r\n",
       "vozudo: the walk was stopped by a key at record 1 of 3: the rest was not checked\n"},
      {"the end of input", "", true, "\r\n", SIGHUP, nullptr,
       "vozudo: standard input ended at record 1 of 3: the rest was not checked\n"},
      {"the last record", nullptr, false, "--- End of log ---\r\n", SIGINT, "\r\nCompleted...\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(At("VOZUDO.LOG"));
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    if (c.input != nullptr) {
      EXPECT_EQ(::write(input[1], c.input, strlen(c.input)), static_cast<ssize_t>(strlen(c.input)));
    }
    if (c.input_ends) {
      ::close(input[1]);
      input[1] = -1;
    }
    BrimfulPipe output;
    int errors = ::memfd_create("run-errors", MFD_CLOEXEC);
    test_support::ChildSetup child = ProgramChild({"MISC"}, Root());
    child.input = input[0];
    child.output = output.WriteEnd();
    child.errors = errors;
    pid_t pid = test_support::StartChild(child);
    ASSERT_GT(pid, 0);
    ::close(input[0]);
    output.CloseWriteEnd();

    bool ending = test_support::WaitFor(
        [&] {
          std::string log = Exists("VOZUDO.LOG") ? Read("VOZUDO.LOG") : "";
          return log.size() >= strlen(c.log_ends) && log.ends_with(c.log_ends);
        },
        kEndingBound);
    EXPECT_TRUE(ending) << "the log was never closed";
    ::kill(pid, c.later);
    std::string screen = output.ReadAll();
    int wait_status = 0;
    EXPECT_TRUE(test_support::WaitChild(pid, wait_status)) << "the run did not end in time and was killed";
    if (input[1] >= 0) ::close(input[1]);
    ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
    EXPECT_EQ(WEXITSTATUS(wait_status), 0);
    EXPECT_EQ(test_support::CaughtBytes(errors), c.errors);
    ::close(errors);
    if (c.screen_end != nullptr) {
      EXPECT_TRUE(screen.ends_with(c.screen_end)) << screen;
    } else {
      EXPECT_EQ(screen.find("Aborting..."), std::string::npos);
      EXPECT_EQ(screen.find("Completed..."), std::string::npos);
    }
  }
}

// A stop signal stops the walk, and another comes while the run is ending (held in its line for
// the operator, on a full pipe): the first is the one the line and the status name.
TEST_F(Board, ALaterSignalDoesNotReplaceTheOneThatStoppedTheWalk) {
  WriteConfig("C:\\FILES.DAT");
  WriteText("FILES.DAT", LongWalk());

  int input[2], output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  EXPECT_GT(::fcntl(output[1], F_SETPIPE_SZ, 4096), 0);
  BrimfulPipe errors;
  test_support::ChildSetup child = ProgramChild({"MISC"}, Root());
  child.input = input[0];
  child.output = output[1];
  child.errors = errors.WriteEnd();
  pid_t pid = test_support::StartChild(child);
  ASSERT_GT(pid, 0);
  ::close(input[0]);
  ::close(output[1]);
  errors.CloseWriteEnd();

  // Held by its output in the middle of the walk, as in SignalDuringWalk.
  std::string screen;
  ReadUntil(output[0], screen, " 1000 ");
  ::kill(pid, SIGTERM);
  ReadUntil(output[0], screen, "\r\nAborting...\r\n");
  EXPECT_NE(screen.find("\r\nAborting...\r\n"), std::string::npos) << "the walk did not stop";
  ::kill(pid, SIGINT);
  std::string lines = errors.ReadAll();
  ReadUntil(output[0], screen, "");
  int wait_status = 0;
  EXPECT_TRUE(test_support::WaitChild(pid, wait_status)) << "the run did not end in time and was killed";
  ::close(output[0]);
  ::close(input[1]);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
  EXPECT_EQ(WEXITSTATUS(wait_status), 128 + SIGTERM);
  EXPECT_TRUE(lines.starts_with("vozudo: the walk was stopped by SIGTERM at record ")) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_EQ(LogLines().back(), "--- End of log ---");
}

}  // namespace
}  // namespace vozudo::e2e
