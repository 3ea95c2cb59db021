// The host's real file system behind the HostFs seam: thin POSIX calls, -errno on failure.
#include "dosfs/host_fs.h"

#include <sys/sysmacros.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>

#include "dosfs/mount_info.h"
#include "dosfs/name_cache_probe.h"

namespace vozudo::platform {

namespace {

void FillStat(const struct stat& st, HostStat& out) {
  out.regular = S_ISREG(st.st_mode);
  out.directory = S_ISDIR(st.st_mode);
  out.writable_by_anyone = (st.st_mode & 0222) != 0;
  out.sticky = (st.st_mode & S_ISVTX) != 0;
  out.owner = static_cast<uint32_t>(st.st_uid);
  out.group = static_cast<uint32_t>(st.st_gid);
  out.permissions = static_cast<uint32_t>(st.st_mode & 07777);
  out.size = static_cast<int64_t>(st.st_size);
  out.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
}

// What a HostStat and a ProbedFile both take of the kernel's answer.
template <typename Out>
void FillFromStatx(const struct statx& st, Out& out) {
  out.regular = S_ISREG(st.stx_mode);
  out.owner = st.stx_uid;
  out.group = st.stx_gid;
  out.permissions = st.stx_mode & 07777u;
  out.size = static_cast<int64_t>(st.stx_size);
  out.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  out.inode = st.stx_ino;
  out.mount_id = (st.stx_mask & STATX_MNT_ID) != 0 ? st.stx_mnt_id : 0;
}

void FillStatx(const struct statx& st, HostStat& out) {
  FillFromStatx(st, out);
  out.directory = S_ISDIR(st.stx_mode);
  out.writable_by_anyone = (st.stx_mode & 0222) != 0;
  out.sticky = (st.stx_mode & S_ISVTX) != 0;
  out.mtime_ns = st.stx_mtime.tv_sec * 1000000000 + st.stx_mtime.tv_nsec;
}

HostDirEntry::Kind KindOf(unsigned char d_type) {
  switch (d_type) {
    case DT_REG: return HostDirEntry::Kind::Regular;
    case DT_DIR: return HostDirEntry::Kind::Directory;
    case DT_UNKNOWN:
    case DT_LNK: return HostDirEntry::Kind::Unknown;  // only a stat of the target can tell
    default: return HostDirEntry::Kind::Other;
  }
}

// Repeats a positioned transfer until `count` bytes moved, the host moved none, or it failed;
// EINTR is retried. A failure counts even after some bytes moved: the caller must not take part of
// a record, or part of a write, for the whole of it.
template <typename Byte, typename Transfer>
ssize_t TransferAll(Byte* bytes, size_t count, int64_t offset, Transfer transfer, size_t done = 0) {
  while (done < count) {
    ssize_t n = transfer(bytes + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return -errno;
    }
  }
  return static_cast<ssize_t>(done);
}

// Never wait on a FIFO or a device, never take a terminal, never leak into a child.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int kCreateMode = 0666;  // less the umask

// A call that a signal interrupted is made again: a stop signal is seen at the walk's next
// record, and must never turn the call it happened to meet into a failure. A network or FUSE
// file system answers EINTR even where the handler asked for restarts.
template <typename Call>
int Uninterrupted(Call call) {
  for (;;) {
    if (call() == 0) return 0;
    if (errno != EINTR) return -errno;
  }
}

// The kernel's answer for `path`, with the mount it was found on. Not zeroed first: on success
// the kernel writes the whole of it, and it is read only then.
int StatxWithMount(const std::string& path, struct statx& st) {
  return Uninterrupted([&] {
    return ::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_MNT_ID, &st);
  });
}

int OpenRaw(const std::string& path, int flags, int mode = 0) {
  for (;;) {
    int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) return -errno;
  }
}

// Room for every name that `bytes` of the kernel's records can hold, each at least 24 bytes, so
// that no name is moved as the list grows within them; doubling at least, so that a large directory
// is not moved again at every read: a name read in 88 instructions instead of 105 (callgrind,
// bench/run's faults board, read-ahead off: 206,274 names, 18.1 M instead of 21.6 M).
void RoomForRecords(std::vector<HostDirEntry>& out, size_t bytes) {
  constexpr size_t kSmallestRecord = 24;  // the record's 19 bytes, a name of one byte and its end, aligned
  size_t most = bytes / kSmallestRecord + 1;
  if (out.capacity() - out.size() >= most) return;
  out.reserve(std::max(2 * out.capacity(), out.size() + most));
}

