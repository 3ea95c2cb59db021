#include "board/record_pieces.h"

#include <algorithm>
#include <cstring>

namespace vozudo::verify {

using support::RunFile;

RecordPiece::RecordPiece(int64_t count)
    : bytes_(static_cast<size_t>(std::clamp<int64_t>(count, 1, kPieceRecords)) * kRecordLength) {}

size_t RecordPiece::Length(int64_t first, int64_t last) const {
  const int64_t records = std::clamp<int64_t>(last - first + 1, 0, kPieceRecords);
  return std::min(static_cast<size_t>(records) * kRecordLength, bytes_.size());
}

int64_t RecordPiece::Took(int64_t first, size_t got) {
  first_ = first;
  held_ = static_cast<int64_t>(got / kRecordLength);
  return held_;
}

void RecordPiece::CopyRecord(int64_t n, FileEntry& entry) const {
  std::memcpy(entry.bytes.data(), Record(n), kRecordLength);
}

RecordPieces::RecordPieces(support::RunFiles& files, int64_t count) : files_(files), count_(count), piece_(count) {}

RecordView RecordPieces::Alone(FileEntry entry) {
  alone_ = entry;
  return RecordView{alone_.bytes.data(), alone_.whole};
}

RecordView RecordPieces::Read(int64_t n, support::ErrorLocation where) {
  piece_.Forget();
  const int64_t last = std::min(count_, n + kPieceRecords - 1);
  if (last <= n || n <= alone_until_) return Alone(ReadRecord(files_, n, where));
  size_t got = 0;
  if (files_.TryReadAt(RunFile::Database, RecordPiece::Offset(n), piece_.Bytes(), piece_.Length(n, last), got) != 0) {
    // Which record's bytes failed is not told: each is read alone, and the failure comes at its own.
    alone_until_ = last;
    return Alone(ReadRecord(files_, n, where));
  }
  if (piece_.Took(n, got) > 0) return RecordView{piece_.Record(n), true};
  // The file ends within record n: another program shortened the database. The records after it
  // are read at their turn, as the file then stands.
  FileEntry entry{};
  std::memcpy(entry.bytes.data(), piece_.Bytes(), got);
  entry.whole = false;
  return Alone(entry);
}

}  // namespace vozudo::verify
