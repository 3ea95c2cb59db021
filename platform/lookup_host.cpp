// The read-ahead's face of the real host: the file system's look-ups as PosixFs makes them, the
// name cache's answer, and what /sys and the process's own limits tell.
#include "platform/lookup_host.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace vozudo::platform {

namespace {

// FUSE's f_type, which <linux/magic.h> does not name.
constexpr uint32_t kFuseMagic = 0x65735546;

// Above the standard handles, so that nothing meant for them can reach a duplicate.
constexpr int kFirstOwnDescriptor = 3;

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

// A file of /sys that holds "0" or "1".
bool ReadFlag(const std::string& path, bool& value) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char c = 0;
  ssize_t n = ::read(fd, &c, 1);
  ::close(fd);
  if (n != 1 || (c != '0' && c != '1')) return false;
  value = c == '1';
  return true;
}

// The first line of a file of /sys, without its newline; empty when it cannot be read.
std::string ReadLine(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return {};
  std::string line(buffer, static_cast<size_t>(n));
  return line.substr(0, line.find('\n'));
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Devices stacked on devices (a loop device on a file, a mapper or RAID device on its members) are
// followed this deep at most.
constexpr int kDeepestStack = 4;

bool OnSpinningDisk(const std::string& path, int depth);

// Whether the block device whose /sys directory is `device` spins. Its own flag is believed only
// where the device tells a queue depth of its own, as a SCSI or SATA disk does: virtual disks
// (virtio, loop) call themselves rotational by default, whatever lies under them. A loop device is
// asked about its backing file's disk, a stacked device about its members.
bool SpinningDevice(std::string device, int depth) {
  if (depth > kDeepestStack) return false;
  if (Exists(device + "/partition")) device += "/..";  // a partition's queue is its disk's
  if (std::string backing = ReadLine(device + "/loop/backing_file"); !backing.empty()) {
    return OnSpinningDisk(backing, depth + 1);
  }
  std::vector<HostDirEntry> members;
  if (PosixFs().ListDirectory(device + "/slaves", members) >= 0 && !members.empty()) {
    for (const HostDirEntry& member : members) {
      if (SpinningDevice(device + "/slaves/" + member.name, depth + 1)) return true;
    }
    return false;
  }
  bool rotational = false;
  return ReadFlag(device + "/queue/rotational", rotational) && rotational && Exists(device + "/device/queue_depth");
}

bool OnSpinningDisk(const std::string& path, int depth) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || major(st.st_dev) == 0) return false;
  return SpinningDevice("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)),
                        depth);
}

class PosixLookupHost final : public LookupHost {
 public:
  // PosixFs keeps no state between these calls, so they are safe from several threads.
  int Stat(const std::string& path, HostStat& out) override { return PosixFs().Stat(path, out); }
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) override {
    return PosixFs().ListDirectory(path, out);
  }
  ssize_t ReadAt(int fd, void* buffer, size_t count, int64_t offset) override {
    return PosixFs().Pread(fd, buffer, count, offset);
  }

  // Opened again through /proc: a copy of `fd` would share its open file, and with it the walk's
  // open-file-description locks, which a helper held in a host call after the walk's end would
  // then keep from the next run. Without /proc there is no descriptor to be had, and no read-ahead.
  int Duplicate(int fd) override {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int own = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (own < 0) return -errno;
    if (own >= kFirstOwnDescriptor) return own;
    int moved = ::fcntl(own, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
    int error = errno;
    ::close(own);
    return moved >= 0 ? moved : -error;
  }
  void Close(int fd) override { ::close(fd); }

  bool CanTellCached() override { return HasCachedOpen(); }

  // Asked with openat2(RESOLVE_CACHED), which answers from the name cache alone and fails at once
  // instead of waiting. Without it there is no answer worth having: a timed look-up was tried, and
  // took a warm name for a cold one under valgrind (every look-up), and on a loaded machine (see
  // the manual page's COLD CACHE section).
  bool IsCached(const std::string& path) override {
    if (!HasCachedOpen()) return false;
    long fd = CachedOpen(path.c_str());
    if (fd >= 0) {
      close(static_cast<int>(fd));
      return true;
    }
    return errno != EAGAIN;  // a cached "not there" is an answer from the caches too
  }

  bool OnRotationalDisk(const std::string& path) override { return OnSpinningDisk(path, 0); }

  bool ServedByAServer(const std::string& path) override {
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0) return false;
    switch (static_cast<uint32_t>(st.f_type)) {
      case kFuseMagic:
      case NFS_SUPER_MAGIC:
      case SMB_SUPER_MAGIC:
      case CIFS_SUPER_MAGIC:
      case SMB2_SUPER_MAGIC:
      case V9FS_MAGIC:
      case CEPH_SUPER_MAGIC:
      case AFS_SUPER_MAGIC:
      case CODA_SUPER_MAGIC: return true;
      default: return false;
    }
  }

  int UsableCpus() override {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
  }

  int64_t DescriptorLimit() override {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
    return static_cast<int64_t>(limit.rlim_cur);
  }
};

}  // namespace

LookupHost& PosixLookup() {
  static PosixLookupHost host;  // a trivial destructor: nothing of it is undone at exit
  return host;
}

}  // namespace vozudo::platform
