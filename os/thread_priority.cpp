// Thread priorities through setpriority(2), which on Linux takes a thread's id for that thread alone.
#include "os/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace vozudo::platform {

namespace {

constexpr int kLowestPriority = 19;

}  // namespace

int ThreadNiceValue() {
  errno = 0;
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// A thread already there makes no call: the packaged service runs the program at the lowest
// priority, and its system-call filter refuses setpriority.
void GiveWayToOtherThreads() {
  if (ThreadNiceValue() >= kLowestPriority) return;
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLowestPriority);
}

}  // namespace vozudo::platform
