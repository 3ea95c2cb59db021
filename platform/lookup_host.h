// The host as the read-ahead meets it: the few reads it makes beside the walk, each safe from
// several threads at once. The face has no call that opens a file for reading or writing,
// creates, deletes or writes anything, so whatever runs on it can only look.
#pragma once

#include <sys/types.h>

#include <cerrno>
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
  // The CPUs this process may run on (its affinity mask, so taskset counts), at least 1.
  virtual int UsableCpus() = 0;
  // How many descriptors the process may hold at once (RLIMIT_NOFILE, its soft limit).
  virtual int64_t DescriptorLimit() = 0;

 protected:
  ~LookupHost() = default;  // never destroyed through this face: the host outlives its users
};

// The real host.
LookupHost& PosixLookup();

// The HostFs face of a LookupHost, for a NameResolver: its look-ups and listings go to the
// LookupHost, and every other call, which a resolver never makes, is refused with EPERM.
class LookupOnlyFs final : public HostFs {
 public:
  explicit LookupOnlyFs(LookupHost& host) : host_(host) {}

  int Stat(const std::string& path, HostStat& out) override { return host_.Stat(path, out); }
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) override {
    return host_.ListDirectory(path, out);
  }
  int OpenForReading(const std::string&) override { return -EPERM; }
  int OpenForWriting(const std::string&) override { return -EPERM; }
  int OpenForReadingAndWriting(const std::string&) override { return -EPERM; }
  int CreateNew(const std::string&) override { return -EPERM; }
  int OpenToMeasure(const std::string&) override { return -EPERM; }
  int Fstat(int, HostStat&) override { return -EPERM; }
  ssize_t Pread(int, void*, size_t, int64_t) override { return -EPERM; }
  ssize_t Pwrite(int, const void*, size_t, int64_t) override { return -EPERM; }
  int Sync(int) override { return -EPERM; }
  int Close(int) override { return -EPERM; }
  int Unlink(const std::string&) override { return -EPERM; }
  int CheckAccess(const std::string&, int) override { return -EPERM; }
  int LockForWriting(int, int64_t, int64_t) override { return -EPERM; }
  int CanLockForWriting(int, int64_t, int64_t) override { return -EPERM; }
  int Unlock(int, int64_t, int64_t) override { return -EPERM; }
  int ClaimForRun(int, RunClaim) override { return -EPERM; }
  int HeldOpenForWriting(const std::string&) override { return -EPERM; }

 private:
  LookupHost& host_;
};

}  // namespace vozudo::platform
