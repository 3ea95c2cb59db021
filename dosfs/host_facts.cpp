// The machine's facts as /sys, statfs and the process's own limits tell them.
#include "dosfs/host_facts.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dosfs/host_fs.h"

namespace vozudo::platform {

namespace {

// FUSE's f_type, which <linux/magic.h> does not name.
constexpr uint32_t kFuseMagic = 0x65735546;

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

}  // namespace

bool OnRotationalDisk(const std::string& path) { return OnSpinningDisk(path, 0); }

bool ServedByAServer(const std::string& path) {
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

int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

int64_t DescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  return static_cast<int64_t>(limit.rlim_cur);
}

}  // namespace vozudo::platform