// The kernel's records of a directory read straight into one buffer of the size glibc's stream
// takes, without the stream: its opening asks fstat and fcntl of a descriptor that O_DIRECTORY has
// already vouched for, and each name passes through readdir's own bookkeeping. A name is read in
// 105 instructions where the stream took 145 (callgrind, bench/run's faults board, read-ahead off:
// 206,274 names, 21.6 M instead of 29.9 M; an fstat and two fcntl fewer a listing).
int ReadDirectory(int fd, std::vector<HostDirEntry>& out) {
  constexpr size_t kBufferSize = 32768;
  auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  for (;;) {
    long got = ::syscall(SYS_getdents64, fd, buffer.get(), kBufferSize);
    if (got == 0) return 0;
    if (got < 0 && errno == EINTR) {  // read again from the start: nothing half-listed is kept
      out.clear();
      if (::lseek(fd, 0, SEEK_SET) < 0) return -errno;
      continue;
    }
    if (got < 0) return -errno;
    RoomForRecords(out, static_cast<size_t>(got));
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      at += entry->d_reclen;
      if (entry->d_ino == 0) continue;  // a deleted entry, as readdir passes over it
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      // Made in place: a name built apart and moved in is copied three times, as a short name's
      // move is a copy: 139 instructions a name read instead of 151 when the names still came
      // through glibc's stream (callgrind, bench/run's faults board, read-ahead off: 310,444 names
      // read, 43.1 M instead of 46.9 M).
      HostDirEntry& listed = out.emplace_back();
      listed.name.assign(name, std::strlen(name));
      listed.kind = KindOf(entry->d_type);
    }
  }
}

// Above the standard handles, so that nothing meant for them can reach a reader's own open.
constexpr int kFirstOwnDescriptor = 3;

// An open-file-description lock belongs to the open file, not to the process, so that closing
// another descriptor of the same file (the probe of a listed file that is the database itself)
// never drops it, and it conflicts with the classic fcntl locks of other processes as with other
// open files' locks.
int RangeLock(int fd, int command, struct flock& lock) {
  for (;;) {
    if (::fcntl(fd, command, &lock) == 0) return 0;
    if (errno != EINTR) return errno == EACCES ? -EAGAIN : -errno;  // POSIX lets a conflict say either
  }
}

struct flock RangeOf(short type, int64_t offset, int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  return lock;  // l_pid stays 0, as open-file-description locks require
}

// DOS region locks have 32-bit offsets, so every lock an emulator puts on the host file lies below
// 4 GiB; a lock on this byte meets only another run's.
constexpr int64_t kRunClaimByte = int64_t{1} << 62;
// Where DOSBox-X keeps a DOS program's share mode (DENY WRITE, DENY READ, DENY ALL), and where it
// keeps it when the host refuses 64-bit lock offsets.
constexpr int64_t kShareModeByte = int64_t{1} << 32;
constexpr int64_t kShareModeByteIn31Bits = 0x7FFFFFFF;

// A lease break signals the lease's holder with SIGIO, whose default action ends the process. A
// lease is held here only for one correction or removal, yet a writer that opens the file in that
// moment breaks it: ignored, the signal is dropped where it is raised (the run asks F_GETLEASE
// instead). Set once, before the first lease is taken, and left so: nothing else of the program
// uses SIGIO (the input signal is SIGURG).
bool LeaseBreaksIgnored() {
  static const bool ignored = [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGIO, &action, nullptr) == 0;
  }();
  return ignored;
}

// A network file system refuses a lease for a reason of its own (no delegation from the server,
// no cached oplock): its refusal tells nothing about writers.
bool LeaseRefusalMeansWriter(int fd) {
  struct statfs st {};
  if (::fstatfs(fd, &st) != 0) return false;
  switch (st.f_type) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC: return false;
    default: return true;
  }
}

