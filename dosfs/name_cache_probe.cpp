// Asked with openat2(RESOLVE_CACHED). Without it there is no answer worth having: a timed look-up
// was tried, and took a warm name for a cold one under valgrind (every look-up), and on a loaded
// machine (see the manual page's COLD CACHE section).
#include "dosfs/name_cache_probe.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace vozudo::platform {

namespace {

// O_PATH: the name is resolved and nothing is opened for reading or writing.
long CachedOpen(const char* path) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC | O_NOFOLLOW;
  how.resolve = RESOLVE_CACHED;
  return syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
}

}  // namespace

bool NameCacheCanTell() {
  static const bool has = [] {
    long fd = CachedOpen("/");
    if (fd >= 0) {
      close(static_cast<int>(fd));
      return true;
    }
    return errno == EAGAIN;
  }();
  return has;
}

bool NameCached(const std::string& path) {
  if (!NameCacheCanTell()) return false;
  // The kernel also refuses a cached walk that a mount or unmount anywhere, or a rename on its
  // path, disturbed while it ran, so one refusal is asked again: a name truly not cached is refused
  // twice, at the cost of one more call for each such name of a sample.
  for (int attempt = 0; attempt < 2; ++attempt) {
    long fd = CachedOpen(path.c_str());
    if (fd >= 0) {
      close(static_cast<int>(fd));
      return true;
    }
    if (errno != EAGAIN) return true;  // a cached "not there" is an answer from the caches too
  }
  return false;
}

}  // namespace vozudo::platform
