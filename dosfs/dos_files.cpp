// DOS file operations on the host: open with the fall-backs, positioned read and write, close,
// delete, each failure turned into a DOS error number.
#include "dosfs/dos_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dosfs/dos_errors.h"
#include "dosfs/host_errors.h"
#include "os/monotonic_clock.h"

namespace vozudo::platform {

namespace {

// The pauses between tries at a lock: from 1 ms, doubled up to 50 ms, so that a lock held for a
// moment costs a moment and one that stays costs some 25 tries in the second waited.
constexpr int64_t kFirstLockPause = 1'000'000;
constexpr int64_t kLongestLockPause = 50'000'000;

// Tries `attempt` until it is done or kLockPatienceNanoseconds have passed: 0 when it was done,
// 70 (Permission denied) when it still wanted another try.
enum class Wait : uint8_t { Done, Again };
template <typename Attempt>
int Patiently(Attempt attempt) {
  const int64_t give_up = MonotonicNanoseconds() + kLockPatienceNanoseconds;
  for (int64_t pause = kFirstLockPause;; pause = std::min(2 * pause, kLongestLockPause)) {
    if (attempt() == Wait::Done) return 0;
    int64_t left = give_up - MonotonicNanoseconds();
    if (left <= 0) return dos_error::kPermissionDenied;
    SleepNanoseconds(std::min(pause, left));
  }
}

using State = NameResolver::Resolved::State;
using Change = NameResolver::Change;

int OpenExisting(HostFs& host, const std::string& path, Access access) {
  switch (access) {
    case Access::ReadWrite: return host.OpenForReadingAndWriting(path);
    case Access::WriteOnly: return host.OpenForWriting(path);
    case Access::ReadOnly: return host.OpenForReading(path);
  }
  return host.OpenForReading(path);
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
  int fd = OpenExisting(host, path, access);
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

FileIdentity IdentityOf(const HostStat& st) { return FileIdentity{st.device, st.inode}; }

// A file open for reading only is all the run may use to read; any other, to change the board.
RunClaim ClaimOf(const DosFile& file) {
  return file.access == Access::ReadOnly ? RunClaim::Reading : RunClaim::Changing;
}

// Whether the file `st` describes is one the run holds open itself.
bool IsHeldOpen(const std::vector<FileIdentity>& held_open, const HostStat& st) {
  return std::find(held_open.begin(), held_open.end(), IdentityOf(st)) != held_open.end();
}

void Fill(const OpenOutcome& outcome, Access access, DosFile& out) {
  out.fd = outcome.fd;
  out.access = access;
  out.length = outcome.stat.size;
  out.identity = IdentityOf(outcome.stat);
}

}  // namespace

DosFileSystem::DosFileSystem(HostFs& host, DriveTable drives, const HostNaming* naming)
    : host_(host), drives_(std::move(drives)), naming_(naming), resolver_(host_, drives_, naming_) {}

template <typename Attempt>
int DosFileSystem::OnName(std::string_view name, Attempt attempt) {
  resolved_.host_path.clear();
  bool names_file = true;
  if (int error = ShapeName(name, drives_, path_, names_file); error != 0) {
    path_.text.clear();  // no absolute name: TellNames gives the name as given
    return error;
  }
  if (int error = resolver_.Resolve(path_, resolved_); error != 0) return error;
  if (!names_file) return resolver_.TryName(path_, resolved_, [this] { return DirectoryNamed(); });
  return resolver_.TryName(path_, resolved_, attempt);
}

// Whatever stands there, a name that ends in a separator is never a file to open or delete. A
// miss under the name as written is looked for again in the listing, as any other name is.
DosFileSystem::Try DosFileSystem::DirectoryNamed() {
  if (resolved_.state == State::Missing) return Try{false, dos_error::kPathNotFound};
  HostStat st;
  int result = host_.Stat(resolved_.host_path, st);
  if (result == -ENOENT) return Try{true, dos_error::kPathNotFound};
  return Try{false, result == 0 && st.directory ? dos_error::kPathFileAccessError : dos_error::kPathNotFound};
}

DosFileSystem::Try DosFileSystem::Create(DosFile& out) {
  bool unchanged = resolver_.BeforeChange(resolved_);
  int fd = host_.CreateNew(resolved_.host_path);
  if (fd == -EEXIST) {  // made by someone else meanwhile: open it as it is
    resolver_.AfterChange(resolved_, Change::FoundExisting, unchanged);
    return Try{true, dos_error::kPathFileAccessError};
  }
  if (fd < 0) {
    resolver_.AfterChange(resolved_, Change::None, unchanged);
    return Try{false, DosErrorFor(HostOperation::Create, -fd)};
  }
  resolver_.AfterChange(resolved_, Change::Created, unchanged);
  OpenOutcome created;
  created.fd = fd;
  if (int result = host_.Fstat(fd, created.stat); result < 0) {
    host_.Close(fd);
    return Try{false, DosErrorFor(HostOperation::Lookup, -result)};
  }
  Fill(created, Access::ReadWrite, out);
  out.created = true;
  Measured(created.stat);
  return Try{false, 0};
}

DosFileSystem::Try DosFileSystem::OpenResolved(OpenMode mode, DosFile& out) {
  // A listed name that the host still cannot open after fresh looks is a dangling link: no file.
  const int exhausted = mode == OpenMode::Reading ? dos_error::kFileNotFound : dos_error::kPathFileAccessError;
  if (resolved_.state == State::Missing) {
    if (mode == OpenMode::Reading || mode == OpenMode::RandomExisting) return Try{false, dos_error::kFileNotFound};
    if (mode == OpenMode::Probe) return Try{false, ForeseenCreation()};
    return Create(out);
  }
  if (IsNoFile(resolved_.kind)) return Try{false, dos_error::kPathFileAccessError};
  if (mode == OpenMode::Probe && MeasuredByLookUp(out)) return Try{false, 0};
  Access used = Access::ReadOnly;
  OpenOutcome outcome;
  switch (mode) {
    case OpenMode::Reading: outcome = OpenOnce(host_, resolved_.host_path, used = Access::ReadOnly); break;
    case OpenMode::ReadWrite: outcome = OpenOnce(host_, resolved_.host_path, used = Access::ReadWrite); break;
    case OpenMode::Random:
    case OpenMode::RandomExisting:
    case OpenMode::Probe: outcome = OpenWithFallbacks(host_, resolved_.host_path, used); break;
  }
  if (outcome.fd >= 0) {
    Fill(outcome, used, out);
    Measured(outcome.stat);
    return Try{false, 0};
  }
  if (outcome.not_a_file) return Try{false, dos_error::kPathFileAccessError};
  if (outcome.error == ENOENT) return Try{true, exhausted};
  HostOperation failure = mode == OpenMode::Reading ? HostOperation::OpenForReading : HostOperation::OpenExisting;
  return Try{false, DosErrorFor(failure, outcome.error)};
}

// One statx instead of the open, fstat and close of the chain of opens (strace -f -c, warm):
// 306,622 system calls down to 106,628 on bench/run's upper board (1,000,000 records, 100,000
// probed), 447,982 to 253,114 on its faults board; bench/compare, 5 pairs: 0.57 x and 0.74 x the
// time. Anything the look-up leaves in doubt (another mount reached, a failed look-up, a file the
// mode does not settle) is settled by opening, as before.
bool DosFileSystem::MeasuredByLookUp(DosFile& out) {
  uint64_t mount = LocalMountOfResolved();
  if (mount == 0) return false;
  HostStat st;
  if (host_.StatWithMount(resolved_.host_path, st) != 0 || st.mount_id != mount || !OpensForCertain(st, reader_)) {
    return false;
  }
  out.length = st.size;
  out.identity = IdentityOf(st);
  return true;
}

// A board lists an area's files together: the mount asked for the last name's directory is the
// next name's too, with no look at its text: a probe's look-up costs 188 instructions instead of
// 275 (callgrind, bench/run's faults board, read-ahead off: 18.3 M instead of 26.8 M for 97,600).
uint64_t DosFileSystem::LocalMountOfResolved() {
  MountOfDirectory& last = mount_of_directory_;
  // A name in a directory, never the directory itself, whose mount is its parent's.
  bool in_directory = resolved_.host_name_length > 0 && resolved_.directory != nullptr;
  uint64_t forgotten = resolver_.DirectoriesForgotten();
  if (in_directory && last.directory == resolved_.directory && last.forgotten == forgotten) return last.mount;
  uint64_t mount = local_mounts_.LocalMountOf(host_, resolved_.host_path);
  if (in_directory) last = MountOfDirectory{resolved_.directory, forgotten, mount};
  return mount;
}

void DosFileSystem::Measured(const HostStat& stat) {
  measured_path_.assign(resolved_.host_path);
  measured_ = stat;
}

void DosFileSystem::TellNames(std::string_view name, FileNames* names) const {
  if (names == nullptr) return;
  if (path_.text.empty()) {
    names->dos_name.assign(name);
  } else {
    names->dos_name.assign(path_.text);
    if (path_.IsRoot()) names->dos_name.push_back('\\');
  }
  names->host_path.assign(resolved_.host_path);
}

int DosFileSystem::Open(std::string_view name, OpenMode mode, DosFile& out, FileNames* names) {
  out = DosFile{};
  measured_path_.clear();
  int error = OnName(name, [&] { return OpenResolved(mode, out); });
  TellNames(name, names);
  return error;
}

int DosFileSystem::OpenForReading(std::string_view name, DosFile& out, FileNames* names) {
  return Open(name, OpenMode::Reading, out, names);
}
int DosFileSystem::OpenRandom(std::string_view name, DosFile& out, FileNames* names) {
  return Open(name, OpenMode::Random, out, names);
}
int DosFileSystem::OpenReadWrite(std::string_view name, DosFile& out, FileNames* names) {
  return Open(name, OpenMode::ReadWrite, out, names);
}
int DosFileSystem::OpenRandomExisting(std::string_view name, DosFile& out, FileNames* names) {
  return Open(name, OpenMode::RandomExisting, out, names);
}

int DosFileSystem::OpenToProbe(std::string_view name, DosFile& out, FileNames* names) {
  return Open(name, OpenMode::Probe, out, names);
}

// A creation needs the right to add an entry to the directory, as the kernel judges it (a
// read-only file system among the refusals); what only a real creation meets (no room, a device
// fault) cannot be foreseen and is not.
int DosFileSystem::ForeseenCreation() {
  int result = host_.CheckAccess(HostDirectoryOf(resolved_.host_path), W_OK | X_OK);
  return result < 0 ? DosErrorFor(HostOperation::Create, -result) : dos_error::kFileNotFound;
}

int DosFileSystem::ReadFailure(int error) { return DosErrorFor(HostOperation::Read, error); }

int DosFileSystem::WriteAt(const DosFile& file, int64_t offset, const void* buffer, size_t count) {
  ssize_t n = host_.Pwrite(file.fd, buffer, count, offset);
  if (n < 0) return DosErrorFor(HostOperation::Write, static_cast<int>(-n));
  if (static_cast<size_t>(n) < count) return dos_error::kDiskFull;
  return 0;
}

int DosFileSystem::Lock(const DosFile& file, ByteRange range, LockKind kind, bool& held) {
  held = false;
  return Patiently([&] {
    int result = kind == LockKind::Writing ? host_.LockForWriting(file.fd, range.offset, range.length)
                                           : host_.LockForReading(file.fd, range.offset, range.length);
    held = result == 0;
    return result == -EAGAIN ? Wait::Again : Wait::Done;
  });
}

int DosFileSystem::WaitForShareMode(const DosFile& file) {
  return Patiently([&] { return host_.ShareModeDenies(file.fd, ClaimOf(file)) == 1 ? Wait::Again : Wait::Done; });
}

// The look-up that finds the file gives its length too: no fstat of its own for it, one system
// call fewer for each correction, removal and missing file (545,683 instead of 560,151 on
// bench/run's faults board, strace -c -f, read-ahead off).
bool DosFileSystem::StillNamed(const DosFile& file, const std::string& host_path, int64_t* length) {
  HostStat st;
  if (host_.Stat(host_path, st) != 0 || IdentityOf(st) != file.identity) return false;
  if (length != nullptr) *length = st.size;
  return true;
}

int DosFileSystem::ClaimForRun(const DosFile& file) {
  return host_.ClaimForRun(file.fd, ClaimOf(file)) == -EAGAIN ? dos_error::kPermissionDenied : 0;
}

// Read-only, so that a lease can be had; the lease before the length, so that the length is one
// no writer can have changed unseen while the lease holds.
DosFileSystem::Try DosFileSystem::OpenLeasedResolved(const std::vector<FileIdentity>& held_open, DosFile& out,
                                                     bool& writer) {
  if (resolved_.state == State::Missing) return Try{false, ForeseenCreation()};
  if (IsNoFile(resolved_.kind)) return Try{false, dos_error::kPathFileAccessError};
  int fd = host_.OpenToMeasure(resolved_.host_path);
  if (fd == -ENOENT) return Try{true, dos_error::kFileNotFound};
  if (fd < 0) return Try{false, DosErrorFor(HostOperation::OpenExisting, -fd)};
  int lease = host_.TakeReadLease(fd);
  OpenOutcome outcome;
  outcome.fd = fd;
  int result = host_.Fstat(fd, outcome.stat);
  if (result < 0 || !outcome.stat.regular) {
    host_.Close(fd);
    return Try{false, result < 0 ? DosErrorFor(HostOperation::Lookup, -result) : dos_error::kPathFileAccessError};
  }
  // The run's own handles of its database or log refuse the lease too: those are no other writer.
  writer = lease == 1 && !IsHeldOpen(held_open, outcome.stat);
  Fill(outcome, Access::ReadOnly, out);
  out.leased = lease == 0;
  Measured(outcome.stat);
  return Try{false, 0};
}

int DosFileSystem::OpenLeased(std::string_view name, const std::vector<FileIdentity>& held_open, DosFile& out,
                              bool& writer, FileNames* names) {
  out = DosFile{};
  writer = false;
  measured_path_.clear();
  int error = OnName(name, [&] { return OpenLeasedResolved(held_open, out, writer); });
  TellNames(name, names);
  return error;
}

int DosFileSystem::Sync(const DosFile& file) {
  int result = host_.Sync(file.fd);
  return result < 0 ? DosErrorFor(HostOperation::Sync, -result) : 0;
}

int DosFileSystem::Close(DosFile& file) {
  if (!file.IsOpen()) return 0;
  int result = host_.Close(file.fd);
  file.fd = -1;
  return result < 0 ? DosErrorFor(HostOperation::Close, -result) : 0;
}

DosFileSystem::Try DosFileSystem::DeleteResolved(const std::vector<FileIdentity>& held_open) {
  if (resolved_.state == State::Missing) return Try{false, dos_error::kFileNotFound};
  if (IsNoFile(resolved_.kind)) return Try{false, dos_error::kPathFileAccessError};
  bool measured = MeasuredNow();
  measured_path_.clear();
  HostStat st = measured_;
  int result = measured ? 0 : host_.Stat(resolved_.host_path, st);
  if (result == 0) {
    if (!st.regular) return Try{false, dos_error::kPathFileAccessError};
    if (IsHeldOpen(held_open, st)) return Try{false, dos_error::kFileAlreadyOpen};
    if (!st.writable_by_anyone) return Try{false, dos_error::kPathFileAccessError};
    bool unchanged = resolver_.BeforeChange(resolved_);
    result = host_.Unlink(resolved_.host_path);
    resolver_.AfterChange(resolved_,
                          result == 0         ? Change::Removed
                          : result == -ENOENT ? Change::FoundGone
                                              : Change::None,
                          unchanged);
    if (result == 0) return Try{false, 0};
  }
  if (result != -ENOENT) return Try{false, DosErrorFor(HostOperation::Delete, -result)};
  return Try{true, dos_error::kFileNotFound};
}

int DosFileSystem::Delete(std::string_view name, const std::vector<FileIdentity>& held_open, FileNames* names) {
  int error = OnName(name, [&] { return DeleteResolved(held_open); });
  TellNames(name, names);
  return error;
}

}  // namespace vozudo::platform
