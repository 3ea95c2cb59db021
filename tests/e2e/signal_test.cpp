// SIGINT, SIGTERM and SIGHUP stop the walk at a record boundary as a key does; the run then ends
// in order (log trailer, files closed) with exit status 128 + the signal.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/e2e/board_fixture.h"

namespace vozudo::e2e {
namespace {

// Waits until the run's output shows the walk has begun, then holds the run still while the
// signal is sent, so the signal always lands inside the walk.
void SignalDuringWalk(pid_t pid, const fs::path& output, int signal) {
  for (int i = 0; i < 20000; ++i) {
    std::error_code ignored;
    if (fs::file_size(output, ignored) > 2400) break;  // past the frame and the record total
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGSTOP);
  ::kill(pid, signal);
  ::kill(pid, SIGCONT);
}

TEST_F(Board, StopSignalsEndTheWalkInOrder) {
  WriteConfig("C:\\FILES.DAT");
  // 300,000 records of another area: a walk long enough to be caught in the middle.
  std::string record = MakeRecord("C:\\OTHER.ZIP", "XXXX", 1);
  std::string bytes;
  bytes.reserve(record.size() * 300000);
  for (int i = 0; i < 300000; ++i) bytes += record;
  WriteText("FILES.DAT", bytes);
  bytes.clear();

  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove(At("VOZUDO.LOG"));
    RunOptions options;
    options.while_running = [signal](pid_t pid, const fs::path& output) { SignalDuringWalk(pid, output, signal); };
    RunResult run = Run({"MISC"}, options);
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_NE(run.output.find("\r\nAborting...\r\n"), std::string::npos);
    EXPECT_EQ(run.output.find("Completed..."), std::string::npos);
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log.back(), "--- End of log ---");
  }
}

}  // namespace
}  // namespace vozudo::e2e
