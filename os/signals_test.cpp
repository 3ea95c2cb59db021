// A crash contained in the one call that met it: the call ends, the program goes on, and the
// crash handlers are there again for the next one. Each case runs in a child process of its own,
// since the handlers are the process's.
#include "os/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace vozudo::platform {
namespace {

void Crash(void*) { std::raise(SIGSEGV); }
void Count(void* context) { ++*static_cast<int*>(context); }

// The child's exit status: 0 when each step went as it should, else the number of the step that
// did not.
int ContainedCrashes() {
  InstallCrashHandlers();
  int calls = 0;
  if (!CallContainingCrash(Count, &calls) || calls != 1) return 1;
  if (CallContainingCrash(Crash, nullptr)) return 2;
  if (CallContainingCrash(Crash, nullptr)) return 3;  // the handler was put back
  if (!CallContainingCrash(Count, &calls) || calls != 2) return 4;
  std::raise(SIGSEGV);  // outside a contained call a crash is a crash
  return 5;
}

TEST(CallContainingCrash, EndsTheCallNotTheProgram) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(ContainedCrashes());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child exited at step " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

}  // namespace
}  // namespace vozudo::platform
