// The narrow seam over the host's file system: every POSIX file call the program makes goes
// through a HostFs, so tests can put a faulty file system under a run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dosfs/host_lookups.h"

namespace vozudo::platform {


// How a run of this program holds the file database against other runs of it: a run that may
// change the board excludes every other run; runs that only read exclude only those.
enum class RunClaim : uint8_t { Changing, Reading };

// A mount of the process's mount table.
struct HostMount {
  uint64_t id = 0;         // as a look-up gives it (HostStat::mount_id)
  std::string point;       // the absolute path it is mounted on
  std::string type;        // the file system type, as the kernel names it ("ext4", "fuse.sshfs", ...)
};


// What a probe's look-up takes of a file: of StatWithMount's answer, what tells whether the chain
// of opens would end with the file open, and what the probe gives of it. Filled whole by a look-up
// that succeeds, so it is made without initial values.
struct ProbedFile {
  bool regular;
  uint32_t owner;
  uint32_t group;
  uint32_t permissions;
  uint64_t mount_id;
  int64_t size;
  uint64_t device;
  uint64_t inode;
};
inline ProbedFile ProbedFileOf(const HostStat& st) {
  return ProbedFile{st.regular, st.owner, st.group, st.permissions, st.mount_id, st.size, st.device, st.inode};
}

// Results follow the kernel's convention: a value >= 0 on success, -errno on failure. A
// descriptor handed out by any variant is one the process holds from the kernel, so it never
// stands for two files at once.
//
// The look-ups it extends (`Stat`, `ListDirectory`, `Pread`, the name cache's word and the clock)
// may be called from several threads at once in every variant; every other call is for one thread.
class HostFs : public HostLookups {
 public:
  virtual ~HostFs() = default;
  // Each open takes an existing file and neither waits on a FIFO or device nor takes a terminal;
  // the descriptor is closed in any child the process starts.
  virtual int OpenForReading(const std::string& path) = 0;
  virtual int OpenForWriting(const std::string& path) = 0;  // write only
  virtual int OpenForReadingAndWriting(const std::string& path) = 0;
  // A new empty file for reading and writing, mode 0666 less the umask; -EEXIST when the name is
  // taken, whatever stands there.
  virtual int CreateNew(const std::string& path) = 0;
  // An existing file held only to be measured (`Fstat`, `Close`), even where the user may not
  // read it: for reading where allowed, else a handle that reads nothing.
  virtual int OpenToMeasure(const std::string& path) = 0;
  virtual int Fstat(int fd, HostStat& out) = 0;
  // A new open for reading of the file open as `fd`, not a copy of `fd`'s open file: the locks its
  // owner holds there never stay with it. Numbered above the standard handles and closed in any
  // child; for a reader of its own, whom the owner's close of `fd` leaves untouched.
  virtual int Reopen(int fd) = 0;
  // As Stat, with the mount the file was found on (`mount_id`, 0 where the host cannot tell).
  virtual int StatWithMount(const std::string& path, HostStat& out) = 0;
  // StatWithMount's answer as a probe takes it. Every variant but the real host answers it through
  // its own StatWithMount (HostFsWrapper forwards none of it past that); the real host makes it of
  // the kernel's answer at once, not through a HostStat: a probe's look-up 130 instructions instead
  // of 153 (callgrind, bench/run's 100,000-record board).
  virtual int LookUpToProbe(const std::string& path, ProbedFile& out);
  // The process's mount table, in the order of mounting (a later mount on the same point hides
  // the earlier one).
  virtual int ListMounts(std::vector<HostMount>& out) = 0;
  virtual ssize_t Pwrite(int fd, const void* buffer, size_t count, int64_t offset) = 0;
  // Forces the file's data to the medium (fdatasync).
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // Whether the effective user may access `path` with `mode` (R_OK, W_OK, X_OK), as the kernel
  // would judge an open of it: 0 or -errno.
  virtual int CheckAccess(const std::string& path, int mode) = 0;

  // Byte-range locks of the open file itself (an open-file-description lock), taken at once and
  // never waited for: -EAGAIN while another holder's lock conflicts, whether it is another open
  // file's or a classic fcntl lock of another process. Any other failure says no lock can be had.
  //
  // A write lock on [offset, offset + length), which every other lock there conflicts with.
  virtual int LockForWriting(int fd, int64_t offset, int64_t length) = 0;
  // Whether LockForWriting would be granted now, taking nothing: 0, -EAGAIN, or -errno.
  virtual int CanLockForWriting(int fd, int64_t offset, int64_t length) = 0;
  // A read lock there, which only another's write lock conflicts with (and replaces a write lock
  // of the file's own); CanLockForReading asks as CanLockForWriting does.
  virtual int LockForReading(int fd, int64_t offset, int64_t length) = 0;
  virtual int CanLockForReading(int fd, int64_t offset, int64_t length) = 0;
  virtual int Unlock(int fd, int64_t offset, int64_t length) = 0;
  // Holds the open file for this run against other runs of the program until it is closed, by a
  // lock that no DOS program's lock can meet.
  virtual int ClaimForRun(int fd, RunClaim claim) = 0;

