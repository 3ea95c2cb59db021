// What the read-ahead asks of the host besides the seam's look-ups: whether a name's look-up would
// be served from the kernel's caches, whether a file lies on a spinning disk, how many CPUs the
// process may use.
#pragma once

#include <string>

namespace vozudo::platform {

// Whether resolving `path` needs the disk. Asked with openat2(RESOLVE_CACHED), which answers from
// the name cache alone and fails at once instead of waiting; on a kernel without it, a plain
// look-up is timed and a slow one counts as uncached (it has then warmed the name all the same).
// Only a hint: a wrong answer costs time, never a result.
bool LookupIsCached(const std::string& path);

// The block device under the open file `fd` is rotational (/sys/dev/block/M:m/queue/rotational);
// false for a file system without a block device (tmpfs, FUSE, network) and when it cannot tell.
bool OnRotationalDisk(int fd);

// The CPUs this process may run on (its affinity mask, so taskset counts), at least 1.
int UsableCpus();

// Up to `count` bytes of the open file `fd` at `offset`, without moving its offset; fewer only at
// its end or on a failure.
size_t ReadSharedAt(int fd, void* buffer, size_t count, int64_t offset);

}  // namespace vozudo::platform
