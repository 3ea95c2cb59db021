// The frame timer: ticks come while it runs and stop with it, and they break no read.
#include "terminal/frame_timer.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/support/thread_state.h"

namespace vozudo::platform {
namespace {

// Waits, bounded, for the next tick; an idle machine gives one within a period or two.
bool TickWithin(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (TakeFrameTick()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(FrameTimer, TicksWhileRunningAndNotAfter) {
  ASSERT_FALSE(FrameTimerRunning());
  ASSERT_TRUE(StartFrameTimer(5'000'000));
  EXPECT_TRUE(FrameTimerRunning());
  EXPECT_TRUE(StartFrameTimer(5'000'000)) << "a second start keeps the running timer";
  ASSERT_TRUE(TickWithin(std::chrono::milliseconds(2000)));
  EXPECT_TRUE(TickWithin(std::chrono::milliseconds(2000))) << "and it goes on ticking";
  StopFrameTimer();
  EXPECT_FALSE(FrameTimerRunning());
  TakeFrameTick();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(FrameTickWaiting());
  StopFrameTimer();  // stopping again changes nothing
}

// A read that waits while ticks come is resumed, not broken off. The writer is born with the
// timer's signal masked, so that every tick lands in the thread that reads.
TEST(FrameTimer, TicksBreakNoRead) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  sigset_t alarm, before;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarm, &before), 0);
  ASSERT_TRUE(StartFrameTimer(1'000'000));
  ssize_t written = 0;
  const pid_t reader = gettid();
  std::thread writer([&] {
    // Only once the reader sleeps in its read, however late a loaded machine lets it get there;
    // then some fifty ticks.
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         test_support::ThreadState(reader) != 'S' && std::chrono::steady_clock::now() < give_up;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    written = write(fds[1], "x", 1);
  });
  bool unmasked = pthread_sigmask(SIG_SETMASK, &before, nullptr) == 0;
  TakeFrameTick();
  char byte = 0;
  ssize_t got = read(fds[0], &byte, 1);
  bool ticked = TakeFrameTick();
  writer.join();
  StopFrameTimer();
  EXPECT_TRUE(unmasked);
  EXPECT_TRUE(ticked) << "ticks came while the read waited";
  EXPECT_EQ(written, 1);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(byte, 'x');
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace vozudo::platform
