// Quiet threads: the stack they ask for, the signals they leave to the main thread, and that what
// their body throws ends them alone.
#include "os/quiet_thread.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>

#include <gtest/gtest.h>

#include "os/signals.h"
#include "tests/support/child_process.h"

namespace vozudo::platform {
namespace {

TEST(QuietThread, RunsOnTheStackItAskedFor) {
  constexpr size_t kStack = 64 * 1024;
  size_t stack = 0;
  QuietThread thread(
      [&] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
      },
      kStack);
  ASSERT_TRUE(thread.Started());
  thread.Join();
  EXPECT_GE(stack, kStack);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(stack, 2 * kStack);  // the sanitizers' run-times raise every thread's stack to their own least
#endif
}

TEST(QuietThread, LeavesTheSignalsToTheMainThreadAndItsMaskAsItWas) {
  sigset_t before, after, inside;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  QuietThread thread([&] { pthread_sigmask(SIG_SETMASK, nullptr, &inside); }, 64 * 1024);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  ASSERT_TRUE(thread.Started());
  thread.Join();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) EXPECT_EQ(sigismember(&inside, signal), 1) << signal;
  for (int signal : {SIGSEGV, SIGBUS, SIGABRT}) EXPECT_EQ(sigismember(&inside, signal), 0) << signal;
  for (int signal = 1; signal < 32; ++signal) EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
}

// The child's exit status: 0 when a quiet thread leaves unblocked exactly the signals that the
// crash handlers take, else the first signal where the two differ.
int CrashSignalsAgreeWithTheCrashHandlers() {
  InstallCrashHandlers();
  sigset_t inside;
  sigemptyset(&inside);
  QuietThread thread([&] { pthread_sigmask(SIG_SETMASK, nullptr, &inside); }, 64 * 1024);
  if (!thread.Started()) return 100;
  thread.Join();
  for (int signal = 1; signal < 32; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    bool handled = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
    bool unblocked = sigismember(&inside, signal) == 0;
    if (handled != unblocked) return signal;
  }
  return 0;
}

// A crash in a quiet thread reaches the crash handler: the thread leaves unblocked what it takes,
// and nothing else. In a child process of its own, since the handlers are the process's.
TEST(QuietThread, LeavesUnblockedTheSignalsTheCrashHandlersTake) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(CrashSignalsAgreeWithTheCrashHandlers());
  int status = 0;
  ASSERT_TRUE(test_support::WaitChild(child, status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "they differ at signal " << WEXITSTATUS(status);
}

TEST(QuietThread, WhateverItsBodyThrowsEndsItAlone) {
  bool after_join = false;
  {
    QuietThread thread([] { throw 7; }, 64 * 1024);
    ASSERT_TRUE(thread.Started());
  }  // joined here
  after_join = true;
  EXPECT_TRUE(after_join);
}

}  // namespace
}  // namespace vozudo::platform