class Posix final : public HostFs {
 public:
  int OpenForReading(const std::string& path) override { return OpenRaw(path, O_RDONLY | kOpenFlags); }
  int OpenForWriting(const std::string& path) override { return OpenRaw(path, O_WRONLY | kOpenFlags); }
  int OpenForReadingAndWriting(const std::string& path) override { return OpenRaw(path, O_RDWR | kOpenFlags); }
  int CreateNew(const std::string& path) override {
    return OpenRaw(path, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, kCreateMode);
  }
  // A file the user may write but not read still answers fstat through an O_PATH handle.
  int OpenToMeasure(const std::string& path) override {
    int fd = OpenForReading(path);
    return fd == -EACCES ? OpenRaw(path, O_PATH | O_CLOEXEC) : fd;
  }

  int Fstat(int fd, HostStat& out) override {
    struct stat st {};
    if (int result = Uninterrupted([&] { return ::fstat(fd, &st); })) return result;
    FillStat(st, out);
    return 0;
  }

  // Opened again through /proc: a copy of `fd` would share its open file, and with it the walk's
  // open-file-description locks, which a reader held in a host call after the walk's end would
  // then keep from the next run. Without /proc there is no such open to be had.
  int Reopen(int fd) override {
    int own = OpenRaw("/proc/self/fd/" + std::to_string(fd), O_RDONLY | kOpenFlags);
    if (own < 0 || own >= kFirstOwnDescriptor) return own;
    int moved = ::fcntl(own, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
    int error = errno;
    ::close(own);
    return moved >= 0 ? moved : -error;
  }

  int Stat(const std::string& path, HostStat& out) override {
    struct stat st {};
    if (int result = Uninterrupted([&] { return ::stat(path.c_str(), &st); })) return result;
    FillStat(st, out);
    return 0;
  }

  // The kernel's answer not zeroed first (StatxWithMount): the call 81 instructions instead of 117
  // (callgrind, bench/run's faults board, read-ahead off).
  int StatWithMount(const std::string& path, HostStat& out) override {
    struct statx st;
    if (int result = StatxWithMount(path, st)) return result;
    FillStatx(st, out);
    return 0;
  }

  int LookUpToProbe(const std::string& path, ProbedFile& out) override {
    struct statx st;
    if (int result = StatxWithMount(path, st)) return result;
    FillFromStatx(st, out);
    return 0;
  }

  int ListMounts(std::vector<HostMount>& out) override {
    int fd = OpenRaw("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fd;
    std::string text;
    char chunk[16384];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int error = n < 0 ? -errno : 0;
        ::close(fd);
        if (error != 0) return error;
        break;
      }
      text.append(chunk, static_cast<size_t>(n));
    }
    out = ParseMountInfo(text);
    return 0;
  }

