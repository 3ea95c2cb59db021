// Standard output: everything buffered reaches the reader whole and in order, also through a
// non-blocking descriptor whose reader lags.
#include "os/std_output.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/thread_state.h"

namespace vozudo::platform {
namespace {

using test_support::ThreadState;

// Bytes that tell their own position, so that a lost, doubled or moved piece shows.
std::string Numbered(size_t size) {
  std::string bytes;
  for (size_t i = 0; bytes.size() < size; ++i) bytes += std::to_string(i) + ",";
  bytes.resize(size);
  return bytes;
}

// The pipe is full and nobody reads it: the writer must be found asleep, waiting for room, and
// not running round a write that says "try again". Then the test reads slowly, a little at a time.
TEST(StdOutput, NonBlockingOutputWaitsForRoomAndLosesNothing) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  int capacity = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  const std::string sent = Numbered(300 * 1024);  // several buffers' worth, and 75 pipes full

  std::atomic<pid_t> writer_tid{0};
  std::atomic<bool> gone{true};
  std::thread writer([&] {
    writer_tid = ::gettid();
    {
      StdOutput out(fds[1]);
      out.Put(sent[0]);
      out.Put(std::string_view(sent).substr(1, 70000));  // past the buffer's size: written out at once
      out.Put(std::string_view(sent).substr(70001));
      out.Flush();
      gone = out.Gone();
    }
    ::close(fds[1]);
  });

  bool asleep_on_a_full_pipe = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !asleep_on_a_full_pipe && std::chrono::steady_clock::now() < deadline;) {
    int queued = 0;
    asleep_on_a_full_pipe = writer_tid != 0 && ::ioctl(fds[0], FIONREAD, &queued) == 0 && queued == capacity &&
                            ThreadState(writer_tid) == 'S';
    if (!asleep_on_a_full_pipe) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(asleep_on_a_full_pipe) << "the writer state is " << ThreadState(writer_tid);

  std::string received;
  char chunk[700];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      ASSERT_EQ(errno, EINTR);
      continue;
    }
    received.append(chunk, static_cast<size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  writer.join();
  ::close(fds[0]);
  EXPECT_FALSE(gone);
  EXPECT_EQ(received.size(), sent.size());
  auto differ = std::mismatch(received.begin(), received.end(), sent.begin(), sent.end());
  EXPECT_TRUE(received == sent) << "the bytes differ from position " << (differ.first - received.begin());
}

// A write that fails is kept as a failure, unless the reader has only gone away: a closed pipe,
// or a terminal that hung up (its writes fail with EIO). Either way the output then vanishes.
TEST(StdOutput, AFailedWriteIsAFailureButAReaderGoneIsNot) {
  auto written = [](int fd) {
    StdOutput out(fd);
    out.Put("some text\n");
    out.Flush();
    out.Put("more");
    out.Flush();
    EXPECT_TRUE(out.Gone());
    return out.Failure();
  };
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(written(full), ENOSPC);
  ::close(full);

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  auto kept = std::signal(SIGPIPE, SIG_IGN);  // as the program has it: the write fails with EPIPE
  EXPECT_EQ(written(fds[1]), 0);
  std::signal(SIGPIPE, kept);
  ::close(fds[1]);

  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int terminal = ::open(::ptsname(master), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  StdOutput out(terminal);
  ::close(master);  // hung up
  out.Put("text");
  out.Flush();
  EXPECT_TRUE(out.Gone());
  EXPECT_EQ(out.Failure(), 0);
  ::close(terminal);
}

}  // namespace
}  // namespace vozudo::platform
