// The in-memory file system of the fuzz targets.
#include "fuzz/memory_host_fs.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vozudo::fuzz {

MemoryHostFs::MemoryHostFs(std::string name, std::string_view data, size_t longest_read)
    : name_(std::move(name)), path_("/" + name_), data_(data), longest_read_(std::max<size_t>(longest_read, 1)) {}

int MemoryHostFs::Open(const std::string& path, int flags, int /*mode*/) {
  if ((flags & O_CREAT) != 0) return -EROFS;
  if (path == "/") return -EISDIR;
  if (path != path_) return -ENOENT;
  if ((flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  if (open_) return -EMFILE;  // one descriptor is all a reader of one file needs
  open_ = true;
  return kDescriptor;
}

int MemoryHostFs::Fstat(int fd, platform::HostStat& out) {
  if (fd != kDescriptor || !open_) return -EBADF;
  return Stat(path_, out);
}

int MemoryHostFs::Stat(const std::string& path, platform::HostStat& out) {
  out = platform::HostStat{};
  out.writable_by_anyone = false;
  if (path == "/") {
    out.directory = true;
    out.inode = 1;
    return 0;
  }
  if (path != path_) return -ENOENT;
  out.regular = true;
  out.size = static_cast<int64_t>(data_.size());
  out.inode = 2;
  return 0;
}

ssize_t MemoryHostFs::Pread(int fd, void* buffer, size_t count, int64_t offset) {
  if (fd != kDescriptor || !open_) return -EBADF;
  if (offset < 0) return -EINVAL;
  if (static_cast<uint64_t>(offset) >= data_.size()) return 0;
  size_t n = std::min({count, longest_read_, data_.size() - static_cast<size_t>(offset)});
  std::memcpy(buffer, data_.data() + offset, n);
  return static_cast<ssize_t>(n);
}

// The one file is only ever open for reading, and the kernel refuses a write to such a descriptor.
ssize_t MemoryHostFs::Pwrite(int /*fd*/, const void* /*buffer*/, size_t /*count*/, int64_t /*offset*/) {
  return -EBADF;
}

int MemoryHostFs::Close(int fd) {
  if (fd != kDescriptor || !open_) return -EBADF;
  open_ = false;
  return 0;
}

int MemoryHostFs::Unlink(const std::string& /*path*/) { return -EROFS; }

int MemoryHostFs::ListDirectory(const std::string& path, std::vector<platform::HostDirEntry>& out) {
  out.clear();
  if (path != "/") return path == path_ ? -ENOTDIR : -ENOENT;
  out.push_back(platform::HostDirEntry{name_, platform::HostDirEntry::Kind::Regular});
  return 0;
}

}  // namespace vozudo::fuzz
