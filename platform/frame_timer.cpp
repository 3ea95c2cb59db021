// The frame timer: a POSIX timer on the monotonic clock whose SIGALRM sets a flag.
#include "platform/frame_timer.h"

#include <csignal>
#include <ctime>

namespace vozudo::platform {

namespace {

volatile sig_atomic_t g_tick = 0;
bool g_running = false;
timer_t g_timer{};
struct sigaction g_previous_action {};

void OnTick(int) { g_tick = 1; }

timespec FromNanoseconds(int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

bool StartFrameTimer(int64_t period_ns) {
  if (g_running) return true;
  if (period_ns <= 0) return false;
  struct sigaction action {};
  action.sa_handler = OnTick;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a tick must not break the run's reads and writes
  if (sigaction(SIGALRM, &action, &g_previous_action) != 0) return false;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  if (timer_create(CLOCK_MONOTONIC, &event, &g_timer) != 0) {
    sigaction(SIGALRM, &g_previous_action, nullptr);
    return false;
  }
  itimerspec every{FromNanoseconds(period_ns), FromNanoseconds(period_ns)};
  if (timer_settime(g_timer, 0, &every, nullptr) != 0) {
    timer_delete(g_timer);
    sigaction(SIGALRM, &g_previous_action, nullptr);
    return false;
  }
  g_tick = 0;
  g_running = true;
  return true;
}

// A tick sent just before the timer went is delivered on the way back from timer_delete, while
// the handler is still in place.
void StopFrameTimer() {
  if (!g_running) return;
  timer_delete(g_timer);
  sigaction(SIGALRM, &g_previous_action, nullptr);
  g_running = false;
}

bool FrameTimerRunning() { return g_running; }

bool TakeFrameTick() {
  if (g_tick == 0) return false;
  g_tick = 0;
  return true;
}

}  // namespace vozudo::platform
