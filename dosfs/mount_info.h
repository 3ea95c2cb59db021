// The process's mount table as the kernel writes it in /proc/self/mountinfo.
#pragma once

#include <string_view>
#include <vector>

#include "dosfs/host_fs.h"

namespace vozudo::platform {

// The mounts `text` lists, in its order; a line it cannot read is left out.
std::vector<HostMount> ParseMountInfo(std::string_view text);

}  // namespace vozudo::platform
