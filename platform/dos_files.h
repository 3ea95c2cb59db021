// DOS file operations on the host: names resolved through the drives and case-insensitively,
// host failures turned into DOS error numbers. Every call gives 0 or a DOS error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"
#include "platform/host_fs.h"

namespace vozudo::platform {

enum class Access : uint8_t { ReadWrite, WriteOnly, ReadOnly };

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct DosFile {
  int fd = -1;
  Access access = Access::ReadWrite;
  int64_t length = 0;  // taken once, when the file was opened
  FileIdentity identity;
  bool IsOpen() const { return fd >= 0; }
};

class NameResolver;

class DosFileSystem {
 public:
  DosFileSystem(HostFs& host, DriveTable drives);
  ~DosFileSystem();
  DosFileSystem(const DosFileSystem&) = delete;
  DosFileSystem& operator=(const DosFileSystem&) = delete;

  // A text file for reading only (the configuration file). Errors: 52, 64, 68, 76, 70, 75, 53.
  int OpenForReading(std::string_view name, DosFile& out);
  // Random access with the fall-backs: read-write, created empty when missing, then write-only,
  // then read-only. Errors: 52, 64, 68, 76, 70, 75, 67.
  int OpenRandom(std::string_view name, DosFile& out);
  // Read-write only, created empty when missing (the log). Errors: 52, 64, 68, 76, 70, 75, 67.
  int OpenReadWrite(std::string_view name, DosFile& out);

  // Reads up to `count` bytes; `got` may be short at the end of the file. Errors: 70, 75.
  int ReadAt(const DosFile& file, int64_t offset, void* buffer, size_t count, size_t& got);
  // Writes all `count` bytes or fails: 61 when fewer were stored, else 70, 75.
  int WriteAt(const DosFile& file, int64_t offset, const void* buffer, size_t count);
  // Closes the file whatever happens; gives 70 or 75 for a refused close.
  int Close(DosFile& file);
  // Deletes the normal file of that name. Errors: 52, 64, 68, 76, 53, 55 (one of `held_open`), 75.
  int Delete(std::string_view name, const std::vector<FileIdentity>& held_open);

  const DriveTable& Drives() const { return drives_; }

  // A dry run changes nothing on disk and gives every answer a real run would: a missing file
  // opens as an empty one without being created, writes to a file open for writing and deletions
  // of deletable files succeed without touching it.
  void SetDryRun(bool dry_run) { dry_run_ = dry_run; }
  bool DryRun() const { return dry_run_; }

 private:
  HostFs& host_;
  bool dry_run_ = false;
  DriveTable drives_;
  std::unique_ptr<NameResolver> resolver_;
};

}  // namespace vozudo::platform
