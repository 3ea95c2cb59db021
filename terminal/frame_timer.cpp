// The frame timer: a POSIX timer on the monotonic clock whose SIGALRM sets a flag.
#include "terminal/frame_timer.h"

#include <csignal>
#include <ctime>

namespace vozudo::platform {

namespace {

timer_t g_timer{};
struct sigaction g_previous_action {};

void OnTick(int) { frame_timer_detail::tick = 1; }

timespec FromNanoseconds(int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

volatile sig_atomic_t frame_timer_detail::tick = 0;
bool frame_timer_detail::running = false;

bool StartFrameTimer(int64_t period_ns) {
  if (frame_timer_detail::running) return true;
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
  frame_timer_detail::tick = 0;
  frame_timer_detail::running = true;
  return true;
}

// A tick sent just before the timer went is delivered on the way back from timer_delete, while
// the handler is still in place.
void StopFrameTimer() {
  if (!frame_timer_detail::running) return;
  timer_delete(g_timer);
  sigaction(SIGALRM, &g_previous_action, nullptr);
  frame_timer_detail::running = false;
}

}  // namespace vozudo::platform
