// The monotonic clock, read through CLOCK_MONOTONIC.
#include "os/monotonic_clock.h"

#include <cerrno>
#include <ctime>

namespace vozudo::platform {

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepNanoseconds(int64_t nanoseconds) {
  if (nanoseconds <= 0) return;
  // An absolute end keeps signals from lengthening the sleep: each retry waits for the same
  // moment.
  int64_t end = MonotonicNanoseconds() + nanoseconds;
  timespec until{};
  until.tv_sec = static_cast<time_t>(end / 1'000'000'000);
  until.tv_nsec = static_cast<long>(end % 1'000'000'000);
  // clock_nanosleep returns its error number and leaves errno alone; any result but EINTR ends the
  // wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace vozudo::platform
