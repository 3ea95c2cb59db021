// One file in memory over another file system.
#include "tests/support/memory_host_fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vozudo::platform {

MemoryHostFs::MemoryHostFs(HostFs& below, std::string name, std::string_view data, size_t longest_read)
    : HostFsWrapper(below),
      name_(std::move(name)),
      path_("/" + name_),
      data_(data),
      longest_read_(std::max<size_t>(longest_read, 1)) {}

int MemoryHostFs::Open(const std::string& path, int flags, int mode) {
  if (!Ours(path)) return HostFsWrapper::Open(path, flags, mode);
  if ((flags & O_CREAT) != 0) return -EROFS;
  if (path == "/") return -EISDIR;
  if ((flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  if (open_) return -EMFILE;  // one descriptor is all a reader of one file needs
  open_ = true;
  return kDescriptor;
}

int MemoryHostFs::Fstat(int fd, HostStat& out) {
  if (fd != kDescriptor) return HostFsWrapper::Fstat(fd, out);
  if (!open_) return -EBADF;
  return Stat(path_, out);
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
  out.inode = 2;
  return 0;
}

ssize_t MemoryHostFs::Pread(int fd, void* buffer, size_t count, int64_t offset) {
  if (fd != kDescriptor) return HostFsWrapper::Pread(fd, buffer, count, offset);
  if (!open_) return -EBADF;
  if (offset < 0) return -EINVAL;
  if (static_cast<uint64_t>(offset) >= data_.size()) return 0;
  size_t n = std::min({count, longest_read_, data_.size() - static_cast<size_t>(offset)});
  std::memcpy(buffer, data_.data() + offset, n);
  return static_cast<ssize_t>(n);
}

// The one file is only ever open for reading, and the kernel refuses a write to such a descriptor.
ssize_t MemoryHostFs::Pwrite(int fd, const void* buffer, size_t count, int64_t offset) {
  if (fd != kDescriptor) return HostFsWrapper::Pwrite(fd, buffer, count, offset);
  return -EBADF;
}

int MemoryHostFs::Sync(int fd) {
  if (fd != kDescriptor) return HostFsWrapper::Sync(fd);
  return open_ ? 0 : -EBADF;
}

int MemoryHostFs::Close(int fd) {
  if (fd != kDescriptor) return HostFsWrapper::Close(fd);
  if (!open_) return -EBADF;
  open_ = false;
  return 0;
}

int MemoryHostFs::Unlink(const std::string& path) {
  if (!Ours(path)) return HostFsWrapper::Unlink(path);
  return -EROFS;
}

int MemoryHostFs::ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) {
  if (path == path_) return -ENOTDIR;
  if (path != "/") return HostFsWrapper::ListDirectory(path, out);
  out.clear();
  out.push_back(HostDirEntry{name_, HostDirEntry::Kind::Regular});
  return 0;
}

int MemoryHostFs::CheckAccess(const std::string& path, int mode) {
  if (!Ours(path)) return HostFsWrapper::CheckAccess(path, mode);
  return (mode & W_OK) != 0 ? -EROFS : 0;
}

}  // namespace vozudo::platform
