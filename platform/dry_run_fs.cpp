// The dry run's file system: real answers, pretended changes.
#include "platform/dry_run_fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vozudo::platform {

namespace {

// The directory that holds `path`, written as the program writes directory paths.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new entry or its removal needs write and search access to the directory.
constexpr int kDirectoryChange = W_OK | X_OK;

}  // namespace

int DryRunHostFs::Create(const std::string& path) {
  HostStat st;
  if (created_.count(path) != 0 || (removed_.count(path) == 0 && HostFsWrapper::Stat(path, st) == 0)) {
    return -EEXIST;
  }
  if (int result = CheckAccess(DirectoryOf(path), kDirectoryChange); result < 0) return result;
  removed_.erase(path);
  created_.insert(path);
  int fd = next_pretended_++;
  open_[fd] = OpenFile{true, true};
  return fd;
}

int DryRunHostFs::OpenExisting(const std::string& path, int flags) {
  int wanted = flags & O_ACCMODE;
  if (created_.count(path) != 0) {
    int fd = next_pretended_++;
    open_[fd] = OpenFile{wanted != O_RDONLY, true};
    return fd;
  }
  if (removed_.count(path) != 0) return -ENOENT;
  if (wanted != O_RDONLY) {
    int mode = wanted == O_RDWR ? R_OK | W_OK : W_OK;
    if (int result = CheckAccess(path, mode); result < 0) return result;
  }
  // The host's file, for reading only whatever was asked for; a file that may be written but not
  // read is still there to be measured.
  int fd = HostFsWrapper::Open(path, (flags & ~O_ACCMODE) | O_RDONLY, 0);
  if (fd == -EACCES && wanted == O_WRONLY) fd = HostFsWrapper::Open(path, O_PATH | O_CLOEXEC, 0);
  if (fd < 0) return fd;
  open_[fd] = OpenFile{wanted != O_RDONLY, false};
  return fd;
}

int DryRunHostFs::Open(const std::string& path, int flags, int /*mode*/) {
  if ((flags & O_CREAT) != 0) {
    if ((flags & O_EXCL) != 0) return Create(path);
    int fd = OpenExisting(path, flags & ~O_CREAT);
    return fd == -ENOENT ? Create(path) : fd;
  }
  return OpenExisting(path, flags);
}

int DryRunHostFs::Fstat(int fd, HostStat& out) {
  auto it = open_.find(fd);
  if (it == open_.end() || !it->second.pretended) return HostFsWrapper::Fstat(fd, out);
  out = HostStat{};
  out.regular = true;
  out.inode = static_cast<uint64_t>(fd);  // unlike any file of the host's
  return 0;
}

int DryRunHostFs::Stat(const std::string& path, HostStat& out) {
  if (created_.count(path) != 0) {
    out = HostStat{};
    out.regular = true;
    return 0;
  }
  if (removed_.count(path) != 0) return -ENOENT;
  return HostFsWrapper::Stat(path, out);
}

ssize_t DryRunHostFs::Pread(int fd, void* buffer, size_t count, int64_t offset) {
  auto it = open_.find(fd);
  if (it != open_.end() && it->second.pretended) return 0;
  return HostFsWrapper::Pread(fd, buffer, count, offset);
}

// Never reaches the host: a write the real run could make is taken whole.
ssize_t DryRunHostFs::Pwrite(int fd, const void* /*buffer*/, size_t count, int64_t /*offset*/) {
  auto it = open_.find(fd);
  if (it == open_.end() || !it->second.writable) return -EBADF;
  return static_cast<ssize_t>(count);
}

int DryRunHostFs::Sync(int fd) { return open_.count(fd) != 0 ? 0 : -EBADF; }

int DryRunHostFs::Close(int fd) {
  auto it = open_.find(fd);
  if (it == open_.end()) return HostFsWrapper::Close(fd);
  bool pretended = it->second.pretended;
  open_.erase(it);
  return pretended ? 0 : HostFsWrapper::Close(fd);
}

int DryRunHostFs::Unlink(const std::string& path) {
  HostStat st;
  if (removed_.count(path) != 0) return -ENOENT;
  if (created_.count(path) == 0) {
    if (int result = HostFsWrapper::Stat(path, st); result < 0) return result;
  }
  if (int result = CheckAccess(DirectoryOf(path), kDirectoryChange); result < 0) return result;
  if (created_.erase(path) == 0) removed_.insert(path);
  return 0;
}

int DryRunHostFs::ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) {
  int result = HostFsWrapper::ListDirectory(path, out);
  if (result < 0) return result;
  std::erase_if(out, [&](const HostDirEntry& entry) {
    std::string full = path == "." ? entry.name : (path == "/" ? std::string("/") : path + "/") + entry.name;
    return removed_.count(full) != 0;
  });
  for (const std::string& made : created_) {
    if (DirectoryOf(made) == path) out.push_back(HostDirEntry{NameOf(made), HostDirEntry::Kind::Regular});
  }
  return 0;
}

}  // namespace vozudo::platform
