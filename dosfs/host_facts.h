// What the host tells of the machine and of the file systems under a path, for sizing work beside
// the walk: the disk's kind, whether a server answers the file system, the CPUs and descriptors the
// process may use.
#pragma once

#include <cstdint>
#include <string>

namespace vozudo::platform {

// The block device that `path` lies on is rotational; false for a file system without a block
// device (tmpfs, FUSE, network) and when it cannot tell.
bool OnRotationalDisk(const std::string& path);
// Whether `path` lies on a file system that a server answers (FUSE, NFS, SMB and the like).
bool ServedByAServer(const std::string& path);
// The CPUs this process may run on (its affinity mask, so taskset counts), at least 1.
int UsableCpus();
// How many descriptors the process may hold at once (RLIMIT_NOFILE, its soft limit).
int64_t DescriptorLimit();

}  // namespace vozudo::platform
