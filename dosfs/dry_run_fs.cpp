// The dry run's file system: real answers, pretended changes.
#include "dosfs/dry_run_fs.h"

#include <linux/capability.h>
#include <unistd.h>

#include <cerrno>

#include "os/capabilities.h"

namespace vozudo::platform {

namespace {

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new entry or its removal needs write and search access to the directory.
constexpr int kDirectoryChange = W_OK | X_OK;

}  // namespace

DryRunUser ProcessUser() { return DryRunUser{static_cast<uint32_t>(::geteuid()), HasEffectiveCapability(CAP_FOWNER)}; }

DryRunHostFs::~DryRunHostFs() {
  for (const auto& [fd, file] : open_) {
    if (file.pretended) ReleaseDescriptor(fd);
  }
}

int DryRunHostFs::Pretend(bool writable) {
  int fd = ReserveDescriptor();
  if (fd >= 0) open_[fd] = OpenFile{writable, true};
  return fd;
}

bool DryRunHostFs::Pretended(int fd) const {
  auto it = open_.find(fd);
  return it != open_.end() && it->second.pretended;
}

int DryRunHostFs::CreateNew(const std::string& path) {
  HostStat st;
  if (created_.count(path) != 0 || (removed_.count(path) == 0 && HostFsWrapper::Stat(path, st) == 0)) {
    return -EEXIST;
  }
  if (int result = CheckAccess(HostDirectoryOf(path), kDirectoryChange); result < 0) return result;
  int fd = Pretend(true);
  if (fd < 0) return fd;
  removed_.erase(path);
  created_.insert(path);
  return fd;
}

int DryRunHostFs::OpenExisting(const std::string& path, Use use) {
  bool writable = use == Use::Writing || use == Use::ReadingAndWriting;
  if (created_.count(path) != 0) return Pretend(writable);
  if (removed_.count(path) != 0) return -ENOENT;
  if (writable) {
    int mode = use == Use::ReadingAndWriting ? R_OK | W_OK : W_OK;
    if (int result = CheckAccess(path, mode); result < 0) return result;
  }
  // The host's file, for reading only whatever was asked for; a file that may be written but not
  // read is still there to be measured.
  int fd = use == Use::Writing || use == Use::Measuring ? HostFsWrapper::OpenToMeasure(path)
                                                        : HostFsWrapper::OpenForReading(path);
  if (fd < 0) return fd;
  open_[fd] = OpenFile{writable, false};
  return fd;
}

int DryRunHostFs::OpenForReading(const std::string& path) { return OpenExisting(path, Use::Reading); }
int DryRunHostFs::OpenForWriting(const std::string& path) { return OpenExisting(path, Use::Writing); }
int DryRunHostFs::OpenForReadingAndWriting(const std::string& path) {
  return OpenExisting(path, Use::ReadingAndWriting);
}
int DryRunHostFs::OpenToMeasure(const std::string& path) { return OpenExisting(path, Use::Measuring); }

int DryRunHostFs::Fstat(int fd, HostStat& out) {
  auto it = open_.find(fd);
  if (it == open_.end() || !it->second.pretended) return HostFsWrapper::Fstat(fd, out);
  out = HostStat{};
  out.regular = true;
  out.inode = static_cast<uint64_t>(fd);  // unlike any file of the host's
  return 0;
}

// A file that exists only in the dry run, or that it deleted, is answered as Stat does, and so
// tells no mount: the probe opens it as it opens any file a look-up cannot settle.
int DryRunHostFs::StatWithMount(const std::string& path, HostStat& out) {
  if (created_.count(path) != 0 || removed_.count(path) != 0) return Stat(path, out);
  return HostFsWrapper::StatWithMount(path, out);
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
  if (!pretended) return HostFsWrapper::Close(fd);
  ReleaseDescriptor(fd);
  return 0;
}

int DryRunHostFs::Unlink(const std::string& path) {
  HostStat st;
  if (removed_.count(path) != 0) return -ENOENT;
  bool ours = created_.count(path) != 0;  // made by this user, so never another's in a sticky directory
  if (!ours) {
    if (int result = HostFsWrapper::Stat(path, st); result < 0) return result;
  }
  if (int result = CheckAccess(HostDirectoryOf(path), kDirectoryChange); result < 0) return result;
  if (!ours) {
    if (int result = StickyRefusal(path, st); result < 0) return result;
  }
  if (created_.erase(path) == 0) removed_.insert(path);
  return 0;
}

// In a sticky directory only the file's owner, the directory's, or a user who may remove any
// entry removes a file; the kernel refuses the others with EPERM.
int DryRunHostFs::StickyRefusal(const std::string& path, const HostStat& file) {
  if (user_.may_remove_any || file.owner == user_.uid) return 0;
  HostStat directory;
  if (int result = HostFsWrapper::Stat(HostDirectoryOf(path), directory); result < 0) return result;
  if (!directory.sticky || directory.owner == user_.uid) return 0;
  return -EPERM;
}

int DryRunHostFs::ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) {
  int result = HostFsWrapper::ListDirectory(path, out);
  if (result < 0) return result;
  const std::string prefix = HostNamePrefix(path);
  std::erase_if(out, [&](const HostDirEntry& entry) { return removed_.count(prefix + entry.name) != 0; });
  for (const std::string& made : created_) {
    if (HostDirectoryOf(made) == path) out.push_back(HostDirEntry{NameOf(made), HostDirEntry::Kind::Regular});
  }
  return 0;
}

