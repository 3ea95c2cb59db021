// The host as the read-ahead meets it: the few reads it makes beside the walk, each safe from
// several threads at once. The face has no call that opens a file for reading or writing,
// creates, deletes or writes anything, so whatever runs on it can only look.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_fs.h"

namespace vozudo::platform {

// Results follow HostFs's convention: a value >= 0 on success, -errno on failure.
class LookupHost {
 public:
  virtual int Stat(const std::string& path, HostStat& out) = 0;
  virtual int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) = 0;
  // A descriptor of the caller's own for reading the file open as `fd`, numbered above the standard
  // handles and closed in any program the process starts: the owner of `fd` may close it at any
  // time. It is a new open of that file, not a copy of `fd`'s: the locks the owner holds on its open
  // file (the run's claim on the database) never stay with it.
  virtual int Duplicate(int fd) = 0;
  virtual void Close(int fd) = 0;  // a descriptor that Duplicate gave
  // Up to `count` bytes of `fd` at `offset`, without moving its offset; fewer only at its end.
  virtual ssize_t ReadAt(int fd, void* buffer, size_t count, int64_t offset) = 0;
  // Whether the host can tell IsCached's answer at all; without it IsCached says false.
  virtual bool CanTellCached() = 0;
  // Whether resolving `path` would be served from the kernel's caches alone. Only a hint: a wrong
  // answer costs time, never a result.
  virtual bool IsCached(const std::string& path) = 0;
  // The block device that `path` lies on is rotational; false for a file system without a block
  // device (tmpfs, FUSE, network) and when it cannot tell.
  virtual bool OnRotationalDisk(const std::string& path) = 0;
  // Whether `path` lies on a file system that a server answers (FUSE, NFS, SMB and the like), where
  // a look-up can be held for good while others go on, and a held one holds every later look-up
  // in its directory; false for a local one, and when it cannot tell.
  virtual bool ServedByAServer(const std::string& path) = 0;
  // The CPUs this process may run on (its affinity mask, so taskset counts), at least 1.
  virtual int UsableCpus() = 0;
  // How many descriptors the process may hold at once (RLIMIT_NOFILE, its soft limit).
  virtual int64_t DescriptorLimit() = 0;

 protected:
  ~LookupHost() = default;  // never destroyed through this face: the host outlives its users
};

// The real host.
LookupHost& PosixLookup();

}  // namespace vozudo::platform
