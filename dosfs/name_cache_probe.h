// The kernel's word on whether a path would be resolved from its caches alone: openat2 with
// RESOLVE_CACHED (Linux 5.12 and later), which fails at once instead of waiting for the disk.
#pragma once

#include <string>

namespace vozudo::platform {

// Whether the kernel can be asked at all; asked once a process.
bool NameCacheCanTell();
// Whether resolving `path` needs nothing but the caches (a cached "not there" counts as cached);
// false where the kernel cannot be asked.
bool NameCached(const std::string& path);

}  // namespace vozudo::platform
