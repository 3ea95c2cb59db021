// The whole run in this process over the fault double: each file operation of a run fails at
// its k-th call with each kind of failure the file layer tells apart, and the run must end with
// the right report at the right place, having raised the moments up to the failure in order and
// left the database and the log as they must be. No root needed; the tmpfs and FUSE tests show
// the same on the real kernel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dosfs/dos_files.h"
#include "tests/support/file_bytes.h"
#include "terminal/keyboard.h"
#include "support/error_catalogue.h"
#include "support/error_locations.h"
#include "support/run_files.h"
#include "support/termination.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/record_bytes.h"
#include "tests/support/scratch_directory.h"
#include "board/file_database.h"
#include "verify/key_poll.h"
#include "verify/run_driver.h"
#include "verify/verify_log.h"

namespace vozudo::verify {
namespace {

using platform::FaultyHostFs;
using Call = FaultyHostFs::Call;
namespace site = support::site;
namespace e = support::error;

// Writes each moment down as it is raised.
class MomentRecorder final : public RunMoments {
 public:
  std::vector<std::string> seen;
  void RunStart(std::string_view) override { seen.push_back("RunStart"); }
  void TotalKnown(int64_t count) override { seen.push_back("TotalKnown " + std::to_string(count)); }
  void RecordReached(int64_t n) override { seen.push_back("RecordReached " + std::to_string(n)); }
  void SizeCorrected(std::string_view path, std::string_view, int32_t, int32_t) override {
    seen.push_back("SizeCorrected " + std::string(path));
  }
  void FileMissing(std::string_view path, std::string_view) override {
    seen.push_back("FileMissing " + std::string(path));
  }
  void EntryListed(std::string_view path, int32_t, std::string_view, const EntryStatus&) override {
    seen.push_back("EntryListed " + std::string(path));
  }
  void Aborted() override { seen.push_back("Aborted"); }
  void Completed() override { seen.push_back("Completed"); }
  void RunEnd() override { seen.push_back("RunEnd"); }
};

// The moments of the board's run when nothing fails.
const std::vector<std::string> kAllMoments = {
    "RunStart",
    "TotalKnown 4",
    "RecordReached 1",
    "EntryListed C:\\A\\SAME.ZIP",
    "RecordReached 2",
    "SizeCorrected C:\\A\\GREW.ZIP",
    "EntryListed C:\\A\\GREW.ZIP",
    "RecordReached 3",
    "FileMissing C:\\A\\EMPTY.ZIP",
    "EntryListed C:\\A\\EMPTY.ZIP",
    "RecordReached 4",
    "FileMissing C:\\A\\GONE.ZIP",
    "EntryListed C:\\A\\GONE.ZIP",
    "Completed",
    "RunEnd",
};

std::string Record(const std::string& path, int32_t size) {
  return test_support::RecordBytes({std::nullopt, path, "MISC", static_cast<uint32_t>(size)}, test_support::FlatFiller);
}

const std::string kEarlierLog = "an earlier run\r\n";
const std::string kDatabase = Record("C:\\A\\SAME.ZIP", 10) + Record("C:\\A\\GREW.ZIP", 20) +
                              Record("C:\\A\\EMPTY.ZIP", 5) + Record("C:\\A\\GONE.ZIP", 5);
const std::string kCorrected = Record("C:\\A\\SAME.ZIP", 10) + Record("C:\\A\\GREW.ZIP", 25) +
                               Record("C:\\A\\EMPTY.ZIP", 5) + Record("C:\\A\\GONE.ZIP", 5);

// The lines the run adds to the log, by letter: H the header, S the size line of GREW.ZIP, E and
// G the missing lines of EMPTY.ZIP and GONE.ZIP, T the trailer.
std::string LogLine(char kind) {
  switch (kind) {
    case 'S': return "  ** C:\\A\\GREW.ZIP[MISC] size-Orig: 20  New: 25";
    case 'E': return "  ** C:\\A\\EMPTY.ZIP of MISC is missing";
    case 'G': return "  ** C:\\A\\GONE.ZIP of MISC is missing";
    case 'T': return "--- End of log ---";
  }
  return "";
}

// The `nth` call of its kind on the file `file` fails, and `times - 1` more after it.
struct Fault {
  const char* file;
  Call call;
  int nth;
  int error;  // an errno, FaultyHostFs::kShort, or kShortThen + errno
  int times = 1;
};

struct Case {
  const char* what;
  std::vector<Fault> faults;
  int code;                    // the report's error number; 0 for a run that ends in order
  support::ErrorLocation where;
  size_t moments;              // how many of kAllMoments were raised
  bool corrected;              // the database holds the corrected record 2
  const char* log;             // the lines added to the log; nullptr: the log is as it was
  bool empty_file_kept;        // EMPTY.ZIP is still there
};

class RunFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(keys_), 0);  // a keyboard that never gives a key and never ends
  }
  void TearDown() override {
    ::close(keys_[0]);
    ::close(keys_[1]);
  }

  void MakeBoard(const platform::ScratchDirectory& board) {
    board.Write("VOZUDO.CFG", "x\r\nC:\\FILES.DAT\r\n");
    board.Write("VOZUDO.LOG", kEarlierLog);
    board.Write("FILES.DAT", kDatabase);
    board.MakeDirectory("A");
    board.Write("A/SAME.ZIP", std::string(10, 's'));
    board.Write("A/GREW.ZIP", std::string(25, 'g'));
    board.Write("A/EMPTY.ZIP", "");
  }

  static std::string Contents(const std::string& path) { return test_support::FileBytes(path); }

  // The whole run on `board` over `host`, ended as the program ends it; gives its exit code, and
  // the reports it wrote in `reports`.
  uint16_t Run(platform::FaultyHostFs& host, const platform::ScratchDirectory& board, MomentRecorder& recorder,
               std::string& reports) {
    platform::DosFileSystem fs(host, board.DriveC());
    support::RunFiles files(fs);
    platform::Keyboard keyboard(keys_[0], false);
    VerifyLog log(files);
    MomentList moments{&recorder, &log};
    RunContext run{files, keyboard, moments};
    support::FatalError failure;
    try {
      RunVerification(run, " MISC");
    } catch (const support::FatalError& error) {
      failure = error;
      reports = support::ErrorReport(error);
    }
    support::EndOfRun end;
    end.write_system_text = [&](std::string_view text) { reports.append(text); };
    end.await_key = [] {};
    end.restore_console = [] {};
    end.input_redirected = end.output_redirected = true;
    return support::Termination(failure, files, end).code;
  }

  // The last report of `reports`, with the line break that starts each.
  static std::string LastReport(const std::string& reports) {
    return reports.substr(reports.rfind("\r\n", reports.size() - 3));
  }

  int keys_[2] = {-1, -1};
};

