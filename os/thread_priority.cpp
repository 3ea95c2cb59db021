// Thread priorities through setpriority(2), which on Linux takes a thread's id for that thread alone.
#include "os/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace vozudo::platform {

namespace {

constexpr int kLowestPriority = 19;

}  // namespace

void GiveWayToOtherThreads() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLowestPriority); }

int ThreadNiceValue() {
  errno = 0;
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

}  // namespace vozudo::platform
