// The walk's reads of the database in pieces, over the fault double on a real file: each record
// comes out as a read of it alone would give it, a failure comes at the record whose bytes could
// not be read, and a database shortened under the walk cuts its records as before.
#include "board/record_pieces.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dosfs/dos_files.h"
#include "support/error_catalogue.h"
#include "support/error_locations.h"
#include "support/run_files.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/scratch_directory.h"

namespace vozudo::verify {
namespace {

using platform::FaultyHostFs;
using Call = FaultyHostFs::Call;
namespace site = support::site;
namespace e = support::error;

constexpr int64_t kRecords = 2 * kPieceRecords + 112;  // two whole pieces and a short one

// Record n's bytes: its number, then a filler of its own.
std::string RecordOf(int64_t n) {
  std::string record(kRecordLength, static_cast<char>('A' + n % 50));
  std::string number = std::to_string(n);
  record.replace(0, number.size(), number);
  return record;
}

std::string Bytes(const FileEntry& entry) { return std::string(entry.bytes.begin(), entry.bytes.end()); }

struct Fault {
  int first;  // counted among the reads of the database
  int error;
  int times = 1;
};

struct Case {
  const char* what;
  std::vector<Fault> faults;
  int64_t length = -1;  // the database is cut to this many bytes once it is open; -1: never
  int64_t failing = 0;  // the record whose read fails, 0 for none
  int code = 0;         // that failure's error number
  int reads = 0;        // reads of the database made, when none fails
};

TEST(RecordPieces, EachRecordAsItsOwnReadWouldGiveIt) {
  constexpr int64_t kCut = 299 * static_cast<int64_t>(kRecordLength) + 100;  // within record 300
  const Case cases[] = {
      {"every piece read whole", {}, -1, 0, 0, 3},
      // 194 records, 194 more, the rest; a failed read, then each of its records alone.
      {"a piece failing once", {{1, EIO}}, -1, 0, 0, 1 + kPieceRecords + 2},
      {"a piece failing partway, then its third record", {{1, FaultyHostFs::kShortThen + EIO}, {4, EIO}}, -1, 3,
       e::kDeviceIoError},
      {"the second piece refused throughout", {{2, EACCES, 1 << 30}}, -1, kPieceRecords + 1, e::kPathFileAccessError},
      {"the second piece locked throughout", {{2, EAGAIN, 1 << 30}}, -1, kPieceRecords + 1, e::kPermissionDenied},
      // Record 300 comes short in its piece; each record after it is read at its turn.
      {"the database shortened under the walk", {}, kCut, 0, 0, 2 + 1 + (kRecords - 300)},
  };
  // Each case walked record by record (Next), and in the stretches the walk steps through (From).
  for (const bool by_stretch : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (by_stretch ? ", in stretches" : ", record by record"));
      platform::ScratchDirectory board;
      std::string database;
      for (int64_t n = 1; n <= kRecords; ++n) database += RecordOf(n);
      board.Write("FILES.DAT", database);
      FaultyHostFs host(platform::PosixFs());
      platform::DosFileSystem fs(host, board.DriveC());
      support::RunFiles files(fs);
      files.OpenForReading(support::RunFile::Database, "C:\\FILES.DAT", site::kOpenDatabase);
      for (const Fault& fault : c.faults) host.Fail("FILES.DAT", Call::Pread, fault.first, fault.error, fault.times);
      if (c.length >= 0) {
        ASSERT_EQ(::truncate(board.Path("FILES.DAT").c_str(), c.length), 0);
      }
      const int reads_before = host.Count(Call::Pread);
      RecordPieces records(files, kRecords);
      int64_t n = 1;
      // The stretch being stepped through: its next record, and how many records of it are left.
      RecordStretch stretch{nullptr, false, 0};
      try {
        for (; n <= kRecords; ++n) {
          FileEntry entry{};
          if (!by_stretch) {
            entry = records.Next(n, site::kReadRecord).Entry();
          } else {
            if (stretch.records == 0) {
              stretch = records.From(n, site::kReadRecord);
              ASSERT_GE(stretch.records, 1) << "record " << n;
              ASSERT_LE(n + stretch.records - 1, kRecords) << "record " << n;
            }
            entry = RecordView{stretch.bytes, stretch.whole}.Entry();
            stretch.bytes += kRecordLength;
            --stretch.records;
          }
          std::string expected = RecordOf(n);
          int64_t start = (n - 1) * static_cast<int64_t>(kRecordLength);
          bool whole = c.length < 0 || start + static_cast<int64_t>(kRecordLength) <= c.length;
          if (!whole) {
            size_t kept = c.length > start ? static_cast<size_t>(c.length - start) : 0;
            expected = expected.substr(0, kept) + std::string(kRecordLength - kept, '\0');
          }
          ASSERT_EQ(entry.whole, whole) << "record " << n;
          ASSERT_TRUE(Bytes(entry) == expected) << "record " << n;
        }
        EXPECT_EQ(c.failing, 0) << "no read failed";
        EXPECT_EQ(host.Count(Call::Pread) - reads_before, c.reads);
      } catch (const support::FatalError& error) {
        EXPECT_EQ(n, c.failing);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.where.segment, site::kReadRecord.segment);
        EXPECT_EQ(error.where.offset, site::kReadRecord.offset);
      }
      files.Close(support::RunFile::Database, site::kCloseDatabase);
    }
  }
}

// After ReadAfresh the next record is read from the file as it stands, not from the piece.
TEST(RecordPieces, ReadAfreshReadsTheRestAgain) {
  platform::ScratchDirectory board;
  board.Write("FILES.DAT", RecordOf(1) + RecordOf(2) + RecordOf(3));
  FaultyHostFs host(platform::PosixFs());
  platform::DosFileSystem fs(host, board.DriveC());
  support::RunFiles files(fs);
  files.OpenRandom(support::RunFile::Database, "C:\\FILES.DAT", site::kOpenDatabase);
  RecordPieces records(files, 3);
  EXPECT_TRUE(Bytes(records.Next(1, site::kReadRecord).Entry()) == RecordOf(1));
  // Another program writes records 2 and 3 anew.
  board.Write("FILES.DAT", RecordOf(1) + RecordOf(20) + RecordOf(30));
  EXPECT_TRUE(Bytes(records.Next(2, site::kReadRecord).Entry()) == RecordOf(2));  // as the piece was read
  records.ReadAfresh();
  EXPECT_TRUE(Bytes(records.Next(3, site::kReadRecord).Entry()) == RecordOf(30));
  files.Close(support::RunFile::Database, site::kCloseDatabase);
}

}  // namespace
}  // namespace vozudo::verify
