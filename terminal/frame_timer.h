// A periodic timer that raises a flag, so that drawing can be paced in time without reading the
// clock at every change.
//
// Kept for its measured worth: a run in an 80 x 25 terminal (bench/compare --case tmux, medians of
// 40 pairs) takes 5% longer when the renderer reads CLOCK_MONOTONIC at every change instead, and
// 2.4% longer with CLOCK_MONOTONIC_COARSE, although a read costs 19 ns and 2.7 ns on its own
// (bench/run --micro, BM_ClockRead): the walk changes the screen about once a record.
#pragma once

#include <csignal>
#include <cstdint>

namespace vozudo::platform {

// Starts the timer: every `period_ns` the tick flag is raised. False, with nothing started, when
// the host refuses; true at once when it runs already.
bool StartFrameTimer(int64_t period_ns);
// Stops it, so that no tick interrupts a wait; the signal gets its old action back.
void StopFrameTimer();
namespace frame_timer_detail {
extern volatile sig_atomic_t tick;  // raised by the timer's signal handler
extern bool running;
}  // namespace frame_timer_detail

// Inline, as they are asked at every change of the screen.
inline bool FrameTimerRunning() { return frame_timer_detail::running; }
// Whether a tick came since it was last taken (or since the start), without taking it.
inline bool FrameTickWaiting() { return frame_timer_detail::tick != 0; }
// Whether a tick came since the last call (or since the start); lowers the flag.
inline bool TakeFrameTick() {
  if (frame_timer_detail::tick == 0) return false;
  frame_timer_detail::tick = 0;
  return true;
}

}  // namespace vozudo::platform
