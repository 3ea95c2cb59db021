// When one look-up of a listed file tells what the probe's chain of opens (read-write, then
// write-only, then read-only) would: the file is a regular one that the read-only open, the last
// of the chain, is certain to be granted, so that the chain ends with the file open and measured
// whatever the earlier tries meet (a read-only file, a read-only mount, another's lease).
//
// Certain means from the mode alone, whatever ACL the file has: the run's user owns the file and
// the owner's read bit is set (an ACL's owner entry is those bits), or the run may read any file
// (CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH) and the file's owner and group are known in its user
// namespace (the kernel grants those capabilities on such files only). In a user namespace that
// maps only some ids an unknown one shows as the overflow id, which the run's own may be too, so
// no file showing it is settled by a look-up there. For any other user the group bits may be an ACL's mask and a named entry may
// deny what the other bits grant, so the file is opened as before.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "dosfs/host_fs.h"

namespace vozudo::platform {

struct ProbeReader {
  uint32_t uid = 0;        // the effective user
  bool reads_any = false;  // holds a capability that overrides the read permission
  // The process's user namespace maps every id (the initial one): no id shown is an unknown one.
  bool every_id_known = false;
};
// The process's own.
ProbeReader ProcessReader();

// The id the kernel shows for an owner or group unknown in the process's user namespace.
inline constexpr uint32_t kOverflowId = 65534;

// In the header, as it is asked once a probe and does little.
inline bool OpensForCertain(const ProbedFile& file, const ProbeReader& reader) {
  if (!file.regular) return false;  // a device, FIFO or socket may answer its open its own way
  if (!reader.every_id_known && (file.owner == kOverflowId || file.group == kOverflowId)) return false;
  if (file.owner == reader.uid && (file.permissions & S_IRUSR) != 0) return true;
  return reader.reads_any;
}
inline bool OpensForCertain(const HostStat& file, const ProbeReader& reader) {
  return OpensForCertain(ProbedFileOf(file), reader);
}

}  // namespace vozudo::platform
