// DOS file operations on the host: names resolved through the drives and case-insensitively,
// host failures turned into DOS error numbers. Every call gives 0 or a DOS error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/dos_name.h"
#include "dosfs/drives.h"
#include "dosfs/host_fs.h"
#include "dosfs/local_mounts.h"
#include "dosfs/probe_look_up.h"
#include "dosfs/name_resolver.h"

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
  int64_t length = 0;    // taken once, when the file was opened
  bool created = false;  // the open made it, empty
  bool leased = false;   // it holds a read lease
  FileIdentity identity;
  bool IsOpen() const { return fd >= 0; }
};

enum class LockKind : uint8_t { Reading, Writing };

// Bytes [offset, offset + length) of a file.
struct ByteRange {
  int64_t offset = 0;
  int64_t length = 0;
};

// How long a write waits for another holder to let go of a lock on what it writes. Nodes hold a
// record for the milliseconds of one update; a second outlasts that many times over, and a lock
// that stays longer is one the operator must hear of rather than one the run should sit out.
inline constexpr int64_t kLockPatienceNanoseconds = 1'000'000'000;

// The names a call took up, for telling the operator what failed: the absolute DOS name (the
// name as given when none could be made of it) and the host path it led to, as far as the
// call got (empty before one was found). Each call that takes a name fills them when given some.
struct FileNames {
  std::string dos_name;
  std::string host_path;
};

// How the file layer takes a name it is given, before any look-up: 0 with its absolute DOS form in
// `out`, or a DOS error number. `names_file` is false for a name that ends in a separator, which
// is never a file to open or delete, whatever stands there.
inline int ShapeName(std::string_view name, const DriveTable& drives, DosPath& out, bool& names_file) {
  names_file = !EndsInSeparator(name);
  return MakeAbsolute(name, drives, out);
}

class DosFileSystem {
 public:
  // Names are found by `naming`'s rule (which outlives the file system) beyond their exact bytes
  // and ASCII fold; by those alone without it.
  DosFileSystem(HostFs& host, DriveTable drives, const HostNaming* naming = nullptr);
  DosFileSystem(const DosFileSystem&) = delete;
  DosFileSystem& operator=(const DosFileSystem&) = delete;

  // A text file for reading only (the configuration file). Errors: 52, 64, 68, 76, 70, 75, 53.
  int OpenForReading(std::string_view name, DosFile& out, FileNames* names = nullptr);
  // Random access with the fall-backs: read-write, created empty when missing, then write-only,
  // then read-only. Errors: 52, 64, 68, 76, 70, 75, 67.
  int OpenRandom(std::string_view name, DosFile& out, FileNames* names = nullptr);
  // Read-write only, created empty when missing (the log). Errors: 52, 64, 68, 76, 70, 75, 67.
  int OpenReadWrite(std::string_view name, DosFile& out, FileNames* names = nullptr);
  // As OpenRandom, but a missing file is left missing: 53 (File not found), and only then.
  int OpenRandomExisting(std::string_view name, DosFile& out, FileNames* names = nullptr);
  // As OpenRandomExisting, but a missing file gives what its creation would meet where that can
  // be told without creating it (no right to add an entry to its directory): 53 only where the
  // creation would have been allowed. Where one look-up of the file tells that the opens would end
  // with it open (probe_look_up.h) on a local file system (local_mounts.h), it is measured by that
  // look-up and not opened: 0 with `out` not open, its length and identity filled in. The length
  // is only a first look: one that decides a change is taken again through a descriptor.
  int OpenToProbe(std::string_view name, DosFile& out, FileNames* names = nullptr);

  // Reads up to `count` bytes; `got` is short only at the end of the file. Errors: 70, 75, and
  // the device conditions.
  int ReadAt(const DosFile& file, int64_t offset, void* buffer, size_t count, size_t& got) {
    ssize_t n = host_.Pread(file.fd, buffer, count, offset);
    got = n < 0 ? 0 : static_cast<size_t>(n);
    return n < 0 ? ReadFailure(static_cast<int>(-n)) : 0;
  }
  // The file's length now, which another program may have changed since the open. Errors: as a
  // read's.
  int LengthNow(const DosFile& file, int64_t& length) {
    HostStat stat;
    int result = host_.Fstat(file.fd, stat);
    length = result < 0 ? 0 : stat.size;
    return result < 0 ? ReadFailure(-result) : 0;
  }
  // Writes all `count` bytes or fails: 61 when the host stored fewer without an error, else the
  // write's own failure (25 for a device fault, 70, 75).
  int WriteAt(const DosFile& file, int64_t offset, const void* buffer, size_t count);
  // Locks `range` of the file for reading or writing against every other holder of a lock on it,
  // waiting up to kLockPatienceNanoseconds for one to let go: 70 when one still holds it. `held`
  // tells whether a lock was taken; where the host has none to give (a file open for reading only
  // asked for a write lock, a file system without them) the caller goes on as it would without.
  // Taken again on a range the file holds already, the lock changes its kind there.
  int Lock(const DosFile& file, ByteRange range, LockKind kind, bool& held);
  void Unlock(const DosFile& file, ByteRange range) { host_.Unlock(file.fd, range.offset, range.length); }
  // Holds the open file against other runs of this program until it is closed: 70 at once when
  // another holds it. A file open for reading only is held as a reader (a run that changes
  // nothing through it), as that is all the host grants such a file; where the host grants no
  // lock at all, the run goes on unheld.
  int ClaimForRun(const DosFile& file);
  // 70 when a DOS program's share mode on the file denies the run the use it holds the file for
  // (writing, or reading only for a file open for reading only), still after waiting up to
  // kLockPatienceNanoseconds for it to go; 0 when none does or the host cannot tell.
  int WaitForShareMode(const DosFile& file);
  // Whether `host_path` still names the open file (the same device and inode), and then its
  // length now in `length` where given. A path that names nothing any more, or that the host can
  // no longer look up, does not.
  bool StillNamed(const DosFile& file, const std::string& host_path, int64_t* length = nullptr);

