#include "dosfs/probe_look_up.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "os/capabilities.h"

namespace vozudo::platform {

namespace {

// Whether the id map `path` (/proc/self/uid_map or gid_map) maps every id to itself, as the
// initial user namespace's does: "0 0 4294967295".
bool MapsEveryId(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128] = {};
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  unsigned long long inside = 1, outside = 1, count = 0;
  int fields = std::sscanf(text, "%llu %llu %llu", &inside, &outside, &count);
  return fields == 3 && inside == 0 && outside == 0 && count == 4294967295ull && std::strchr(text, '\n') == text + n - 1;
}

}  // namespace

ProbeReader ProcessReader() {
  return ProbeReader{static_cast<uint32_t>(::geteuid()),
                     HasEffectiveCapability(CAP_DAC_OVERRIDE) || HasEffectiveCapability(CAP_DAC_READ_SEARCH),
                     MapsEveryId("/proc/self/uid_map") && MapsEveryId("/proc/self/gid_map")};
}

}  // namespace vozudo::platform
