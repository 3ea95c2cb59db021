// The board's file database: headerless 338-byte FileEntry records, read one at a time and
// rewritten in place when a size is corrected.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "support/fatal_error.h"
#include "support/run_files.h"

namespace vozudo::verify {

inline constexpr size_t kRecordLength = 338;

// Where the fields lie in a record, counted from 0.
inline constexpr size_t kFileSizeOffset = 13;  // 32-bit signed, little-endian
inline constexpr size_t kFileSizeWidth = 4;
inline constexpr size_t kFilePathOffset = 45;
inline constexpr size_t kFilePathWidth = 41;
inline constexpr size_t kDirIdOffset = 106;
inline constexpr size_t kDirIdWidth = 4;

struct FileEntry {
  FileEntry() : bytes{} {}
  // For a record about to be read over whole: its bytes are not zeroed first (43 of the 570
  // instructions of a record, callgrind on the 100,000-record bench board).
  struct ToBeRead {};
  explicit FileEntry(ToBeRead) {}

  std::array<uint8_t, kRecordLength> bytes;
  // All 338 bytes came from the file. A record cut short by the end of the file (another program
  // shortened the database during the walk) is zero-filled but must never be written back.
  bool whole = true;
};

// Field views into the record; the texts end at their first NUL.
std::string_view DirIdOf(const FileEntry& entry);
std::string_view PathOf(const FileEntry& entry);
int32_t FileSizeOf(const FileEntry& entry);
// A copy with the size field holding `size`; the other 334 bytes unchanged.
FileEntry WithFileSize(const FileEntry& entry, int32_t size);

// Opens `path` as `file` with the fall-backs (read-write, created when missing, write-only,
// read-only).
void OpenRecordFile(support::RunFiles& files, support::RunFile file, std::string_view path,
                    support::ErrorLocation where);
// Opening the file database in two steps. The first, made before the run shows or logs anything,
// opens a database that exists and holds it against other runs of this program (one that holds it
// already ends this run there, with "Permission denied" at `where`); any other failure of that
// open is kept. The second, where the open stands in the run's order, raises the failure kept, or
// opens a database that did not exist yet, creating it, and holds that.
struct DatabaseOpening {
  bool open = false;  // the first step opened the database and holds it
  int error = 0;      // else the failure of its open, for the second step to raise; 0: open it there
};
DatabaseOpening OpenDatabaseEarly(support::RunFiles& files, std::string_view path, support::ErrorLocation where);
void OpenDatabase(support::RunFiles& files, const DatabaseOpening& opening, std::string_view path,
                  support::ErrorLocation where);
// floor(length / 338), of the length taken at the open.
int64_t RecordCount(const support::RunFiles& files);
// Record n (from 1) of the database, zero-filled past the end of the file.
FileEntry ReadRecord(support::RunFiles& files, int64_t n, support::ErrorLocation where);
// Writes the FileSize of `entry` over that of record n, which was read as `as_read`; the record's
// other bytes are left as the file holds them. A record that was not read whole is never
// written: the run ends with "Path/File access error" before anything reaches the file.
void RewriteRecord(support::RunFiles& files, int64_t n, const FileEntry& entry, const FileEntry& as_read,
                   support::ErrorLocation where);
void CloseRecordFile(support::RunFiles& files, support::RunFile file, support::ErrorLocation where);

}  // namespace vozudo::verify
