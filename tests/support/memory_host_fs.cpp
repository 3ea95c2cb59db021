// One file in memory over another file system.
#include "tests/support/memory_host_fs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vozudo::platform {

// Answers file calls for the root directory and one read-only file from a byte view, and hands
// calls on other paths and descriptors to the wrapped file system. Path calls are sorted by
// `Ours`, an exact text match, and descriptor calls by `IsOurs`, which compares with `fd_`.
// Opening sets `fd_`, `Pread` copies from the view, and `Close` clears it again. The bytes are not
// copied, so the caller must keep them alive as long as this object is used.
MemoryHostFs::MemoryHostFs(HostFs& below, std::string name, std::string_view data, size_t longest_read)
    : HostFsWrapper(below),
      name_(std::move(name)),
      path_("/" + name_),
      data_(data),
      longest_read_(std::max<size_t>(longest_read, 1)) {}

// Gives back the reserved number if a test ends without closing the file.
MemoryHostFs::~MemoryHostFs() {
  if (fd_ >= 0) ReleaseDescriptor(fd_);
}

int MemoryHostFs::OpenForReading(const std::string& path) {
  if (!Ours(path)) return HostFsWrapper::OpenForReading(path);
  if (path == "/") return -EISDIR;
  if (fd_ >= 0) return -EMFILE;  // one descriptor is all a reader of one file needs
  int fd = ReserveDescriptor();
  if (fd >= 0) fd_ = fd;
  return fd;
}

// Takes the same single descriptor as a read, so it fails with EMFILE while the file is open and
// needs a `Close` too.
int MemoryHostFs::OpenToMeasure(const std::string& path) {
  if (!Ours(path)) return HostFsWrapper::OpenToMeasure(path);
  return OpenForReading(path);
}

int MemoryHostFs::OpenForWriting(const std::string& path) {
  if (!Ours(path)) return HostFsWrapper::OpenForWriting(path);
  return path == "/" ? -EISDIR : -EACCES;
}

int MemoryHostFs::OpenForReadingAndWriting(const std::string& path) {
  if (!Ours(path)) return HostFsWrapper::OpenForReadingAndWriting(path);
  return path == "/" ? -EISDIR : -EACCES;
}

int MemoryHostFs::CreateNew(const std::string& path) {
  if (!Ours(path)) return HostFsWrapper::CreateNew(path);
  return -EROFS;
}

// Goes through `Stat` so that path and descriptor report the same size and inode.
int MemoryHostFs::Fstat(int fd, HostStat& out) {
  if (!IsOurs(fd)) return HostFsWrapper::Fstat(fd, out);
  return Stat(path_, out);
}

int MemoryHostFs::Reopen(int fd) {
  if (!IsOurs(fd)) return HostFsWrapper::Reopen(fd);
  return -EMFILE;  // the one file has one descriptor at a time
}

int MemoryHostFs::Stat(const std::string& path, HostStat& out) {
  if (!Ours(path)) return HostFsWrapper::Stat(path, out);
  out = HostStat{};
  out.writable_by_anyone = false;
  if (path == "/") {
    out.directory = true;
    out.inode = 1;
    return 0;
  }
  out.regular = true;
  out.size = static_cast<int64_t>(data_.size());
  // Differs from the root's 1, so a caller comparing inodes can tell the file from its directory.
  out.inode = 2;
  return 0;
}

ssize_t MemoryHostFs::Pread(int fd, void* buffer, size_t count, int64_t offset) {
  if (!IsOurs(fd)) return HostFsWrapper::Pread(fd, buffer, count, offset);
  // Must come before the cast below, which would turn a negative offset into a huge one and report
  // end of file.
  if (offset < 0) return -EINVAL;
  if (static_cast<uint64_t>(offset) >= data_.size()) return 0;
  // The check above keeps this subtraction from wrapping. With 10 bytes of data, a longest read of
  // 4, a count of 8 and offset 7, the smallest of 8, 4 and 3 gives 3 bytes; offset 10 has already
  // returned 0.
  size_t n = std::min({count, longest_read_, data_.size() - static_cast<size_t>(offset)});
  std::memcpy(buffer, data_.data() + offset, n);
  return static_cast<ssize_t>(n);
}

