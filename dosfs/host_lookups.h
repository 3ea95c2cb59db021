// The read-only look-ups of the host's file system, the one face that the walk's name resolver and
// the read-ahead beside it both look through: metadata, a directory's listing, a read at an
// offset, the name cache's word and the clock. Nothing here opens a file for writing, creates,
// deletes or writes anything. Every variant answers these from several threads at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vozudo::platform {

struct HostStat {
  bool regular = false;
  bool directory = false;
  bool writable_by_anyone = true;  // false when mode & 0222 == 0: the DOS read-only attribute
  bool sticky = false;  // a directory whose entries only their owner, or the directory's, may remove
  uint32_t owner = 0;   // the owning user's id
  uint32_t group = 0;   // the owning group's id
  uint32_t permissions = 0;  // the mode's permission bits (07777)
  uint64_t mount_id = 0;     // the mount it was found on, where the look-up tells (0: unknown)
  int64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

struct HostDirEntry {
  std::string name;
  enum class Kind : uint8_t { Unknown, Regular, Directory, Other } kind = Kind::Unknown;
};

// Results follow the kernel's convention: a value >= 0 on success, -errno on failure.
class HostLookups {
 public:
  virtual int Stat(const std::string& path, HostStat& out) = 0;
  virtual int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) = 0;
  // Up to `count` bytes of `fd` at `offset`, without moving its offset; fewer only at its end.
  virtual ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) = 0;
  // Whether the host can tell IsCached's answer at all; without it IsCached says false.
  virtual bool CanTellCached() = 0;
  // Whether resolving `path` would be served from the kernel's caches alone. Only a hint: a wrong
  // answer costs time, never a result.
  virtual bool IsCached(const std::string& path) = 0;
  // The wall clock, in nanoseconds since the epoch, as the file system's times are kept.
  virtual int64_t NowNs() = 0;

 protected:
  ~HostLookups() = default;  // destroyed as what extends it
};

}  // namespace vozudo::platform
