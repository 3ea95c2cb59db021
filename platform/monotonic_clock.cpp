// The monotonic clock, read through CLOCK_MONOTONIC.
#include "platform/monotonic_clock.h"

#include <ctime>

namespace vozudo::platform {

// Turns the clock into one nanosecond count and sleeps to a fixed end on it, so an interrupted
// wait resumes without growing.
int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace vozudo::platform
