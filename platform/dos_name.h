// DOS file names: made absolute against the drives, checked and shaped by the DOS name rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"

namespace vozudo::platform {

struct DosName {
  char drive = 'C';
  std::vector<std::string> components;  // upper-cased, shaped to 8.3; empty for the root
  std::string Text() const;             // "C:\DIR\FILE.EXT"
};

// Makes `name` absolute and checks it. Gives 0 and fills `out`, or a DOS error number:
// 52 empty name, 64 refused by the name rules, 68 relative name on a drive that does not exist,
// 76 absolute name on a drive that does not exist.
int MakeAbsolute(std::string_view name, const DriveTable& drives, DosName& out);

}  // namespace vozudo::platform