// The one file is only ever open for reading, and the kernel refuses a write to such a descriptor.
ssize_t MemoryHostFs::Pwrite(int fd, const void* buffer, size_t count, int64_t offset) {
  if (!IsOurs(fd)) return HostFsWrapper::Pwrite(fd, buffer, count, offset);
  return -EBADF;
}

int MemoryHostFs::Sync(int fd) {
  if (!IsOurs(fd)) return HostFsWrapper::Sync(fd);
  return 0;
}

int MemoryHostFs::Close(int fd) {
  if (!IsOurs(fd)) return HostFsWrapper::Close(fd);
  // The exchange clears `fd_` before the number is released; otherwise a host file given the same
  // number could be taken for this one.
  ReleaseDescriptor(fd_.exchange(-1));
  return 0;
}

int MemoryHostFs::Unlink(const std::string& path) {
  if (!Ours(path)) return HostFsWrapper::Unlink(path);
  return -EROFS;
}

// The listing of "/" replaces whatever `out` held and shows just this file, hiding the root
// entries of the file system below.
int MemoryHostFs::ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) {
  if (path == path_) return -ENOTDIR;
  if (path != "/") return HostFsWrapper::ListDirectory(path, out);
  out.clear();
  out.push_back(HostDirEntry{name_, HostDirEntry::Kind::Regular});
  return 0;
}

int MemoryHostFs::CheckAccess(const std::string& path, int mode) {
  if (!Ours(path)) return HostFsWrapper::CheckAccess(path, mode);
  // Only the write bit matters: R_OK | W_OK is refused, R_OK alone passes, for the root as for the
  // file.
  return (mode & W_OK) != 0 ? -EROFS : 0;
}

// The file is read-only and nobody else holds it: no lock of another's is ever met.
int MemoryHostFs::LockForWriting(int fd, int64_t offset, int64_t length) {
  if (!IsOurs(fd)) return HostFsWrapper::LockForWriting(fd, offset, length);
  return -EBADF;  // as for a file open for reading only
}

// Unlike `LockForWriting`, this only asks about a lock and takes none, so the read-only descriptor
// is no obstacle.
int MemoryHostFs::CanLockForWriting(int fd, int64_t offset, int64_t length) {
  if (!IsOurs(fd)) return HostFsWrapper::CanLockForWriting(fd, offset, length);
  return 0;
}

int MemoryHostFs::Unlock(int fd, int64_t offset, int64_t length) {
  if (!IsOurs(fd)) return HostFsWrapper::Unlock(fd, offset, length);
  return 0;
}

int MemoryHostFs::ClaimForRun(int fd, RunClaim claim) {
  if (!IsOurs(fd)) return HostFsWrapper::ClaimForRun(fd, claim);
  return 0;
}

int MemoryHostFs::LockForReading(int fd, int64_t offset, int64_t length) {
  if (!IsOurs(fd)) return HostFsWrapper::LockForReading(fd, offset, length);
  return 0;
}

int MemoryHostFs::CanLockForReading(int fd, int64_t offset, int64_t length) {
  if (!IsOurs(fd)) return HostFsWrapper::CanLockForReading(fd, offset, length);
  return 0;
}

int MemoryHostFs::ShareModeDenies(int fd, RunClaim claim) {
  if (!IsOurs(fd)) return HostFsWrapper::ShareModeDenies(fd, claim);
  return 0;
}

int MemoryHostFs::TakeReadLease(int fd) {
  if (!IsOurs(fd)) return HostFsWrapper::TakeReadLease(fd);
  return 0;
}

// Zero means the lease still stands; nothing can open the file for writing and break it.
int MemoryHostFs::LeaseBroken(int fd) {
  if (!IsOurs(fd)) return HostFsWrapper::LeaseBroken(fd);
  return 0;
}

}  // namespace vozudo::platform
