// The read-ahead's face over a file system, with the machine's facts as the host tells them.
#include "dosfs/lookup_host.h"

#include "dosfs/host_facts.h"

namespace vozudo::platform {

bool FileSystemLookups::OnRotationalDisk(const std::string& path) { return platform::OnRotationalDisk(path); }
bool FileSystemLookups::ServedByAServer(const std::string& path) { return platform::ServedByAServer(path); }
int FileSystemLookups::UsableCpus() { return platform::UsableCpus(); }
int64_t FileSystemLookups::DescriptorLimit() { return platform::DescriptorLimit(); }

LookupHost& PosixLookup() {
  static FileSystemLookups host(PosixFs());  // a trivial destructor: nothing of it is undone at exit
  return host;
}

}  // namespace vozudo::platform
