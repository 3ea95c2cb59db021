// The reads of the file database, the walk's, the read-ahead's and the census's: many records at a
// time into one buffer of a fixed size, whatever the size of the database, each record then handed
// out in turn.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/run_files.h"
#include "board/file_database.h"

namespace vozudo::verify {

// Records a read: 194 of them, 65,572 bytes, the buffer's size whatever the database's. A pread a
// piece instead of one a record: 1,035 instead of 200,004 on a board of 200,000 records, a tenth
// selected (strace -c), and 0.47 x the wall time on bench/run's upper-case board, 0.88 x on its
// faults board (bench/compare, 5 pairs). Against 194, pieces of 48 records took 1.032 x on the
// upper-case board, of 776 1.000 x, of 3,104 1.004 x: 64 KiB is where larger pieces stop paying.
inline constexpr int64_t kPieceRecords = 194;

// One piece of the database in memory: the whole records read from `First()` on.
class RecordPiece {
 public:
  // Room for a piece of a database of `count` records.
  explicit RecordPiece(int64_t count);

  // Where the piece of records `first` to `last` lies in the file, and its length there: from
  // `first` on, at most kPieceRecords of them.
  static int64_t Offset(int64_t first) { return RecordOffset(first); }
  size_t Length(int64_t first, int64_t last) const;
  uint8_t* Bytes() { return bytes_.data(); }
  // After `got` bytes were read into Bytes() from Offset(first): the records they hold whole.
  int64_t Took(int64_t first, size_t got);
  void Forget() { held_ = 0; }

  int64_t First() const { return first_; }
  int64_t Held() const { return held_; }
  // One compare for first_ <= n < first_ + held_, record numbers never being negative: with the
  // copy of a checked record inline, the walk takes 7 instructions a record to hand one out
  // instead of 16 (callgrind, bench/run's 100,000-record board).
  bool Holds(int64_t n) const { return static_cast<uint64_t>(n - first_) < static_cast<uint64_t>(held_); }
  // Record n, which the piece holds: its bytes where they lie, and a copy of them into `entry`.
  const uint8_t* Record(int64_t n) const { return bytes_.data() + static_cast<size_t>(n - first_) * kRecordLength; }
  void CopyRecord(int64_t n, FileEntry& entry) const;

 private:
  std::vector<uint8_t> bytes_;
  int64_t first_ = 0;  // the record at the start of the piece
  int64_t held_ = 0;   // whole records the piece holds
};

// A record as the walk's reads hand it out: its kRecordLength bytes where they lie, valid until
// the next record is asked for or the piece is read afresh. The walk looks at most records only
// for their DirID, so a record is copied out only for one that is checked: the copy of its 338
// bytes cost 56 of the 522 instructions of a record (callgrind, bench/run's 100,000-record board).
struct RecordView {
  const uint8_t* bytes;
  bool whole;  // as FileEntry's
  FileEntry Entry() const {
    FileEntry entry{FileEntry::ToBeRead{}};
    std::memcpy(entry.bytes.data(), bytes, kRecordLength);
    entry.whole = whole;
    return entry;
  }
};

// Records in a row as the walk's reads hand them out: `records` of them (at least one), each
// kRecordLength bytes after the one before, from `bytes` on, valid as a RecordView's.
struct RecordStretch {
  const uint8_t* bytes;
  bool whole;  // as FileEntry's, for every record of the stretch
  int64_t records;
};

class RecordPieces {
 public:
  // Reads records 1 to `count` of the run's database, in order.
  RecordPieces(support::RunFiles& files, int64_t count);

  // Record n, the one after the last handed out (from 1), as ReadRecord would give it at
  // `where`: zero-filled and not whole where the file ended within it, and its read's failure
  // raised at `where` when it is this record's own. A record handed out may be older than one
  // read alone at its turn: nothing is written or logged on the strength of it without the check
  // under its lock (RecordHold).
  RecordView Next(int64_t n, support::ErrorLocation where) {
    const RecordStretch stretch = From(n, where);
    return RecordView{stretch.bytes, stretch.whole};
  }
  // Record n as Next gives it, with the records after it that the piece holds as well: the walk
  // steps through them without asking for each, 7 instructions a record less (callgrind,
  // bench/run's 100,000-record board).
  RecordStretch From(int64_t n, support::ErrorLocation where) {
    if (!piece_.Holds(n)) {
      RecordView record = Read(n, where);
      if (!piece_.Holds(n)) return RecordStretch{record.bytes, record.whole, 1};
    }
    return RecordStretch{piece_.Record(n), true, piece_.First() + piece_.Held() - n};
  }
  // Forgets the records the piece holds: the next is read from the file.
  void ReadAfresh() { piece_.Forget(); }

 private:
  RecordView Read(int64_t n, support::ErrorLocation where);
  // A record read alone, or cut short by the end of the file, where the view of it points.
  RecordView Alone(FileEntry entry);

  support::RunFiles& files_;
  int64_t count_;
  RecordPiece piece_;
  // After a piece read failed: records up to this one are read one at a time, so that the failure
  // is met at the record whose bytes could not be read, after every record before it was walked.
  int64_t alone_until_ = 0;
  FileEntry alone_{FileEntry::ToBeRead{}};
};

}  // namespace vozudo::verify
