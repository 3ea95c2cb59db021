#include "os/signals.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "os/crash_signals.h"

namespace vozudo::platform {

volatile sig_atomic_t stop_signal_detail::first = 0;
volatile sig_atomic_t signal_news_detail::count = 0;

namespace {

// Set before any crash can need them; read only by the crash handler.
int g_guard_fd = -1;
termios g_guard_modes{};
char g_cursor_text[64];
size_t g_cursor_length = 0;
void (*g_give_input_back)() = nullptr;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnStop(int signal) {
  if (stop_signal_detail::first == 0) stop_signal_detail::first = signal;
  RaiseSignalNews();
}

// Where a crash inside CallContainingCrash goes back to, while one is in progress.
sigjmp_buf g_crash_return;
volatile sig_atomic_t g_crash_return_armed = 0;

void OnCrash(int signal) {
  if (g_crash_return_armed != 0) {
    g_crash_return_armed = 0;
    siglongjmp(g_crash_return, signal);
  }
  GiveTerminalBack();
  std::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

// The signal mask is not saved on the way in (a system call each time, through the terminal
// description's guarded calls: a run of the example board in a terminal made 4,321 system calls,
// 4,013 of them saving the mask, and makes 295 without); on the way back only the
// signal that fired is unblocked again, the handler's own mask being empty. It was not blocked
// before: a fault that is blocked ends the process without reaching the handler.
bool CallContainingCrash(void (*call)(void* context), void* context) {
  if (int signal = sigsetjmp(g_crash_return, 0); signal != 0) {
    sigset_t fired;
    sigemptyset(&fired);
    sigaddset(&fired, signal);
    pthread_sigmask(SIG_UNBLOCK, &fired, nullptr);
    InstallCrashHandlers();  // each is reset by its own firing
    return false;
  }
  g_crash_return_armed = 1;
  struct Disarm {
    ~Disarm() { g_crash_return_armed = 0; }  // also when `call` throws
  } disarm;
  call(context);
  return true;
}

void GiveTerminalBack() {
  if (g_guard_fd >= 0) tcsetattr(g_guard_fd, TCSANOW, &g_guard_modes);
  if (g_give_input_back != nullptr) g_give_input_back();  // standard input's, shared with the shell
  if (g_cursor_length > 0) {
    ssize_t ignored = write(1, g_cursor_text, g_cursor_length);
    (void)ignored;
  }
}

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

void RestoreStopSignals() {
  for (int signal : kStopSignals) std::signal(signal, SIG_DFL);
}

void GuardTerminalModes(int fd, const termios& saved) {
  g_guard_modes = saved;
  g_guard_fd = fd;
}

void GuardCursorText(const std::string& show_cursor) {
  g_cursor_length = 0;
  size_t length = show_cursor.size() < sizeof g_cursor_text ? show_cursor.size() : 0;
  std::memcpy(g_cursor_text, show_cursor.data(), length);
  g_cursor_length = length;
}

void GuardInputFlags(void (*give_back)()) { g_give_input_back = give_back; }

void InstallCrashHandlers() {
  struct sigaction action {};
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal : kCrashSignals) sigaction(signal, &action, nullptr);
}

}  // namespace vozudo::platform
