// The dry run as a file system: it answers every call as the real one would for the user who
// runs the program, and changes nothing. A creation makes an empty file that exists only here, a
// deletion hides a file, a write is taken and dropped; each is first checked against the access
// the kernel would grant, so that a dry run stops where the real run would.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "dosfs/host_fs.h"

namespace vozudo::platform {

// The user whose real run the dry run foresees.
struct DryRunUser {
  uint32_t uid = 0;
  bool may_remove_any = false;  // removes others' entries of a sticky directory too (CAP_FOWNER)
};
// The process's effective user.
DryRunUser ProcessUser();

class DryRunHostFs final : public HostFsWrapper {
 public:
  explicit DryRunHostFs(HostFs& real, DryRunUser user = ProcessUser()) : HostFsWrapper(real), user_(user) {}
  DryRunHostFs(const DryRunHostFs&) = delete;
  DryRunHostFs& operator=(const DryRunHostFs&) = delete;
  ~DryRunHostFs() override;

  int OpenForReading(const std::string& path) override;
  int OpenForWriting(const std::string& path) override;
  int OpenForReadingAndWriting(const std::string& path) override;
  int CreateNew(const std::string& path) override;
  int OpenToMeasure(const std::string& path) override;
  int Fstat(int fd, HostStat& out) override;
  int Stat(const std::string& path, HostStat& out) override;
  int StatWithMount(const std::string& path, HostStat& out) override;
  ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) override;
  ssize_t Pwrite(int fd, const void* buffer, size_t count, int64_t offset) override;
  int Sync(int fd) override;
  int Close(int fd) override;
  int Unlink(const std::string& path) override;
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) override;
  int LockForWriting(int fd, int64_t offset, int64_t length) override;
  int CanLockForWriting(int fd, int64_t offset, int64_t length) override;
  int LockForReading(int fd, int64_t offset, int64_t length) override;
  int CanLockForReading(int fd, int64_t offset, int64_t length) override;
  int Unlock(int fd, int64_t offset, int64_t length) override;
  int ClaimForRun(int fd, RunClaim claim) override;
  int ShareModeDenies(int fd, RunClaim claim) override;
  int TakeReadLease(int fd) override;
  int LeaseBroken(int fd) override;

 private:
  struct OpenFile {
    bool writable = false;  // opened for writing: its writes are taken
    bool pretended = false;  // one of `created_`: a reserved descriptor, no file behind it
  };
  enum class Use : uint8_t { Reading, Writing, ReadingAndWriting, Measuring };

  int OpenExisting(const std::string& path, Use use);
  int Pretend(bool writable);
  bool Pretended(int fd) const;
  int StickyRefusal(const std::string& path, const HostStat& file);

  DryRunUser user_;
  std::set<std::string> created_;  // empty files that exist only in the dry run
  std::set<std::string> removed_;  // files of the host that the dry run deleted
  std::unordered_map<int, OpenFile> open_;
};

}  // namespace vozudo::platform
