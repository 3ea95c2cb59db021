/*
 * Turns numbered records of an open file into byte entries and back, and picks the fields out of
 * those bytes by fixed offset. The text readers return views into the entry's own bytes, so a view
 * must not outlive its entry. OpenRecordFile comes first, since it also puts the file on the
 * open-file list. A failed read or write closes the file through that list before it raises the
 * fault.
 */
#include "verify/file_database.h"

#include <cstring>

#include "support/error_catalogue.h"

namespace vozudo::verify {

using support::RaiseFatal;

namespace {

// The search stops at `width`, so a text that fills its field has no NUL and is taken at full
// width.
std::string_view TextField(const FileEntry& entry, size_t offset, size_t width) {
  const char* start = reinterpret_cast<const char*>(entry.bytes.data()) + offset;
  const void* nul = std::memchr(start, 0, width);
  return std::string_view(start, nul ? static_cast<const char*>(nul) - start : width);
}

constexpr size_t kSizeOffset = 13;

// Records count from 1: record 1 lies at byte 0, record 3 at 676.
int64_t RecordOffset(int64_t n) { return (n - 1) * static_cast<int64_t>(kRecordLength); }

[[noreturn]] void CloseAndRaise(support::OpenFileList& files, platform::DosFile& file, int fault,
                                support::ErrorLocation where) {
  // The result of this close is dropped, so the fault raised is the one that led here.
  files.Close(file);
  RaiseFatal(fault, where);
}

}  // namespace

// Four bytes: looked at one by one rather than through a library search.
std::string_view DirIdOf(const FileEntry& entry) {
  const char* start = reinterpret_cast<const char*>(entry.bytes.data()) + 106;
  size_t length = 0;
  while (length < 4 && start[length] != '\0') ++length;
  return std::string_view(start, length);
}

std::string_view PathOf(const FileEntry& entry) { return TextField(entry, 45, 41); }

int32_t FileSizeOf(const FileEntry& entry) {
  const uint8_t* b = entry.bytes.data() + kSizeOffset;
  // Widened to unsigned before the shifts, so a high top byte cannot overflow a signed int: 10 27
  // 00 00 (hex) gives 10000, four FF bytes give -1.
  uint32_t value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return static_cast<int32_t>(value);
}

FileEntry WithFileSize(const FileEntry& entry, int32_t size) {
  FileEntry copy = entry;
  uint32_t value = static_cast<uint32_t>(size);
  // Lowest byte first, as FileSizeOf reads it: 70000 is stored as 70 11 01 00 (hex).
  for (int i = 0; i < 4; ++i) copy.bytes[kSizeOffset + i] = static_cast<uint8_t>(value >> (8 * i));
  return copy;
}

void OpenRecordFile(platform::DosFileSystem& fs, support::OpenFileList& files, std::string_view path,
                    platform::DosFile& file, support::ErrorLocation where) {
  if (int fault = fs.OpenRandom(path, file)) RaiseFatal(fault, where);
  // Listed only after the open succeeded.
  files.Add(file);
}

int64_t RecordCount(const platform::DosFile& file) {
  // A partial record at the end is not counted: 1000 bytes make 2 records.
  return file.length / static_cast<int64_t>(kRecordLength);
}

void ReadRecord(platform::DosFileSystem& fs, support::OpenFileList& files, platform::DosFile& file, int64_t n,
                FileEntry& entry, support::ErrorLocation where) {
  size_t got = 0;
  if (int fault = fs.ReadAt(file, RecordOffset(n), entry.bytes.data(), kRecordLength, got)) {
    CloseAndRaise(files, file, fault, where);
  }
  // A short read is no fault. The caller's entry may still hold an earlier record, so the bytes
  // not read are cleared: after 100 bytes, the other 238.
  if (got < kRecordLength) std::memset(entry.bytes.data() + got, 0, kRecordLength - got);
}

void RewriteRecord(platform::DosFileSystem& fs, support::OpenFileList& files, platform::DosFile& file,
                   int64_t n, const FileEntry& entry, const FileEntry& as_read, support::ErrorLocation where) {
  if (int fault = fs.WriteAt(file, RecordOffset(n), entry.bytes.data(), kRecordLength)) {
    if (fault == support::error::kDiskFull) {
      // The part that reached the disk has room for the old bytes; the rest never changed.
      fs.WriteAt(file, RecordOffset(n), as_read.bytes.data(), kRecordLength);
    }
    CloseAndRaise(files, file, fault, where);
  }
}

void CloseRecordFile(support::OpenFileList& files, platform::DosFile& file, support::ErrorLocation where) {
  // Here a failed close is itself the fault raised.
  if (int fault = files.Close(file)) RaiseFatal(fault, where);
}

}  // namespace vozudo::verify