  // Whether a DOS program's share mode, as DOSBox-X keeps it by a classic lock on one byte at
  // 4 GiB, denies the use `claim` stands for: a run that changes the board is denied by any lock
  // there, one that only reads by a write lock. 1 when denied, 0 when not, -errno when the host
  // cannot tell.
  virtual int ShareModeDenies(int fd, RunClaim claim) = 0;

  // A read lease on the open file `fd` (opened for reading only), held until it is closed: no
  // process can then open the file for writing or truncate it without the lease being broken
  // first. 0 when granted; 1 when refused because a file, this process's own among them, holds it
  // open for writing; -errno when the host cannot tell (the user does not own the file, the file
  // system grants no leases, leases are switched off).
  virtual int TakeReadLease(int fd) = 0;
  // Whether an opener has broken the lease that `fd` holds and now waits for it: 1, 0, or -errno.
  virtual int LeaseBroken(int fd) = 0;
};

// The directory that holds `path`, as the program writes directory paths ("." for a bare name).
std::string HostDirectoryOf(const std::string& path);
// What stands before a name in the host directory `directory`, the other way: nothing in the
// working directory ("."), so that a path below it is named from there.
std::string HostNamePrefix(const std::string& directory);

// Forwards every call to another HostFs, so that a variant overrides only what it changes.
class HostFsWrapper : public HostFs {
 public:
  explicit HostFsWrapper(HostFs& target) : target_(target) {}

  int OpenForReading(const std::string& path) override { return target_.OpenForReading(path); }
  int OpenForWriting(const std::string& path) override { return target_.OpenForWriting(path); }
  int OpenForReadingAndWriting(const std::string& path) override { return target_.OpenForReadingAndWriting(path); }
  int CreateNew(const std::string& path) override { return target_.CreateNew(path); }
  int OpenToMeasure(const std::string& path) override { return target_.OpenToMeasure(path); }
  int Fstat(int fd, HostStat& out) override { return target_.Fstat(fd, out); }
  int Reopen(int fd) override { return target_.Reopen(fd); }
  int Stat(const std::string& path, HostStat& out) override { return target_.Stat(path, out); }
  int StatWithMount(const std::string& path, HostStat& out) override { return target_.StatWithMount(path, out); }
  int ListMounts(std::vector<HostMount>& out) override { return target_.ListMounts(out); }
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
  bool CanTellCached() override { return target_.CanTellCached(); }
  bool IsCached(const std::string& path) override { return target_.IsCached(path); }
  int64_t NowNs() override { return target_.NowNs(); }
  int CheckAccess(const std::string& path, int mode) override { return target_.CheckAccess(path, mode); }
  int LockForWriting(int fd, int64_t offset, int64_t length) override {
    return target_.LockForWriting(fd, offset, length);
  }
  int CanLockForWriting(int fd, int64_t offset, int64_t length) override {
    return target_.CanLockForWriting(fd, offset, length);
  }
  int LockForReading(int fd, int64_t offset, int64_t length) override {
    return target_.LockForReading(fd, offset, length);
  }
  int CanLockForReading(int fd, int64_t offset, int64_t length) override {
    return target_.CanLockForReading(fd, offset, length);
  }
  int Unlock(int fd, int64_t offset, int64_t length) override { return target_.Unlock(fd, offset, length); }
  int ClaimForRun(int fd, RunClaim claim) override { return target_.ClaimForRun(fd, claim); }
  int ShareModeDenies(int fd, RunClaim claim) override { return target_.ShareModeDenies(fd, claim); }
  int TakeReadLease(int fd) override { return target_.TakeReadLease(fd); }
  int LeaseBroken(int fd) override { return target_.LeaseBroken(fd); }

 private:
  HostFs& target_;
};

// The real file system of the host.
HostFs& PosixFs();

// A descriptor of the process's own that names no file, for a variant that hands out a handle
// the host did not open: while it is held the kernel gives its number to nothing else. -errno when
// the process may hold no more.
int ReserveDescriptor();
void ReleaseDescriptor(int fd);

}  // namespace vozudo::platform