// A file the dry run holds "for writing" is the host's, open for reading only: the real run's
// write lock is only asked about, never taken, so that the dry run waits for and stops at the
// same locks and leaves every other holder free.
int DryRunHostFs::LockForWriting(int fd, int64_t offset, int64_t length) {
  auto it = open_.find(fd);
  if (it == open_.end()) return HostFsWrapper::LockForWriting(fd, offset, length);
  if (it->second.pretended) return 0;
  if (it->second.writable) return HostFsWrapper::CanLockForWriting(fd, offset, length);
  return HostFsWrapper::LockForWriting(fd, offset, length);  // refused as the real run's read-only file is
}

int DryRunHostFs::CanLockForWriting(int fd, int64_t offset, int64_t length) {
  auto it = open_.find(fd);
  if (it != open_.end() && it->second.pretended) return 0;
  return HostFsWrapper::CanLockForWriting(fd, offset, length);
}

// A read lock is asked about as a write lock is, so that the dry run stands in no node's way.
int DryRunHostFs::LockForReading(int fd, int64_t offset, int64_t length) {
  if (Pretended(fd)) return 0;
  return HostFsWrapper::CanLockForReading(fd, offset, length);
}

int DryRunHostFs::CanLockForReading(int fd, int64_t offset, int64_t length) {
  if (Pretended(fd)) return 0;
  return HostFsWrapper::CanLockForReading(fd, offset, length);
}

int DryRunHostFs::Unlock(int fd, int64_t offset, int64_t length) {
  auto it = open_.find(fd);
  if (it != open_.end() && (it->second.pretended || it->second.writable)) return 0;  // nothing was taken
  return HostFsWrapper::Unlock(fd, offset, length);
}

// The dry run only reads the board, so it holds the database as a reader, whatever the run asks:
// it meets every run that may change the board, and none that only reads.
int DryRunHostFs::ClaimForRun(int fd, RunClaim /*claim*/) {
  auto it = open_.find(fd);
  if (it != open_.end() && it->second.pretended) return 0;
  return HostFsWrapper::ClaimForRun(fd, RunClaim::Reading);
}

// A share mode that denies writers denies nothing to a run that only reads.
int DryRunHostFs::ShareModeDenies(int fd, RunClaim /*claim*/) {
  if (Pretended(fd)) return 0;
  return HostFsWrapper::ShareModeDenies(fd, RunClaim::Reading);
}

// A file that exists only in the dry run has no other holder; every other is the host's, open
// for reading only, and leased as the real run would lease it.
int DryRunHostFs::TakeReadLease(int fd) { return Pretended(fd) ? 0 : HostFsWrapper::TakeReadLease(fd); }
int DryRunHostFs::LeaseBroken(int fd) { return Pretended(fd) ? 0 : HostFsWrapper::LeaseBroken(fd); }

}  // namespace vozudo::platform