TEST_F(RunFaults, EachFileOperationFailsWithItsReport) {
  const std::vector<Case> cases = {
      {"nothing fails", {}, 0, {}, kAllMoments.size(), true, "HSEGT", false},
      {"configuration refused", {{"VOZUDO.CFG", Call::Open, 1, EACCES}}, e::kPathFileAccessError,
       site::kOpenConfiguration, 0, false, nullptr, true},
      {"configuration locked", {{"VOZUDO.CFG", Call::Open, 1, EBUSY}}, e::kPermissionDenied, site::kOpenConfiguration,
       0, false, nullptr, true},
      {"configuration read, device", {{"VOZUDO.CFG", Call::Pread, 1, EIO}}, e::kDeviceIoError,
       site::kReadConfigurationLine1, 0, false, nullptr, true},
      {"configuration read cut short, then refused",
       {{"VOZUDO.CFG", Call::Pread, 1, FaultyHostFs::kShortThen + EACCES}}, e::kPathFileAccessError,
       site::kReadConfigurationLine1, 0, false, nullptr, true},
      {"configuration close, device", {{"VOZUDO.CFG", Call::Close, 1, EIO}}, e::kDeviceIoError,
       site::kCloseConfiguration, 0, false, nullptr, true},
      {"log open refused", {{"VOZUDO.LOG", Call::Open, 1, EACCES}}, e::kPathFileAccessError, site::kOpenLog, 1, false,
       nullptr, true},
      {"log open locked", {{"VOZUDO.LOG", Call::Open, 1, EAGAIN}}, e::kPermissionDenied, site::kOpenLog, 1, false,
       nullptr, true},
      {"log open, device", {{"VOZUDO.LOG", Call::Open, 1, EIO}}, e::kDeviceIoError, site::kOpenLog, 1, false, nullptr,
       true},
      {"log's end read, device", {{"VOZUDO.LOG", Call::Pread, 1, EIO}}, e::kDeviceIoError, site::kOpenLog, 1, false,
       nullptr, true},
      {"database open, device", {{"FILES.DAT", Call::Open, 1, EIO}}, e::kDeviceIoError, site::kOpenDatabase, 1, false,
       "H", true},
      {"database open refused", {{"FILES.DAT", Call::Open, 1, EACCES, 3}}, e::kPathFileAccessError, site::kOpenDatabase,
       1, false, "H", true},
      {"database count, device", {{"FILES.DAT", Call::Fstat, 1, EIO}}, e::kDeviceIoError, site::kOpenDatabase, 1, false,
       "H", true},
      // Another run of the program holds the database: met before anything is shown or logged.
      {"database held by another run", {{"FILES.DAT", Call::Claim, 1, EAGAIN}}, e::kPermissionDenied,
       site::kOpenDatabase, 0, false, nullptr, true},
      {"database without locks", {{"FILES.DAT", Call::Claim, 1, ENOLCK}}, 0, {}, kAllMoments.size(), true, "HSEGT",
       false},
      {"record read refused", {{"FILES.DAT", Call::Pread, 1, EACCES, 1 << 30}}, e::kPathFileAccessError, site::kReadRecord, 3,
       false, "H", true},
      {"record read locked", {{"FILES.DAT", Call::Pread, 1, EAGAIN, 1 << 30}}, e::kPermissionDenied, site::kReadRecord, 3, false,
       "H", true},
      {"record read cut short, then a device error",
       {{"FILES.DAT", Call::Pread, 1, FaultyHostFs::kShortThen + EIO}, {"FILES.DAT", Call::Pread, 3, EIO}},
       e::kDeviceIoError, site::kReadRecord, 5, false, "H", true},
      {"record cut short by the end, needing no correction", {{"FILES.DAT", Call::Pread, 1, FaultyHostFs::kShort}}, 0,
       {}, kAllMoments.size(), true, "HSEGT", false},
      {"record cut short by the end, needing a correction", {{"FILES.DAT", Call::Pread, 2, FaultyHostFs::kShort}},
       e::kPathFileAccessError, site::kRewriteRecord, 5, false, "H", true},
      {"rewrite, disk full", {{"FILES.DAT", Call::Pwrite, 1, ENOSPC}}, e::kDiskFull, site::kRewriteRecord, 5, false,
       "H", true},
      {"rewrite cut short without an error", {{"FILES.DAT", Call::Pwrite, 1, FaultyHostFs::kShort}}, e::kDiskFull,
       site::kRewriteRecord, 5, false, "H", true},
      {"rewrite cut short, then a device fault", {{"FILES.DAT", Call::Pwrite, 1, FaultyHostFs::kShortThen + EIO}},
       e::kDeviceFault, site::kRewriteRecord, 5, false, "H", true},
      {"rewrite locked", {{"FILES.DAT", Call::Pwrite, 1, EAGAIN}}, e::kPermissionDenied, site::kRewriteRecord, 5, false,
       "H", true},
      {"record locked by a node for a moment", {{"FILES.DAT", Call::Lock, 1, EAGAIN, 2}}, 0, {}, kAllMoments.size(),
       true, "HSEGT", false},
      {"record locked by a node throughout", {{"FILES.DAT", Call::Lock, 1, EAGAIN, 1 << 30}}, e::kPermissionDenied,
       site::kRewriteRecord, 5, false, "H", true},
      {"record locks not to be had", {{"FILES.DAT", Call::Lock, 1, ENOLCK}}, 0, {}, kAllMoments.size(), true, "HSEGT",
       false},
      // A DOS program's share mode on the database: met at the open, or at the next change.
      {"database denied by a share mode", {{"FILES.DAT", Call::Share, 1, EAGAIN, 1 << 30}}, e::kPermissionDenied,
       site::kOpenDatabase, 0, false, nullptr, true},
      {"share mode taken during the run", {{"FILES.DAT", Call::Share, 2, EAGAIN, 1 << 30}}, e::kPermissionDenied,
       site::kRewriteRecord, 5, false, "H", true},
      {"share modes not to be told", {{"FILES.DAT", Call::Share, 1, EINVAL, 1 << 30}}, 0, {}, kAllMoments.size(), true,
       "HSEGT", false},
      // A listed file another program writes is neither corrected nor deleted; the probe tells.
      {"file to correct held for writing", {{"GREW.ZIP", Call::Lease, 1, EAGAIN}}, e::kPermissionDenied,
       site::kProbeOpen, 5, false, "H", true},
      {"empty file held for writing", {{"EMPTY.ZIP", Call::Lease, 1, EAGAIN}}, e::kPermissionDenied, site::kProbeOpen,
       8, true, "HS", true},
      {"an opener waits for the empty file's lease", {{"EMPTY.ZIP", Call::LeaseBroken, 1, EAGAIN}},
       e::kPermissionDenied, site::kProbeOpen, 8, true, "HS", true},
      {"writers not to be told", {{"GREW.ZIP", Call::Lease, 1, EACCES}, {"EMPTY.ZIP", Call::Lease, 1, EINVAL}}, 0, {},
       kAllMoments.size(), true, "HSEGT", false},
      {"probe open, device", {{"SAME.ZIP", Call::Open, 1, EIO}}, e::kDeviceIoError, site::kProbeOpen, 3, false, "H",
       true},
      // A missing file is not created: what only a creation meets never arises, what it would
      // be refused is foreseen from the directory's access.
      {"missing file, directory full", {{"GONE.ZIP", Call::Create, 1, ENOSPC}}, 0, {}, kAllMoments.size(), true,
       "HSEGT", false},
      {"missing file, creation refused", {{"A", Call::CheckAccess, 1, EACCES}}, e::kPathFileAccessError,
       site::kProbeOpen, 11, true, "HSE", false},
      {"missing file, creation write-protected", {{"A", Call::CheckAccess, 1, EROFS}}, e::kPermissionDenied,
       site::kProbeOpen, 11, true, "HSE", false},
      {"probe close, device", {{"SAME.ZIP", Call::Close, 1, EIO}}, e::kDeviceIoError, site::kProbeClose, 3, false, "H",
       true},
      {"delete refused", {{"EMPTY.ZIP", Call::Unlink, 1, EACCES}}, e::kPathFileAccessError, site::kDeleteEmptyFile, 8,
       true, "HS", true},
      {"delete, device", {{"EMPTY.ZIP", Call::Unlink, 1, EIO}}, e::kDeviceIoError, site::kDeleteEmptyFile, 8, true,
       "HS", true},
      {"delete finds the file gone", {{"EMPTY.ZIP", Call::Unlink, 1, ENOENT, 5}}, e::kFileNotFound,
       site::kDeleteEmptyFile, 8, true, "HS", true},
      {"database close, device", {{"FILES.DAT", Call::Close, 1, EIO}}, e::kDeviceIoError, site::kCloseDatabase, 14,
       true, "HSEG", false},
      {"database forced to disk, device fault", {{"FILES.DAT", Call::Sync, 1, EIO}}, e::kDeviceFault,
       site::kCloseDatabase, 14, true, "HSEG", false},
      {"log write-out, device fault", {{"VOZUDO.LOG", Call::Pwrite, 1, EIO}}, e::kDeviceFault, site::kCloseLog, 15,
       true, nullptr, false},
      {"log write-out, disk full", {{"VOZUDO.LOG", Call::Pwrite, 1, ENOSPC}}, e::kDiskFull, site::kCloseLog, 15, true,
       nullptr, false},
      {"log write-out refused", {{"VOZUDO.LOG", Call::Pwrite, 1, EACCES}}, e::kPathFileAccessError, site::kCloseLog, 15,
       true, nullptr, false},
      {"log's length at its write-out, device", {{"VOZUDO.LOG", Call::Fstat, 2, EIO}}, e::kDeviceIoError,
       site::kCloseLog, 15, true, nullptr, false},
      {"log forced to disk, device fault", {{"VOZUDO.LOG", Call::Sync, 1, EIO}}, e::kDeviceFault, site::kCloseLog, 15,
       true, "HSEGT", false},
      {"log close, device", {{"VOZUDO.LOG", Call::Close, 1, EIO}}, e::kDeviceIoError, site::kCloseLog, 15, true,
       "HSEGT", false},
      // A failure while the end of the run writes the log out is a report of its own.
      {"database open, then the log's write-out",
       {{"FILES.DAT", Call::Open, 1, EIO}, {"VOZUDO.LOG", Call::Pwrite, 1, EIO}}, e::kDeviceFault,
       site::kCloseAllFiles, 1, false, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ScratchDirectory board;
    MakeBoard(board);
    platform::FaultyHostFs host(platform::PosixFs());
    for (const Fault& fault : c.faults) host.Fail(fault.file, fault.call, fault.nth, fault.error, fault.times);
    MomentRecorder recorder;
    std::string reports;
    uint16_t code = Run(host, board, recorder, reports);

    EXPECT_EQ(code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(LastReport(reports), support::ErrorReport(support::FatalError{static_cast<uint16_t>(c.code), c.where, {}}));
    } else {
      EXPECT_EQ(reports, "");
    }
    EXPECT_EQ(recorder.seen, std::vector<std::string>(kAllMoments.begin(), kAllMoments.begin() + c.moments));
    EXPECT_TRUE(Contents(board.Path("FILES.DAT")) == (c.corrected ? kCorrected : kDatabase));
    std::string expected_log = kEarlierLog;
    std::string written = Contents(board.Path("VOZUDO.LOG"));
    if (c.log != nullptr) {
      ASSERT_GT(written.size(), kEarlierLog.size());
      size_t header_end = written.find("\r\n", kEarlierLog.size());
      ASSERT_NE(header_end, std::string::npos);
      expected_log = written.substr(0, header_end + 2);
      EXPECT_EQ(expected_log.substr(kEarlierLog.size(), 23), "VORN File Verify Log - ");
      for (const char* kind = c.log + 1; *kind != '\0'; ++kind) expected_log += LogLine(*kind) + "\r\n";
    }
    EXPECT_EQ(written, expected_log);
    EXPECT_EQ(board.Exists("A/EMPTY.ZIP"), c.empty_file_kept);
    EXPECT_FALSE(board.Exists("A/GONE.ZIP"));
  }
}

// A log longer than its 512-byte buffer is written out during the walk; when that write-out fails,
// the run ends at the line that found the buffer full, and the log keeps only what it held.
TEST_F(RunFaults, ALogWriteOutThatFailsMidRunEndsTheRunAtItsLine) {
  constexpr int kRecords = 20;
  std::string database;
  std::vector<std::string> paths;
  for (int i = 1; i <= kRecords; ++i) {
    paths.push_back("C:\\A\\GONE" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ZIP");
    database += Record(paths.back(), 5);
  }
  auto make_board = [&](const platform::ScratchDirectory& board) {
    board.Write("VOZUDO.CFG", "x\r\nC:\\FILES.DAT\r\n");
    board.Write("VOZUDO.LOG", kEarlierLog);
    board.Write("FILES.DAT", database);
    board.MakeDirectory("A");
  };

  // Where the buffer fills: the first line that takes the new text past 512 bytes.
  platform::ScratchDirectory whole_board;
  make_board(whole_board);
  platform::FaultyHostFs unfailing(platform::PosixFs());
  MomentRecorder whole_run;
  std::string reports;
  ASSERT_EQ(Run(unfailing, whole_board, whole_run, reports), 0) << reports;
  std::string added = Contents(whole_board.Path("VOZUDO.LOG")).substr(kEarlierLog.size());
  ASSERT_GT(added.size(), support::RunFiles::kBufferSize);
  size_t line_end = added.find("\r\n");
  int full_at = 0;  // lines of the missing files, counted from 1
  while (line_end + 2 <= support::RunFiles::kBufferSize) {
    line_end = added.find("\r\n", line_end + 2);
    ++full_at;
  }
  ASSERT_GE(full_at, 1);

  platform::ScratchDirectory board;
  make_board(board);
  platform::FaultyHostFs host(platform::PosixFs());
  host.Fail("VOZUDO.LOG", Call::Pwrite, 1, EIO);
  MomentRecorder recorder;
  reports.clear();
  EXPECT_EQ(Run(host, board, recorder, reports), e::kDeviceFault);
  EXPECT_EQ(LastReport(reports), support::ErrorReport(support::FatalError{e::kDeviceFault, site::kWriteMissingEntry, {}}));
  std::vector<std::string> expected = {"RunStart", "TotalKnown " + std::to_string(kRecords)};
  for (int i = 1; i <= full_at; ++i) {
    expected.push_back("RecordReached " + std::to_string(i));
    expected.push_back("FileMissing " + paths[i - 1]);
    if (i < full_at) expected.push_back("EntryListed " + paths[i - 1]);
  }
  EXPECT_EQ(recorder.seen, expected);
  EXPECT_EQ(Contents(board.Path("VOZUDO.LOG")), kEarlierLog);
  EXPECT_TRUE(Contents(board.Path("FILES.DAT")) == database);
}

}  // namespace
}  // namespace vozudo::verify
