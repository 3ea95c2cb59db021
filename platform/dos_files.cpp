// DOS file operations on the host: open with the fall-backs, positioned read and write, close,
// delete, each failure turned into a DOS error number.
#include "platform/dos_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_errors.h"
#include "platform/dos_name.h"
#include "platform/host_errors.h"
#include "platform/name_resolver.h"

namespace vozudo::platform {

namespace {

// Never wait on a FIFO or a device, never take a terminal, never leak into a child.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int kCreateMode = 0666;  // less the umask
// Enough for a name the host keeps renaming under us; each round follows a fresh look.
constexpr int kOpenRounds = 5;

enum class OpenMode : uint8_t { Reading, Random, ReadWrite };

int AccessFlags(Access access) {
  switch (access) {
    case Access::ReadWrite: return O_RDWR;
    case Access::WriteOnly: return O_WRONLY;
    case Access::ReadOnly: return O_RDONLY;
  }
  return O_RDONLY;
}

bool IsNoFile(HostDirEntry::Kind kind) {
  return kind == HostDirEntry::Kind::Directory || kind == HostDirEntry::Kind::Other;
}

struct OpenOutcome {
  int fd = -1;
  int error = 0;            // errno of the refusal when fd < 0
  bool not_a_file = false;  // a directory, device, FIFO or socket: closed again at once
  HostStat stat;
};

// One open. A file without any write permission bit is refused for writing whoever runs the
// program, root included: that is the DOS read-only attribute.
OpenOutcome OpenOnce(HostFs& host, const std::string& path, Access access) {
  OpenOutcome outcome;
  int fd = host.Open(path, AccessFlags(access) | kOpenFlags, 0);
  if (fd < 0) {
    outcome.error = -fd;
    if (outcome.error == EISDIR) {
      outcome.not_a_file = true;
    } else if (outcome.error == ENXIO || outcome.error == ENODEV) {
      HostStat st;  // a socket, or a FIFO nobody reads: not a file rather than a device fault
      outcome.not_a_file = host.Stat(path, st) == 0 && !st.regular;
    }
    return outcome;
  }
  if (int result = host.Fstat(fd, outcome.stat); result < 0) {
    host.Close(fd);
    outcome.error = -result;
    return outcome;
  }
  if (!outcome.stat.regular) {
    host.Close(fd);
    outcome.not_a_file = true;
    return outcome;
  }
  if (access != Access::ReadOnly && !outcome.stat.writable_by_anyone) {
    host.Close(fd);
    outcome.error = EACCES;
    return outcome;
  }
  outcome.fd = fd;
  return outcome;
}

// Read-write, then write-only, then read-only, going on only while access is refused.
OpenOutcome OpenWithFallbacks(HostFs& host, const std::string& path, Access& used) {
  OpenOutcome outcome;
  for (Access access : {Access::ReadWrite, Access::WriteOnly, Access::ReadOnly}) {
    outcome = OpenOnce(host, path, access);
    used = access;
    if (outcome.fd >= 0 || outcome.not_a_file) return outcome;
    if (!IsAccessRefusal(outcome.error) && !IsSharingViolation(outcome.error)) return outcome;
  }
  return outcome;
}

// After the host said a name is missing: its directory is read again, and when the directory
// itself has gone, the whole name is looked up once more from its drive's root.
int Reconsider(NameResolver& resolver, const DosPath& name, NameResolver::Target& target, bool& relocated) {
  int error = resolver.Refresh(target);
  if (error != dos_error::kPathNotFound || relocated) return error;
  relocated = true;
  return resolver.Locate(name, target);
}

void Fill(const OpenOutcome& outcome, Access access, DosFile& out) {
  out.fd = outcome.fd;
  out.access = access;
  out.length = outcome.stat.size;
  out.identity = FileIdentity{outcome.stat.device, outcome.stat.inode};
}

int Open(HostFs& host, NameResolver& resolver, const DriveTable& drives, std::string_view name, OpenMode mode,
         bool dry_run, DosFile& out) {
  out = DosFile{};
  NameResolver::Workspace& work = resolver.Work();
  DosPath& dos = work.name;
  NameResolver::Target& target = work.target;
  if (int error = MakeAbsolute(name, drives, dos); error != 0) return error;
  if (int error = resolver.Locate(dos, target); error != 0) return error;
  const HostOperation failure = mode == OpenMode::Reading ? HostOperation::OpenForReading : HostOperation::OpenExisting;
  bool relocated = false;
  for (int round = 0; round < kOpenRounds; ++round) {
    if (target.state == NameResolver::Target::State::Missing) {
      if (mode == OpenMode::Reading) return dos_error::kFileNotFound;
      if (dry_run) return 0;  // the empty file a real run would create: no descriptor, length 0
      int fd = resolver.Create(target, O_RDWR | kOpenFlags, kCreateMode);
      if (fd == -EEXIST) continue;  // made by someone else meanwhile: open it as it is
      if (fd < 0) return DosErrorFor(HostOperation::Create, -fd);
      OpenOutcome created;
      created.fd = fd;
      if (int result = host.Fstat(fd, created.stat); result < 0) {
        host.Close(fd);
        return DosErrorFor(HostOperation::Lookup, -result);
      }
      Fill(created, Access::ReadWrite, out);
      return 0;
    }
    if (IsNoFile(target.kind)) return dos_error::kPathFileAccessError;
    Access used = Access::ReadOnly;
    OpenOutcome outcome;
    switch (mode) {
      case OpenMode::Reading: outcome = OpenOnce(host, target.HostPath(), used = Access::ReadOnly); break;
      case OpenMode::ReadWrite: outcome = OpenOnce(host, target.HostPath(), used = Access::ReadWrite); break;
      case OpenMode::Random: outcome = OpenWithFallbacks(host, target.HostPath(), used); break;
    }
    if (outcome.fd >= 0) {
      Fill(outcome, used, out);
      return 0;
    }
    if (outcome.not_a_file) return dos_error::kPathFileAccessError;
    if (outcome.error != ENOENT) return DosErrorFor(failure, outcome.error);
    if (int error = Reconsider(resolver, dos, target, relocated); error != 0) return error;
  }
  return dos_error::kPathFileAccessError;
}

}  // namespace

DosFileSystem::DosFileSystem(HostFs& host, DriveTable drives)
    : host_(host), drives_(std::move(drives)), resolver_(std::make_unique<NameResolver>(host_, drives_)) {}

DosFileSystem::~DosFileSystem() = default;

int DosFileSystem::OpenForReading(std::string_view name, DosFile& out) {
  return Open(host_, *resolver_, drives_, name, OpenMode::Reading, dry_run_, out);
}

int DosFileSystem::OpenRandom(std::string_view name, DosFile& out) {
  return Open(host_, *resolver_, drives_, name, OpenMode::Random, dry_run_, out);
}

int DosFileSystem::OpenReadWrite(std::string_view name, DosFile& out) {
  return Open(host_, *resolver_, drives_, name, OpenMode::ReadWrite, dry_run_, out);
}

int DosFileSystem::ReadAt(const DosFile& file, int64_t offset, void* buffer, size_t count, size_t& got) {
  got = 0;
  ssize_t n = host_.Pread(file.fd, buffer, count, offset);
  if (n < 0) return DosErrorFor(HostOperation::Read, static_cast<int>(-n));
  got = static_cast<size_t>(n);
  return 0;
}

int DosFileSystem::WriteAt(const DosFile& file, int64_t offset, const void* buffer, size_t count) {
  if (dry_run_) return file.access == Access::ReadOnly ? DosErrorFor(HostOperation::Write, EBADF) : 0;
  ssize_t n = host_.Pwrite(file.fd, buffer, count, offset);
  if (n < 0) return DosErrorFor(HostOperation::Write, static_cast<int>(-n));
  if (static_cast<size_t>(n) < count) return dos_error::kDiskFull;
  return 0;
}

int DosFileSystem::Close(DosFile& file) {
  if (!file.IsOpen()) return 0;
  int result = host_.Close(file.fd);
  file.fd = -1;
  return result < 0 ? DosErrorFor(HostOperation::Close, -result) : 0;
}

int DosFileSystem::Delete(std::string_view name, const std::vector<FileIdentity>& held_open) {
  NameResolver::Workspace& work = resolver_->Work();
  DosPath& dos = work.name;
  NameResolver::Target& target = work.target;
  if (int error = MakeAbsolute(name, drives_, dos); error != 0) return error;
  if (int error = resolver_->Locate(dos, target); error != 0) return error;
  bool relocated = false;
  for (int round = 0; round < kOpenRounds; ++round) {
    if (target.state == NameResolver::Target::State::Missing) {
      return dry_run_ ? 0 : dos_error::kFileNotFound;  // a dry run never created it
    }
    if (IsNoFile(target.kind)) return dos_error::kPathFileAccessError;
    HostStat st;
    int result = host_.Stat(target.HostPath(), st);
    if (result == 0) {
      if (!st.regular) return dos_error::kPathFileAccessError;
      FileIdentity identity{st.device, st.inode};
      if (std::find(held_open.begin(), held_open.end(), identity) != held_open.end()) {
        return dos_error::kFileAlreadyOpen;
      }
      if (!st.writable_by_anyone) return dos_error::kPathFileAccessError;
      if (dry_run_) return 0;
      result = resolver_->Unlink(target);
      if (result == 0) return 0;
    }
    if (result != -ENOENT) return DosErrorFor(HostOperation::Delete, -result);
    if (int error = Reconsider(*resolver_, dos, target, relocated); error != 0) return error;
  }
  return dos_error::kFileNotFound;
}

}  // namespace vozudo::platform
