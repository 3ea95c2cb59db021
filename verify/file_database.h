// The board's file database: headerless 338-byte FileEntry records, read one at a time and
// rewritten in place when a size is corrected.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/dos_files.h"
#include "support/fatal_error.h"
#include "support/open_files.h"

namespace vozudo::verify {

inline constexpr size_t kRecordLength = 338;

struct FileEntry {
  std::array<uint8_t, kRecordLength> bytes{};
};

// Field views into the record; the texts end at their first NUL.
std::string_view DirIdOf(const FileEntry& entry);   // bytes 107..110
std::string_view PathOf(const FileEntry& entry);    // bytes 46..86
int32_t FileSizeOf(const FileEntry& entry);         // bytes 14..17, little-endian
// A copy with bytes 14..17 holding `size`; the other 334 bytes unchanged.
FileEntry WithFileSize(const FileEntry& entry, int32_t size);

// Opens `path` with the fall-backs (read-write, created when missing, write-only, read-only) into
// `file` and lists it among the open files. Raises the open's error at `where`.
void OpenRecordFile(platform::DosFileSystem& fs, support::OpenFileList& files, std::string_view path,
                    platform::DosFile& file, support::ErrorLocation where);
int64_t RecordCount(const platform::DosFile& file);
void ReadRecord(platform::DosFileSystem& fs, support::OpenFileList& files, platform::DosFile& file, int64_t n,
                FileEntry& entry, support::ErrorLocation where);
// Writes `entry` over record n. When the disk fills part-way, the bytes of `as_read` are put back
// over the part that was written, so no record is left half-rewritten.
void RewriteRecord(platform::DosFileSystem& fs, support::OpenFileList& files, platform::DosFile& file,
                   int64_t n, const FileEntry& entry, const FileEntry& as_read, support::ErrorLocation where);
void CloseRecordFile(support::OpenFileList& files, platform::DosFile& file, support::ErrorLocation where);

}  // namespace vozudo::verify
