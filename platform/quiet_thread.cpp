// Quiet threads: the signal mask is set before the thread starts, so no signal can reach it in
// between.
#include "platform/quiet_thread.h"

#include <pthread.h>
#include <csignal>
#include <system_error>

namespace vozudo::platform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

int WakeSignal() { return SIGRTMIN + 1; }

void OnWake(int) {}

// Without SA_RESTART: the interrupted call must come back rather than wait on.
void InstallWakeHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = OnWake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(WakeSignal(), &action, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace

std::thread StartQuietThread(std::function<void()> body) {
  InstallWakeHandler();
  sigset_t quiet;
  sigfillset(&quiet);
  for (int signal : kCrashSignals) sigdelset(&quiet, signal);
  sigdelset(&quiet, WakeSignal());
  sigset_t saved;
  pthread_sigmask(SIG_SETMASK, &quiet, &saved);
  std::thread thread;
  try {
    thread = std::thread(std::move(body));  // inherits the quiet mask
  } catch (const std::system_error&) {
    // No thread to be had (a limit on processes): the work beside the walk is only a help.
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return thread;
}

void WakeQuietThread(std::thread& thread) {
  if (thread.joinable()) pthread_kill(thread.native_handle(), WakeSignal());
}

}  // namespace vozudo::platform
