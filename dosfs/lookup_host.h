// The host as the read-ahead meets it: the file system's read-only look-ups (the same face the
// walk's resolver looks through), its own open of the database, and the few facts that size its
// work. The face has no call that opens a file for writing, creates, deletes or writes anything,
// so whatever runs on it can only look.
#pragma once

#include <cstdint>
#include <string>

#include "dosfs/host_fs.h"
#include "dosfs/host_lookups.h"

namespace vozudo::platform {

class LookupHost : public HostLookups {
 public:
  // A descriptor of the caller's own for reading the file open as `fd` (HostFs::Reopen): the
  // owner of `fd` may close it at any time, and the locks it holds on its open file (the run's
  // claim on the database) never stay with this one.
  virtual int Duplicate(int fd) = 0;
  virtual void Close(int fd) = 0;  // a descriptor that Duplicate gave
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

// The read-ahead's face over a file system: its look-ups and opens are that file system's (the
// real one, or a test's in-memory or fault-injecting one), the machine's facts the host's.
class FileSystemLookups final : public LookupHost {
 public:
  explicit FileSystemLookups(HostFs& fs) : fs_(fs) {}

  int Stat(const std::string& path, HostStat& out) override { return fs_.Stat(path, out); }
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) override {
    return fs_.ListDirectory(path, out);
  }
  ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) override {
    return fs_.Pread(fd, buffer, count, offset);
  }
  bool CanTellCached() override { return fs_.CanTellCached(); }
  bool IsCached(const std::string& path) override { return fs_.IsCached(path); }
  int64_t NowNs() override { return fs_.NowNs(); }
  int Duplicate(int fd) override { return fs_.Reopen(fd); }
  void Close(int fd) override { fs_.Close(fd); }
  bool OnRotationalDisk(const std::string& path) override;
  bool ServedByAServer(const std::string& path) override;
  int UsableCpus() override;
  int64_t DescriptorLimit() override;

 private:
  HostFs& fs_;
};

// Over the real host's file system.
LookupHost& PosixLookup();

}  // namespace vozudo::platform
