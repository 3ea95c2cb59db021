// Which mounts hold files whose look-up tells all that an open of them would: local file systems
// whose attributes are the file's own and whose access checks are the kernel's, from the mode.
// Network and FUSE file systems are not among them (the server may judge access itself, and the
// attributes the kernel holds may be stale), nor overlays (an open for writing copies the file up).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/host_fs.h"

namespace vozudo::platform {

// Whether files on a file system of `type` (as the mount table names it) are told by a look-up.
bool IsLocalFileSystem(std::string_view type);

class LocalMounts {
 public:
  // The mount that `host_path` lies on as far as its text tells, when it is a local one: its id,
  // which a look-up of the file must give for the look-up to stand (a link or a mount may lead
  // elsewhere). 0 when it is not local or not known. The mount table is read at the first call.
  uint64_t LocalMountOf(HostFs& host, const std::string& host_path);

 private:
  struct Mount {
    uint64_t id = 0;
    std::string point;
    bool local = false;
  };
  void Load(HostFs& host);
  uint64_t Find(std::string_view directory) const;

  bool loaded_ = false;
  std::vector<Mount> mounts_;
  std::string working_directory_;  // absolute, for relative host paths; empty when unknown
  // The last directory asked about and its answer: a board lists an area's files together.
  bool asked_ = false;
  std::string last_directory_;
  uint64_t last_mount_ = 0;
};

}  // namespace vozudo::platform
