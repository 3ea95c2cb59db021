// The read-ahead's probes of the host: the name cache, the disk's kind, the CPUs.
#include "platform/lookup_probe.h"

#include "platform/host_fs.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace vozudo::platform {

namespace {

// A look-up served from the caches takes a few microseconds, one that reads the disk tens or more.
constexpr int64_t kCachedLookupNs = 20'000;

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// O_PATH: the name is resolved and nothing is opened for reading or writing.
long CachedOpen(const char* path) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC | O_NOFOLLOW;
  how.resolve = RESOLVE_CACHED;
  return syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
}

bool HasCachedOpen() {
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

bool ReadFlag(const std::string& path, bool& value) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return false;
  int c = std::fgetc(file);
  std::fclose(file);
  if (c != '0' && c != '1') return false;
  value = c == '1';
  return true;
}

}  // namespace

bool LookupIsCached(const std::string& path) {
  if (HasCachedOpen()) {
    long fd = CachedOpen(path.c_str());
    if (fd >= 0) {
      close(static_cast<int>(fd));
      return true;
    }
    return errno != EAGAIN;  // a cached "not there" is an answer from the caches too
  }
  struct stat st {};
  int64_t start = MonotonicNs();
  ::stat(path.c_str(), &st);
  return MonotonicNs() - start < kCachedLookupNs;
}

bool OnRotationalDisk(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || major(st.st_dev) == 0) return false;
  std::string device = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  bool rotational = false;
  // A partition has no queue of its own: its disk's is one level up.
  if (ReadFlag(device + "/queue/rotational", rotational)) return rotational;
  if (ReadFlag(device + "/../queue/rotational", rotational)) return rotational;
  return false;
}

int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

size_t ReadSharedAt(int fd, void* buffer, size_t count, int64_t offset) {
  ssize_t got = PosixFs().Pread(fd, buffer, count, offset);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

}  // namespace vozudo::platform
