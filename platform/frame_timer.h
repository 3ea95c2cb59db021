// A periodic timer that raises a flag, so that drawing can be paced in time without reading the
// clock at every change.
#pragma once

#include <cstdint>

namespace vozudo::platform {

// Starts the timer: every `period_ns` the tick flag is raised. False, with nothing started, when
// the host refuses; true at once when it runs already.
bool StartFrameTimer(int64_t period_ns);
// Stops it, so that no tick interrupts a wait; the signal gets its old action back.
void StopFrameTimer();
bool FrameTimerRunning();
// Whether a tick came since the last call (or since the start); lowers the flag.
bool TakeFrameTick();

}  // namespace vozudo::platform
