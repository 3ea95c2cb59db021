// For fuzzing and tests: one read-only file held in memory at "/<name>", laid over another HostFs
// that answers for every other path, so the whole DOS file layer runs over bytes a test chose
// without touching them on disk.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/host_fs.h"

namespace vozudo::platform {

class MemoryHostFs final : public HostFsWrapper {
 public:
  // The file `name` lies in the root directory "/" and holds `data`. A read gives at most
  // `longest_read` bytes, as a pipe or a slow device may, so readers meet short reads.
  MemoryHostFs(HostFs& below, std::string name, std::string_view data, size_t longest_read);
  MemoryHostFs(const MemoryHostFs&) = delete;
  MemoryHostFs& operator=(const MemoryHostFs&) = delete;
  ~MemoryHostFs() override;

  int OpenForReading(const std::string& path) override;
  int OpenForWriting(const std::string& path) override;
  int OpenForReadingAndWriting(const std::string& path) override;
  int CreateNew(const std::string& path) override;
  int OpenToMeasure(const std::string& path) override;
  int Fstat(int fd, HostStat& out) override;
  int Reopen(int fd) override;
  int Stat(const std::string& path, HostStat& out) override;
  // The file held here tells no mount, so that it is opened as a file no look-up settles.
  int StatWithMount(const std::string& path, HostStat& out) override {
    return Ours(path) ? Stat(path, out) : HostFsWrapper::StatWithMount(path, out);
  }
  ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) override;
  ssize_t Pwrite(int fd, const void* buffer, size_t count, int64_t offset) override;
  int Sync(int fd) override;
  int Close(int fd) override;
  int Unlink(const std::string& path) override;
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) override;
  // What is held here is always in memory.
  bool IsCached(const std::string& path) override { return Ours(path) || HostFsWrapper::IsCached(path); }
  int CheckAccess(const std::string& path, int mode) override;
  int LockForWriting(int fd, int64_t offset, int64_t length) override;
  int CanLockForWriting(int fd, int64_t offset, int64_t length) override;
  int LockForReading(int fd, int64_t offset, int64_t length) override;
  int CanLockForReading(int fd, int64_t offset, int64_t length) override;
  int Unlock(int fd, int64_t offset, int64_t length) override;
  int ClaimForRun(int fd, RunClaim claim) override;
  int ShareModeDenies(int fd, RunClaim claim) override;
  int TakeReadLease(int fd) override;
  int LeaseBroken(int fd) override;

  bool IsOpen() const { return fd_ >= 0; }

 private:
  bool Ours(const std::string& path) const { return path == "/" || path == path_; }
  bool IsOurs(int fd) const { return fd >= 0 && fd == fd_; }

  std::string name_;
  std::string path_;  // "/" + name_
  std::string_view data_;
  size_t longest_read_;
  // A descriptor reserved from the kernel while the file is open, so never the host's; looked at
  // by the look-ups of any thread.
  std::atomic<int> fd_{-1};
};

}  // namespace vozudo::platform
