#include "board/file_database.h"

#include <cstring>

#include "support/error_catalogue.h"

namespace vozudo::verify {

using support::RunFile;

namespace {

// FileSize's four bytes, little-endian, at `field`.
void LayFileSize(uint8_t* field, int32_t size) {
  uint32_t value = static_cast<uint32_t>(size);
  for (size_t i = 0; i < kFileSizeWidth; ++i) field[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Record n read over `entry`, zero-filled past the end of the file.
void ReadRecordInto(support::RunFiles& files, int64_t n, support::ErrorLocation where, FileEntry& entry) {
  size_t got = files.ReadAt(RunFile::Database, RecordOffset(n), entry.bytes.data(), kRecordLength, where);
  entry.whole = got == kRecordLength;
  if (got < kRecordLength) std::memset(entry.bytes.data() + got, 0, kRecordLength - got);
}

}  // namespace

// Four bytes: looked at one by one rather than through a library search.
std::string_view DirIdOf(const uint8_t* record) {
  const char* start = reinterpret_cast<const char*>(record) + kDirIdOffset;
  size_t length = 0;
  while (length < kDirIdWidth && start[length] != '\0') ++length;
  return std::string_view(start, length);
}

int32_t FileSizeOf(const FileEntry& entry) { return FileSizeOf(entry.bytes.data()); }

int32_t FileSizeOf(const uint8_t* record) {
  const uint8_t* b = record + kFileSizeOffset;
  uint32_t value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return static_cast<int32_t>(value);
}

FileEntry WithFileSize(const FileEntry& entry, int32_t size) {
  FileEntry copy = entry;
  LayFileSize(copy.bytes.data() + kFileSizeOffset, size);
  return copy;
}

void OpenRecordFile(support::RunFiles& files, RunFile file, std::string_view path, support::ErrorLocation where) {
  files.OpenRandom(file, path, where);
}

DatabaseOpening OpenDatabaseEarly(support::RunFiles& files, std::string_view path, support::ErrorLocation where) {
  int error = files.OpenRandomExisting(RunFile::Database, path);
  if (error == support::error::kFileNotFound) return {};  // created in its place in the run
  if (error != 0) return DatabaseOpening{false, error};
  // Opened ahead of its place only while the log can still be opened beside it: a run short of
  // handles meets the lack where it always has, at the database's open.
  if (!files.HandleToSpare()) {
    files.Close(RunFile::Database, where);
    return {};
  }
  // The share mode is waited for first: a run that holds its claim has met every DOS program's.
  files.WaitForShareMode(RunFile::Database, where);
  files.ClaimForRun(RunFile::Database, where);
  return DatabaseOpening{true, 0};
}

void OpenDatabase(support::RunFiles& files, const DatabaseOpening& opening, std::string_view path,
                  support::ErrorLocation where) {
  if (opening.open) return;
  if (opening.error != 0) files.RaiseOpenFailure(RunFile::Database, opening.error, where);
  OpenRecordFile(files, RunFile::Database, path, where);
  files.WaitForShareMode(RunFile::Database, where);
  files.ClaimForRun(RunFile::Database, where);
}

int64_t RecordCount(const support::RunFiles& files) {
  return files.Length(RunFile::Database) / static_cast<int64_t>(kRecordLength);
}

FileEntry ReadRecord(support::RunFiles& files, int64_t n, support::ErrorLocation where) {
  FileEntry entry{FileEntry::ToBeRead{}};
  ReadRecordInto(files, n, where, entry);
  return entry;
}

bool ListsTheSameFile(const FileEntry& a, const FileEntry& b) {
  auto field = [](const FileEntry& entry, size_t offset, size_t width) {
    return std::string_view(reinterpret_cast<const char*>(entry.bytes.data()) + offset, width);
  };
  return field(a, kFilePathOffset, kFilePathWidth) == field(b, kFilePathOffset, kFilePathWidth) &&
         field(a, kDirIdOffset, kDirIdWidth) == field(b, kDirIdOffset, kDirIdWidth);
}

RecordHold::RecordHold(support::RunFiles& files, int64_t n, platform::LockKind kind, support::ErrorLocation where)
    : files_(files), record_{RecordOffset(n), static_cast<int64_t>(kRecordLength)}, kind_(kind), where_(where) {
  // The lock spans the whole record, as a node locks the record it updates; it is waited for
  // before anything else is held, so that the wait holds up no other program.
  held_ = files_.Lock(RunFile::Database, record_, kind_, where_);
  files_.WaitForShareMode(RunFile::Database, where_);
  int64_t length = 0;
  if (!files_.StillNamed(RunFile::Database, &length)) {
    files_.Refuse(RunFile::Database, support::error::kPermissionDenied, where_,
                  "another program replaced the file database");
  }
  // Writing past the end would grow the file back with zeros where the board's bytes were.
  if (length < record_.offset + record_.length) {
    files_.Refuse(RunFile::Database, support::error::kPathFileAccessError, where_);
  }
  // Read in place, not copied in: a hold, its locks and look included, 516 instructions instead of
  // 585 (callgrind, bench/run's faults board, read-ahead off).
  ReadRecordInto(files_, n, where_, now_);
  if (!now_.whole) files_.Refuse(RunFile::Database, support::error::kPathFileAccessError, where_);
}

RecordHold::~RecordHold() {
  if (held_) files_.Unlock(RunFile::Database, record_);
}

void RecordHold::WriteSize(int32_t size) {
  if (kind_ == platform::LockKind::Reading) {
    kind_ = platform::LockKind::Writing;
    held_ = files_.Lock(RunFile::Database, record_, kind_, where_) || held_;
  }
  // FileSize alone: whatever another program wrote to the rest of the record since it was read
  // (a download counted, a description mended) stays.
  // Only the field is made anew and kept, with no copy of the whole record before and after: 128
  // instructions a rewrite instead of 229 (callgrind, bench/run's faults board, read-ahead off).
  std::array<uint8_t, kFileSizeWidth> corrected;
  LayFileSize(corrected.data(), size);
  uint8_t* field = now_.bytes.data() + kFileSizeOffset;
  files_.WriteInPlace(RunFile::Database, record_.offset + static_cast<int64_t>(kFileSizeOffset), corrected.data(),
                      field, kFileSizeWidth, where_);
  std::memcpy(field, corrected.data(), kFileSizeWidth);
}

void CloseRecordFile(support::RunFiles& files, RunFile file, support::ErrorLocation where) { files.Close(file, where); }

}  // namespace vozudo::verify
