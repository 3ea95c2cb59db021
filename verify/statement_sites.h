// The places in the run's statements that a failure report names, as segment:offset.
#pragma once

#include "support/fatal_error.h"

namespace vozudo::verify::site {

using support::ErrorLocation;

// The pairs are all different, so a report's segment and offset lead back to one name here; a new
// entry needs a pair of its own. The offsets fall into four groups by their high byte:
// configuration, log, database, and the work on a single file or record. Within a group each
// offset is 0x13 above the one before.
inline constexpr ErrorLocation kOpenConfiguration{0x0001, 0x0021};
inline constexpr ErrorLocation kReadConfigurationLine1{0x0001, 0x0034};
inline constexpr ErrorLocation kReadConfigurationLine2{0x0001, 0x0047};
inline constexpr ErrorLocation kCloseConfiguration{0x0001, 0x005A};
inline constexpr ErrorLocation kOpenLog{0x0001, 0x0105};
inline constexpr ErrorLocation kWriteLogHeader{0x0001, 0x0118};
inline constexpr ErrorLocation kWriteSizeEntry{0x0001, 0x012B};
inline constexpr ErrorLocation kWriteMissingEntry{0x0001, 0x013E};
inline constexpr ErrorLocation kCloseLog{0x0001, 0x0151};
inline constexpr ErrorLocation kOpenDatabase{0x0001, 0x0203};
inline constexpr ErrorLocation kReadRecord{0x0001, 0x0216};
inline constexpr ErrorLocation kCloseDatabase{0x0001, 0x0229};
inline constexpr ErrorLocation kProbeOpen{0x0001, 0x0302};
inline constexpr ErrorLocation kProbeClose{0x0001, 0x0315};
inline constexpr ErrorLocation kRewriteRecord{0x0001, 0x0328};
inline constexpr ErrorLocation kDeleteEmptyFile{0x0001, 0x033B};

}  // namespace vozudo::verify::site
