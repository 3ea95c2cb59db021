// The census over the fault double on a real board: it counts every record of a database of
// several pieces, only the whole records of a database that ends early, and a read that fails
// ends it with that failure.
#include "board/area_census.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dosfs/dos_files.h"
#include "support/error_catalogue.h"
#include "support/error_locations.h"
#include "support/run_files.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/scratch_directory.h"
#include "board/file_database.h"
#include "board/record_pieces.h"

namespace vozudo::verify {
namespace {

using platform::FaultyHostFs;
using Call = FaultyHostFs::Call;
namespace site = support::site;
namespace e = support::error;

constexpr int64_t kRecords = 2 * kPieceRecords + 112;  // two whole pieces and a short one

// Record n: in area A0, A1 or A2 by its number, with a recorded size of n.
std::string RecordOf(int64_t n) {
  std::string record(kRecordLength, '\0');
  record[kDirIdOffset] = 'A';
  record[kDirIdOffset + 1] = static_cast<char>('0' + n % 3);
  for (size_t i = 0; i < kFileSizeWidth; ++i) record[kFileSizeOffset + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return record;
}

// The census's text of records 1 to `last`, counted here one by one.
std::string CensusOfFirst(int64_t last) {
  std::vector<AreaTally> areas;
  AreaTally total;
  for (int64_t n = 1; n <= last; ++n) {
    std::string name = "A" + std::to_string(n % 3);
    if (areas.size() < 3 && (areas.empty() || areas.back().dir_id != name)) areas.push_back(AreaTally{name, 0, 0});
    AreaTally& area = areas[static_cast<size_t>((n - 1) % 3)];
    ++area.records;
    area.recorded_bytes += n;
    ++total.records;
    total.recorded_bytes += n;
  }
  std::string text;
  for (const AreaTally& area : areas) {
    text += area.dir_id + " " + std::to_string(area.records) + " " + std::to_string(area.recorded_bytes) + "\n";
  }
  return text + "total " + std::to_string(total.records) + " " + std::to_string(total.recorded_bytes) + "\n";
}

TEST(AreaCensus, CountsWhatTheDatabaseHoldsWholeOrEndsWithTheFailedRead) {
  struct Case {
    const char* what;
    int failing_read;  // counted among the reads of the database; 0 for none
    int error;
    int64_t counted;  // records in the census when none fails
    int code;         // the census's failure, 0 for none
  };
  const Case cases[] = {
      {"every piece read whole", 0, 0, kRecords, 0},
      // A read that comes back short is the end of the file: its whole records count, no more.
      {"the database ending within the second piece", 2, FaultyHostFs::kShort, kPieceRecords + kPieceRecords / 2, 0},
      {"the third piece failing", 3, EIO, 0, e::kDeviceIoError},
      {"the first piece refused", 1, EACCES, 0, e::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ScratchDirectory board;
    board.Write("VOZUDO.CFG", "VOZUDO\r\nC:\\FILES.DAT\r\n");
    std::string database;
    for (int64_t n = 1; n <= kRecords; ++n) database += RecordOf(n);
    board.Write("FILES.DAT", database + std::string(100, 'Q'));  // and a piece of a record, which is none
    FaultyHostFs host(platform::PosixFs());
    platform::DosFileSystem fs(host, board.DriveC());
    support::RunFiles files(fs);
    if (c.failing_read > 0) host.Fail("FILES.DAT", Call::Pread, c.failing_read, c.error);
    try {
      AreaCensus census = TakeAreaCensus(files);
      EXPECT_EQ(c.code, 0) << "no read failed";
      EXPECT_EQ(CensusText(census), CensusOfFirst(c.counted));
    } catch (const support::FatalError& error) {
      EXPECT_EQ(error.code, c.code);
      EXPECT_EQ(error.where.segment, site::kReadRecord.segment);
      EXPECT_EQ(error.where.offset, site::kReadRecord.offset);
      EXPECT_EQ(error.file.dos_name, "C:\\FILES.DAT");
      while (files.AnyOpen()) files.CloseNext(support::ErrorLocation{});
    }
  }
}

}  // namespace
}  // namespace vozudo::verify
