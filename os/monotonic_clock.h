// A clock that only moves forward, for pacing work in time; unrelated to the time of day.
#pragma once

#include <cstdint>

namespace vozudo::platform {

int64_t MonotonicNanoseconds();
// Waits at least `nanoseconds` by that clock; a signal does not cut the wait short.
void SleepNanoseconds(int64_t nanoseconds);

}  // namespace vozudo::platform
