// For tests: waiting for something another process does, with a bound in time rather than a count
// of tries, so that a loaded machine only makes the wait longer.
#pragma once

#include <chrono>
#include <thread>

namespace vozudo::test_support {

// Waits until `done` holds or `bound` has passed; gives whether it held.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::steady_clock::duration bound) {
  constexpr auto kStep = std::chrono::milliseconds(2);
  for (auto give_up = std::chrono::steady_clock::now() + bound; !done();) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(kStep);
  }
  return true;
}

}  // namespace vozudo::test_support
