// A clock that only moves forward, for pacing work in time; unrelated to the time of day.
#pragma once

#include <cstdint>

namespace vozudo::platform {

int64_t MonotonicNanoseconds();

}  // namespace vozudo::platform
