// Every place in the program's statements that a failure report can name, as segment:offset:
// 0001 the run's steps, 0002 the screen layout, 0003 the end of the run.
#pragma once

#include "support/fatal_error.h"

namespace vozudo::support::site {

// The run's steps.
inline constexpr ErrorLocation kOutOfMemory{0x0001, 0x0010};
inline constexpr ErrorLocation kUnexpected{0x0001, 0x0011};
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

// The screen layout: each cursor placement names its own statement when it is refused.
inline constexpr ErrorLocation kFrameBand{0x0002, 0x0010};
inline constexpr ErrorLocation kFrameBlankRow{0x0002, 0x0020};
inline constexpr ErrorLocation kFrameRuleRow{0x0002, 0x0030};
inline constexpr ErrorLocation kFrameAbortHint{0x0002, 0x0040};
inline constexpr ErrorLocation kFrameTitle{0x0002, 0x0050};
inline constexpr ErrorLocation kFrameByline{0x0002, 0x0060};
inline constexpr ErrorLocation kHeaderBlankRow4{0x0002, 0x0070};
inline constexpr ErrorLocation kHeaderScanning{0x0002, 0x0080};
inline constexpr ErrorLocation kHeaderBlankRow5{0x0002, 0x0090};
inline constexpr ErrorLocation kHeaderIdList{0x0002, 0x00A0};
inline constexpr ErrorLocation kHeaderColumns{0x0002, 0x00B0};
inline constexpr ErrorLocation kTotalPosition{0x0002, 0x00C0};
inline constexpr ErrorLocation kListBand{0x0002, 0x00D0};
inline constexpr ErrorLocation kCounterColumn{0x0002, 0x00E0};
inline constexpr ErrorLocation kListLineColumn{0x0002, 0x00F0};
inline constexpr ErrorLocation kAbortedColumn{0x0002, 0x0100};
inline constexpr ErrorLocation kCompletedColumn{0x0002, 0x0110};
inline constexpr ErrorLocation kDryRunNotice{0x0002, 0x0120};

// The end of the run: writing out the files still open.
inline constexpr ErrorLocation kCloseAllFiles{0x0003, 0x0010};

}  // namespace vozudo::support::site
