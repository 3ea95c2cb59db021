// The tracer's side: every system call of the command's first thread stops it twice, and every
// signal for it once, until the test lets it go; the signals are handed on as they came.
#include "tests/e2e/traced_command.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vozudo::e2e {

namespace {

// Wakes the traced command with SIGCONT once `deadline` has passed, so that the tracer's wait ends
// even when the command sits in a call that does not return (a read of the keyboard): the tracer
// sees the signal as a stop and gives up. SIGCONT changes nothing for a command that runs.
class WakeAtDeadline {
 public:
  WakeAtDeadline(pid_t pid, std::chrono::steady_clock::time_point deadline)
      : thread_([this, pid, deadline] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_changed_.wait_until(lock, deadline, [this] { return done_; })) ::kill(pid, SIGCONT);
        }) {}
  ~WakeAtDeadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;  // last: started once the rest is in place
};

// The next stop or end of the traced `pid`; false when it is lost.
bool WaitForStop(pid_t pid, int& status) {
  for (;;) {
    if (::waitpid(pid, &status, __WALL) == pid) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool TracedCommand::Seize(pid_t pid) {
  Release();
  // Killed with the test, should the test end while it holds the command.
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (::ptrace(PTRACE_SEIZE, pid, 0, options) != 0) return false;
  int status = 0;
  if (::ptrace(PTRACE_INTERRUPT, pid, 0, 0) != 0 || !WaitForStop(pid, status) || !WIFSTOPPED(status)) return false;
  pid_ = pid;
  return true;
}

bool TracedCommand::ToNextReadAfterOutput(std::chrono::steady_clock::time_point deadline) {
  if (pid_ <= 0) return false;
  WakeAtDeadline wake(pid_, deadline);
  bool wrote = false;
  int signal = 0;  // to be handed on as the command goes on
  for (;;) {
    int status = 0;
    if (::ptrace(PTRACE_SYSCALL, pid_, 0, signal) != 0 || !WaitForStop(pid_, status) || !WIFSTOPPED(status)) {
      pid_ = -1;  // ended, or lost: nothing to let go any more
      return false;
    }
    signal = 0;
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        const auto call = info.entry.nr;
        if ((call == SYS_write || call == SYS_writev) && info.entry.args[0] == 1) wrote = true;
        if (call == SYS_pread64 && wrote && std::chrono::steady_clock::now() < deadline) return true;
      }
    } else if (status >> 16 == 0 && stop != SIGTRAP) {
      signal = stop;  // a signal for the command itself; the others are the tracer's own events
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Detach(signal);
      return false;
    }
  }
}

void TracedCommand::Detach(int signal) {
  if (pid_ > 0) ::ptrace(PTRACE_DETACH, pid_, 0, signal);
  pid_ = -1;
}

void TracedCommand::Release() { Detach(0); }

}  // namespace vozudo::e2e