  // Keeps reading until `count` bytes, the end of the file or an error. The first read is made
  // before the loop: it nearly always brings the whole record (9 of the 570 instructions of an
  // unselected record, callgrind on 100,000 records).
  ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) override {
    ssize_t first = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    if (first == static_cast<ssize_t>(count) || first == 0) return first;
    if (first < 0 && errno != EINTR) return -errno;
    return TransferAll(
        static_cast<char*>(buffer), count, offset,
        [fd](char* at, size_t n, off_t where) { return ::pread(fd, at, n, where); },
        first > 0 ? static_cast<size_t>(first) : 0);
  }

  // Keeps writing until all is stored; a result below `count` means the host took no more
  // without saying why.
  ssize_t Pwrite(int fd, const void* buffer, size_t count, int64_t offset) override {
    return TransferAll(static_cast<const char*>(buffer), count, offset,
                       [fd](const char* at, size_t n, off_t where) { return ::pwrite(fd, at, n, where); });
  }

  int Sync(int fd) override {
    return Uninterrupted([fd] { return ::fdatasync(fd); });
  }

  // The descriptor is gone after close whatever it answers, so EINTR is not retried.
  int Close(int fd) override {
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return -errno;
  }

  int Unlink(const std::string& path) override {
    return Uninterrupted([&] { return ::unlink(path.c_str()); });
  }

  // Safe from several threads at once: the descriptor and the buffer are this call's own.
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) override {
    out.clear();
    int fd = OpenRaw(path, O_RDONLY | O_DIRECTORY | kOpenFlags);
    if (fd < 0) return fd;
    struct Closed {
      int fd;
      ~Closed() { ::close(fd); }  // also when memory runs out while the names are kept
    } closed{fd};
    return ReadDirectory(fd, out);
  }

  bool CanTellCached() override { return NameCacheCanTell(); }
  bool IsCached(const std::string& path) override { return NameCached(path); }

  int64_t NowNs() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }

  int CheckAccess(const std::string& path, int mode) override {
    return Uninterrupted([&] { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS); });
  }

  int LockForWriting(int fd, int64_t offset, int64_t length) override {
    struct flock lock = RangeOf(F_WRLCK, offset, length);
    return RangeLock(fd, F_OFD_SETLK, lock);
  }

  int CanLockForWriting(int fd, int64_t offset, int64_t length) override {
    return NoLockAgainst(fd, F_WRLCK, offset, length);
  }

  int LockForReading(int fd, int64_t offset, int64_t length) override {
    struct flock lock = RangeOf(F_RDLCK, offset, length);
    return RangeLock(fd, F_OFD_SETLK, lock);
  }

  int CanLockForReading(int fd, int64_t offset, int64_t length) override {
    return NoLockAgainst(fd, F_RDLCK, offset, length);
  }

  int Unlock(int fd, int64_t offset, int64_t length) override {
    struct flock lock = RangeOf(F_UNLCK, offset, length);
    return RangeLock(fd, F_OFD_SETLK, lock);
  }

  int ClaimForRun(int fd, RunClaim claim) override {
    struct flock lock = RangeOf(claim == RunClaim::Changing ? F_WRLCK : F_RDLCK, kRunClaimByte, 1);
    return RangeLock(fd, F_OFD_SETLK, lock);
  }

  // A use that changes the board would write: every lock on the byte denies it.
  int ShareModeDenies(int fd, RunClaim claim) override {
    short asked = claim == RunClaim::Changing ? F_WRLCK : F_RDLCK;
    int result = NoLockAgainst(fd, asked, kShareModeByte, 1);
    if (result == -EINVAL || result == -EOVERFLOW) result = NoLockAgainst(fd, asked, kShareModeByteIn31Bits, 1);
    return result == -EAGAIN ? 1 : result;
  }

  // A read lease is refused exactly while the file is open for writing anywhere on this machine;
  // it needs a descriptor open for reading only.
  int TakeReadLease(int fd) override {
    if (!LeaseBreaksIgnored()) return -ENOLCK;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return 0;
    if (errno != EAGAIN) return -errno;
    return LeaseRefusalMeansWriter(fd) ? 1 : -ENOLCK;
  }

  // While a read lease is being broken the kernel answers with the type it is to be cut to.
  int LeaseBroken(int fd) override {
    int type = ::fcntl(fd, F_GETLEASE);
    if (type < 0) return -errno;
    return type == F_RDLCK ? 0 : 1;
  }

 private:
  // 0 when a lock of type `type` on the range meets no other holder's, -EAGAIN when it does.
  static int NoLockAgainst(int fd, short type, int64_t offset, int64_t length) {
    struct flock lock = RangeOf(type, offset, length);
    if (int result = RangeLock(fd, F_OFD_GETLK, lock); result < 0) return result;
    return lock.l_type == F_UNLCK ? 0 : -EAGAIN;
  }
};

}  // namespace

int HostFs::LookUpToProbe(const std::string& path, ProbedFile& out) {
  HostStat st;
  if (int result = StatWithMount(path, st); result != 0) return result;
  out = ProbedFileOf(st);
  return 0;
}

std::string HostDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string HostNamePrefix(const std::string& directory) {
  if (directory == ".") return {};
  return directory == "/" ? directory : directory + "/";
}

HostFs& PosixFs() {
  static Posix posix;
  return posix;
}

// An eventfd needs no file system, so it can be reserved inside any mount namespace or chroot.
int ReserveDescriptor() {
  int fd = ::eventfd(0, EFD_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

void ReleaseDescriptor(int fd) { ::close(fd); }

}  // namespace vozudo::platform
