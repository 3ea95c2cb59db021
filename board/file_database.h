// The board's file database: headerless 338-byte FileEntry records, read one at a time and
// rewritten in place when a size is corrected.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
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

// Where record n (from 1) begins in the file.
inline int64_t RecordOffset(int64_t n) { return (n - 1) * static_cast<int64_t>(kRecordLength); }

// Field views into the record; the texts end at their first NUL.
std::string_view DirIdOf(const uint8_t* record);  // of a record's kRecordLength bytes
// Inline, without a call of its own beside the other's: the run 26.80 M instead of 26.85 M
// (callgrind, bench/run's 100,000-record board).
inline std::string_view DirIdOf(const FileEntry& entry) { return DirIdOf(entry.bytes.data()); }
// Inline, without a call of its own beside the search for the NUL: the run 275.5 M instead of
// 276.4 M (callgrind, bench/run's faults board, read-ahead off).
inline std::string_view PathOf(const FileEntry& entry) {
  const char* start = reinterpret_cast<const char*>(entry.bytes.data()) + kFilePathOffset;
  const void* nul = std::memchr(start, 0, kFilePathWidth);
  return std::string_view(start, nul ? static_cast<size_t>(static_cast<const char*>(nul) - start) : kFilePathWidth);
}
int32_t FileSizeOf(const FileEntry& entry);
int32_t FileSizeOf(const uint8_t* record);  // likewise
// A copy with the size field holding `size`; the other 334 bytes unchanged.
FileEntry WithFileSize(const FileEntry& entry, int32_t size);

// Opens `path` as `file` with the fall-backs (read-write, created when missing, write-only,
// read-only).
void OpenRecordFile(support::RunFiles& files, support::RunFile file, std::string_view path,
                    support::ErrorLocation where);
// Opening the file database in two steps. The first, made before the run shows or logs anything,
// opens a database that exists and holds it against other runs of this program (one that holds it
// already ends this run there, with "Permission denied" at `where`, as does a DOS program's share
// mode that denies the run its use of the database); any other failure of that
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
// Whether a record holds the same listed file as another: its FilePath and DirID.
bool ListsTheSameFile(const FileEntry& a, const FileEntry& b);

// Record n held under a lock on its 338 bytes for one correction or removal, and read again under
// it: the record as checked may have been read long before, and another program may have changed
// it, moved it (a pack in place), shortened the database or put a new file in its place since.
// The hold makes sure of the file and reads the record; whatever it finds, nothing is written on
// the strength of the record as first read. Let go when the hold ends.
class RecordHold {
 public:
  // Locks the record (a read lock for a removal, which writes nothing of the database, a write lock
  // for a rewrite), waiting about a second for another holder to let go; then a DOS program's share
  // mode must not deny the run the change, the database's path must still name the file the run
  // holds open ("Permission denied", telling that another program replaced the database), and the
  // file must still hold the whole record ("Path/File access error", nothing written past its
  // end). Each refusal ends the run at `where`.
  RecordHold(support::RunFiles& files, int64_t n, platform::LockKind kind, support::ErrorLocation where);
  ~RecordHold();
  RecordHold(const RecordHold&) = delete;
  RecordHold& operator=(const RecordHold&) = delete;

  // The record as the file holds it now.
  const FileEntry& Now() const { return now_; }
  // Writes `size` over the record's FileSize, the other 334 bytes left as the file holds them;
  // a hold taken for reading is made a write lock first, waited for as the first lock was.
  void WriteSize(int32_t size);

 private:
  support::RunFiles& files_;
  platform::ByteRange record_;
  platform::LockKind kind_;
  support::ErrorLocation where_;
  bool held_ = false;
  FileEntry now_{FileEntry::ToBeRead{}};
};
void CloseRecordFile(support::RunFiles& files, support::RunFile file, support::ErrorLocation where);

}  // namespace vozudo::verify
