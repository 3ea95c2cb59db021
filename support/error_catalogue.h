// The message texts of the run's errors, the report's pieces and the start-up errors.
#pragma once

#include <cstdint>
#include <string_view>

namespace vozudo::support {

namespace error {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace error

inline constexpr uint8_t kClassErrors = 0x10;
inline constexpr uint8_t kClassReport = 0x80;
inline constexpr uint8_t kClassStartup = 0x98;

// The text for (class, number); a key not in the table gives "Unprintable error".
std::string_view CatalogueText(uint8_t cls, uint8_t number);

}  // namespace vozudo::support
