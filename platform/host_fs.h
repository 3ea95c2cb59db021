// The narrow seam over the host's file system: every POSIX file call the program makes goes
// through a HostFs, so tests can put a faulty file system under a run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vozudo::platform {

struct HostStat {
  bool regular = false;
  bool directory = false;
  bool writable_by_anyone = true;  // false when mode & 0222 == 0: the DOS read-only attribute
  int64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

struct HostDirEntry {
  std::string name;
  enum class Kind : uint8_t { Unknown, Regular, Directory, Other } kind = Kind::Unknown;
};

// Results follow the kernel's convention: a value >= 0 on success, -errno on failure.
class HostFs {
 public:
  virtual ~HostFs() = default;
  virtual int Open(const std::string& path, int flags, int mode) = 0;
  virtual int Fstat(int fd, HostStat& out) = 0;
  virtual int Stat(const std::string& path, HostStat& out) = 0;
  virtual ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) = 0;
  virtual ssize_t Pwrite(int fd, const void* buffer, size_t count, int64_t offset) = 0;
  // Forces the file's data to the medium (fdatasync).
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Unlink(const std::string& path) = 0;
  virtual int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) = 0;
  // Whether the effective user may access `path` with `mode` (R_OK, W_OK, X_OK), as the kernel
  // would judge an open of it: 0 or -errno.
  virtual int CheckAccess(const std::string& path, int mode) = 0;
};

// Forwards every call to another HostFs, so that a variant overrides only what it changes.
class HostFsWrapper : public HostFs {
 public:
  explicit HostFsWrapper(HostFs& target) : target_(target) {}

  int Open(const std::string& path, int flags, int mode) override { return target_.Open(path, flags, mode); }
  int Fstat(int fd, HostStat& out) override { return target_.Fstat(fd, out); }
  int Stat(const std::string& path, HostStat& out) override { return target_.Stat(path, out); }
  ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) override {
    return target_.Pread(fd, buffer, count, offset);
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, int64_t offset) override {
    return target_.Pwrite(fd, buffer, count, offset);
  }
  int Sync(int fd) override { return target_.Sync(fd); }
  int Close(int fd) override { return target_.Close(fd); }
  int Unlink(const std::string& path) override { return target_.Unlink(path); }
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) override {
    return target_.ListDirectory(path, out);
  }
  int CheckAccess(const std::string& path, int mode) override { return target_.CheckAccess(path, mode); }

  HostFs& Target() const { return target_; }

 private:
  HostFs& target_;
};

// The real file system of the host.
HostFs& PosixFs();

}  // namespace vozudo::platform
