#include "verify/record_pieces.h"

#include <algorithm>
#include <cstring>

namespace vozudo::verify {

using support::RunFile;

RecordPieces::RecordPieces(support::RunFiles& files, int64_t count)
    : files_(files), count_(count), piece_(static_cast<size_t>(std::min(count, kPieceRecords)) * kRecordLength) {}

FileEntry RecordPieces::Next(int64_t n, support::ErrorLocation where) {
  if (n >= first_ && n < first_ + held_) return Held(n);
  return Read(n, where);
}

FileEntry RecordPieces::Held(int64_t n) const {
  FileEntry entry{FileEntry::ToBeRead{}};
  std::memcpy(entry.bytes.data(), piece_.data() + static_cast<size_t>(n - first_) * kRecordLength, kRecordLength);
  return entry;
}

FileEntry RecordPieces::Read(int64_t n, support::ErrorLocation where) {
  held_ = 0;
  const int64_t records = std::min(count_ - n + 1, kPieceRecords);
  if (records <= 1 || n <= alone_until_) return ReadRecord(files_, n, where);
  size_t got = 0;
  const int64_t offset = (n - 1) * static_cast<int64_t>(kRecordLength);
  if (files_.TryReadAt(RunFile::Database, offset, piece_.data(), static_cast<size_t>(records) * kRecordLength, got) !=
      0) {
    // Which record's bytes failed is not told: each is read alone, and the failure comes at its own.
    alone_until_ = n + records - 1;
    return ReadRecord(files_, n, where);
  }
  first_ = n;
  held_ = static_cast<int64_t>(got / kRecordLength);
  if (held_ > 0) return Held(n);
  // The file ends within record n: another program shortened the database. The records after it
  // are read at their turn, as the file then stands.
  FileEntry entry{};
  std::memcpy(entry.bytes.data(), piece_.data(), got);
  entry.whole = false;
  return entry;
}

}  // namespace vozudo::verify
