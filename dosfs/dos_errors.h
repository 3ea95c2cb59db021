// The DOS error numbers that the file layer gives back to the program.
#pragma once

namespace vozudo::platform::dos_error {

// Compile-time codes returned as plain int results; callers test for success against a literal 0,
// so kNone must stay zero.
inline constexpr int kNone = 0;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kDeviceTimeout = 24;
inline constexpr int kDeviceFault = 25;
inline constexpr int kBadFileNameOrNumber = 52;
// Also a probe's answer when the missing file could be created.
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
// A write that stores fewer bytes than asked gives this without any errno.
inline constexpr int kDiskFull = 61;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
// Covers directories and devices named as files, and deleting a file that has no write permission
// bit.
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

}  // namespace vozudo::platform::dos_error