  // Opens the existing file at `name` for reading only, takes a read lease on it and measures it
  // through that descriptor (`out.length`), so that nobody opens it for writing unseen until it is
  // closed. `writer` tells that another program holds it open for writing (never the run's own
  // files, `held_open`); a file that may be written but not read is opened to be measured only,
  // without a lease. A missing file gives 53, or what its creation would meet (as OpenToProbe).
  int OpenLeased(std::string_view name, const std::vector<FileIdentity>& held_open, DosFile& out, bool& writer,
                 FileNames* names = nullptr);
  // Whether an opener has broken the lease that `file` holds (it waits for the run to let go).
  bool LeaseBroken(const DosFile& file) { return file.leased && host_.LeaseBroken(file.fd) == 1; }
  // Forces what was written to the medium; a failure is a write failure.
  int Sync(const DosFile& file);
  // Closes the file whatever happens; gives 70 or 75 for a refused close.
  int Close(DosFile& file);
  // Deletes the normal file of that name. Errors: 52, 64, 68, 76, 53, 55 (one of `held_open`), 75.
  int Delete(std::string_view name, const std::vector<FileIdentity>& held_open,
             FileNames* names = nullptr);

  const DriveTable& Drives() const { return drives_; }
  const HostNaming* Naming() const { return naming_; }

 private:
  enum class OpenMode : uint8_t { Reading, Random, RandomExisting, Probe, ReadWrite };
  using Try = NameResolver::Try;

  int Open(std::string_view name, OpenMode mode, DosFile& out, FileNames* names);
  static int ReadFailure(int error);
  void Measured(const HostStat& stat);
  Try OpenResolved(OpenMode mode, DosFile& out);
  bool MeasuredByLookUp(DosFile& out);
  uint64_t LocalMountOfResolved();
  Try DirectoryNamed();
  Try Create(DosFile& out);
  int ForeseenCreation();
  Try DeleteResolved(const std::vector<FileIdentity>& held_open);
  Try OpenLeasedResolved(const std::vector<FileIdentity>& held_open, DosFile& out, bool& writer);
  // Whether the resolved name is the file the probe has just measured.
  bool MeasuredNow() const { return !measured_path_.empty() && measured_path_ == resolved_.host_path; }
  // Resolves `name` and tries `attempt` on it as NameResolver::TryName does.
  template <typename Attempt>
  int OnName(std::string_view name, Attempt attempt);
  void TellNames(std::string_view name, FileNames* names) const;

  HostFs& host_;
  DriveTable drives_;
  const HostNaming* naming_;
  NameResolver resolver_;
  ProbeReader reader_ = ProcessReader();
  LocalMounts local_mounts_;
  // The local mount of the names in the directory asked about last (LocalMountOf tells it by the
  // text before the name, which is the directory's): the directory, and the resolver's count of
  // forgotten directories then, so that a node used again for another directory is not taken
  // for it.
  struct MountOfDirectory {
    const NameResolver::Directory* directory = nullptr;
    uint64_t forgotten = 0;
    uint64_t mount = 0;
  } mount_of_directory_;
  // The name in hand, reused call after call so that a name needs no new memory.
  DosPath path_;
  NameResolver::Resolved resolved_;
  // What the last open found of its file. The run deletes an empty file right after measuring it
  // under its lease, so the delete need not look at the file again: one stat fewer for every empty
  // file (measured when missing files were still created and deleted too: 429,782 system calls
  // instead of 434,782 on bench/run's faults board, strace -c; its time moved within the noise of
  // bench/compare there, on a local disk with a warm cache).
  std::string measured_path_;
  HostStat measured_;
};

}  // namespace vozudo::platform
