// Faults that come through the kernel: the board is served by vozudo_faultfs (tests/fuse), which
// fails, cuts short or stalls chosen calls, and each run must end with the right report, exit
// status, database bytes and log. Also a database truncated under a run on a plain directory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

#include "tests/e2e/board_fixture.h"
#include "tests/e2e/fault_fs_board.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/wait_for.h"

namespace vozudo::e2e {
namespace {

// A safety net for the waits on a run held by its output: generous, never a measure of how long
// anything takes.
constexpr auto kHeldBound = std::chrono::seconds(30);

const std::string kLogHeader = "VORN File Verify Log - ";
const std::string kLogTrailer = "--- End of log ---";

std::string Tail(const std::string& output) {
  return output.size() > 400 ? "..." + output.substr(output.size() - 400) : output;
}

size_t CountOf(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// The run ended with exactly one report: `message` at `site`, and exit status 1.
void ExpectReport(const RunResult& run, const std::string& message, const std::string& site) {
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(ReportPattern(message) + site), std::string::npos) << Tail(run.output);
  EXPECT_EQ(CountOf(run.output, " in module VOZUDO10 at address "), 1u) << Tail(run.output);
}

std::string ReadFile(const fs::path& path) { return test_support::FileBytes(path); }

// The scheduler's state letter of a child process ('Z' once it has ended, before it is reaped);
// 0 when unknown.
char ProcessState(pid_t pid) {
  std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t name_end = text.rfind(')');  // the name may hold blanks and parentheses
  return name_end == std::string::npos || name_end + 2 >= text.size() ? 0 : text[name_end + 2];
}

// The fault file system's board with the configuration naming FILES.DAT, and runs of the program
// in the mount.
class FuseBoard : public FaultFsBoard {
 protected:
  void SetUp() override {
    FaultFsBoard::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteConfig("C:\\FILES.DAT");
  }

  RunResult RunInMount(const std::vector<std::string>& args, RunOptions options = {}) {
    options.cwd = MountPoint();
    return Run(args, options);
  }

  // The log's lines after its header; checks the header is there, and the trailer when due.
  void ExpectLog(const std::vector<std::string>& entries, bool trailer) const {
    std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().substr(0, kLogHeader.size()), kLogHeader);
    std::vector<std::string> expected = entries;
    if (trailer) expected.push_back(kLogTrailer);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
  }

  // A database of the one record and no log, the rules mounted, and a run of MISC in the mount.
  RunResult RunOneRecord(const std::string& record, const std::vector<std::string>& rules) {
    WriteDatabase({record});
    fs::remove(At("VOZUDO.LOG"));
    Mount(rules);
    if (HasFatalFailure()) return {};
    return RunInMount({"MISC"});
  }
};

// Record reads that fail or come up short. The first host read of the record gives 120 bytes
// (name, size, path and DirID, not the filler), the host's next read of the rest gives what
// the case says. The record needs a correction, so a run that took the part for the whole would
// write it back.
TEST_F(FuseBoard, RecordReadCutShort) {
  struct Case {
    std::string then;     // the rule for the read of the rest
    std::string message;
    std::string site;
  };
  const Case cases[] = {
      {"errno=EIO", "Device I/O error", "0001:0216"},
      {"errno=EAGAIN", "Permission denied", "0001:0216"},
      {"errno=EACCES", "Path/File access error", "0001:0216"},
      // The rest is the end of the file: the record is short, and being short it is never
      // written back; the correction it needs ends the run before any write or log line.
      {"short=0", "Path/File access error", "0001:0328"},
  };
  WriteFileOfSize("GREW.ZIP", 20);
  const std::string record = MakeRecord("C:\\GREW.ZIP", "MISC", 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.then);
    RunResult run =
        RunOneRecord(record, {"read:path=FILES.DAT:nth=1:short=120", "read:path=FILES.DAT:nth=2:" + c.then});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(FiredCount("read FILES.DAT #2 "), 1u);
    ExpectReport(run, c.message, c.site);
    EXPECT_TRUE(Read("FILES.DAT") == record);
    EXPECT_EQ(run.output.find("Completed..."), std::string::npos);
    ExpectLog({}, false);
  }
}

// A record that arrives short at the end of the file but needs no correction is zero-filled and
// checked as before; nothing is written.
TEST_F(FuseBoard, RecordCutShortAtTheEndNeedingNoCorrection) {
  WriteFileOfSize("SAME.ZIP", 10);
  const std::string record = MakeRecord("C:\\SAME.ZIP", "MISC", 10);
  WriteDatabase({record});
  Mount({"read:path=FILES.DAT:nth=1:short=120", "read:path=FILES.DAT:nth=2:short=0"});
  RunResult run = RunInMount({"MISC"});
  EXPECT_EQ(run.status, 0) << Tail(run.output);
  EXPECT_NE(run.output.find(ListLine("C:\\SAME.ZIP", 10, "MISC", "\xFB")), std::string::npos) << Tail(run.output);
  EXPECT_NE(run.output.find("Completed..."), std::string::npos);
  EXPECT_EQ(FiredCount("read FILES.DAT #2 "), 1u);
  EXPECT_TRUE(Read("FILES.DAT") == record);
  ExpectLog({}, true);
}

// A rewrite of the four bytes of FileSize that stores two and then fails: the report names the
// failure, the old bytes are put back, and no log line claims the correction.
TEST_F(FuseBoard, RewriteCutShort) {
  struct Case {
    std::string then;  // the rule for the write of the rest
    std::string message;
  };
  const Case cases[] = {
      {"errno=EIO", "Device fault"},
      {"errno=ENOSPC", "Disk full"},
      {"short=0", "Disk full"},  // cut short again without an error
  };
  WriteFileOfSize("GREW.ZIP", 20);
  const std::string record = MakeRecord("C:\\GREW.ZIP", "MISC", 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.then);
    RunResult run =
        RunOneRecord(record, {"write:path=FILES.DAT:nth=1:short=2", "write:path=FILES.DAT:nth=2:" + c.then});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(FiredCount("write FILES.DAT #2 "), 1u);
    ExpectReport(run, c.message, "0001:0328");
    EXPECT_TRUE(Read("FILES.DAT") == record);
    ExpectLog({}, false);
  }
}

// Another program writes record 2 while the run probes its file, between the walk's read of the
// record and its rewrite: what it wrote stays, and FileSize is corrected beside it.
TEST_F(FuseBoard, ARewriteKeepsWhatAnotherProgramWroteMeanwhile) {
  WriteFileOfSize("SAME.ZIP", 10);
  WriteFileOfSize("GREW.ZIP", 20);
  const std::string first = MakeRecord("C:\\SAME.ZIP", "MISC", 10);
  const std::string last = MakeRecord("C:\\SAME.ZIP", "MISC", 10);
  WriteDatabase({first, MakeRecord("C:\\GREW.ZIP", "MISC", 10), last});
  Mount({"open:path=GREW.ZIP:stall=release"});
  ASSERT_FALSE(HasFatalFailure());
  // A download counted (byte 18) and a description mended (bytes 111 on) of record 2, written to
  // the board's own directory beneath the mount.
  const std::string counted = "\x07";
  const std::string described = "MENDED BY ANOTHER PROGRAM";
  bool stalled = false;
  RunOptions options;
  options.while_running = [&](pid_t, const fs::path&) {
    stalled = WaitForFired("open GREW.ZIP #1 ");
    if (stalled) {
      std::fstream database(At("FILES.DAT"), std::ios::in | std::ios::out | std::ios::binary);
      database.seekp(338 + 17);
      database.write(counted.data(), 1);
      database.seekp(338 + 110);
      database.write(described.data(), static_cast<std::streamsize>(described.size()));
    }
    Release();
  };
  RunResult run = RunInMount({"MISC"}, options);
  ASSERT_TRUE(stalled) << "the probe of record 2 never reached the file system";
  EXPECT_EQ(run.status, 0) << Tail(run.output);
  EXPECT_NE(run.output.find("Completed..."), std::string::npos);
  std::string expected = MakeRecord("C:\\GREW.ZIP", "MISC", 20);
  expected.replace(17, 1, counted);
  expected.replace(110, described.size(), described);
  const std::string database = Read("FILES.DAT");
  ASSERT_EQ(database.size(), 3u * 338);
  EXPECT_TRUE(database.substr(0, 338) == first);
  EXPECT_TRUE(database.substr(338, 338) == expected);
  EXPECT_TRUE(database.substr(2 * 338) == last);
  ExpectLog({"  ** C:\\GREW.ZIP[MISC] size-Orig: 10  New: 20"}, true);
}

std::string LongPath(int i) { return "C:\\AREA\\SUBDIR\\FILE" + std::to_string(100 + i) + ".ZIP"; }
std::string LongHostPath(int i) { return "AREA/SUBDIR/FILE" + std::to_string(100 + i) + ".ZIP"; }

// EIO where the log's buffer is written out: at the end of the run, or mid-walk when the eighth
// line of 62 bytes does not fit behind the 44-byte header. The bytes of the failed write-out are
// lost; records rewritten before it stay rewritten.
TEST_F(FuseBoard, LogWriteOutFails) {
  struct Case {
    int records;
    int rewritten;  // records that hold the new size afterwards
    std::string site;
  };
  const Case cases[] = {{1, 1, "0001:0151"}, {12, 8, "0001:012B"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    std::vector<std::string> records;
    for (int i = 0; i < c.records; ++i) {
      WriteFileOfSize(LongHostPath(i), 20);
      records.push_back(MakeRecord(LongPath(i), "MISC", 10));
    }
    WriteDatabase(records);
    fs::remove(At("VOZUDO.LOG"));
    Mount({"write:path=VOZUDO.LOG:nth=1:errno=EIO"});
    ASSERT_FALSE(HasFatalFailure());
    RunResult run = RunInMount({"MISC"});
    EXPECT_EQ(FiredCount("write VOZUDO.LOG #1 "), 1u);
    ExpectReport(run, "Device fault", c.site);
    std::string database = Read("FILES.DAT");
    for (int i = 0; i < c.records; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(database.substr(i * 338, 338) == MakeRecord(LongPath(i), "MISC", i < c.rewritten ? 20 : 10));
    }
    EXPECT_EQ(Read("VOZUDO.LOG"), "");
  }
}

// logrotate's copytruncate while the run is held between two write-outs of the log: the copy
// holds what was written out before, the log the rest, from its new start; the two together are
// the run's whole log, and the log has no run of NUL bytes where its old end was.
TEST_F(FuseBoard, LogTruncatedUnderTheRunIsContinuedAtItsNewEnd) {
  constexpr int kRecords = 24;
  constexpr int kHeldAt = 11;  // the look-up of record 12: after the first write-out, before the second
  std::vector<std::string> records;
  std::vector<std::string> expected = {kLogHeader};
  for (int i = 0; i < kRecords; ++i) {
    WriteFileOfSize(LongHostPath(i), 20);
    records.push_back(MakeRecord(LongPath(i), "MISC", 10));
    expected.push_back("  ** " + LongPath(i) + "[MISC] size-Orig: 10  New: 20");
  }
  expected.push_back(kLogTrailer);
  WriteDatabase(records);
  fs::remove(At("VOZUDO.LOG"));
  Mount({"getattr:path=" + LongHostPath(kHeldAt) + ":stall=release"});
  ASSERT_FALSE(HasFatalFailure());
  const fs::path log = MountPoint() / "VOZUDO.LOG";
  std::string copy;
  bool stalled = false;
  RunOptions options;
  options.env["VOZUDO_READAHEAD"] = "off";  // the held look-up is the walk's own
  options.while_running = [&](pid_t, const fs::path&) {
    stalled = WaitForFired("getattr " + LongHostPath(kHeldAt) + " #1 ");
    if (stalled) {
      copy = ReadFile(log);
      EXPECT_EQ(::truncate(log.c_str(), 0), 0) << std::strerror(errno);
    }
    Release();
  };
  RunResult run = RunInMount({"MISC"}, options);
  ASSERT_TRUE(stalled) << "the look-up of record " << kHeldAt + 1 << " never reached the file system";
  EXPECT_EQ(run.status, 0) << Tail(run.output) << run.errors;
  EXPECT_EQ(copy.size(), 512u);  // the first write-out, and only it
  const std::string rest = Read("VOZUDO.LOG");
  EXPECT_EQ(rest.find('\0'), std::string::npos);
  std::vector<std::string> lines;
  const std::string whole = copy + rest;
  for (size_t at = 0; at < whole.size();) {
    size_t end = whole.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << whole.substr(at);
    lines.push_back(whole.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), expected.size());
  lines.front().resize(kLogHeader.size());  // the date and time
  EXPECT_EQ(lines, expected);
  const std::string database = Read("FILES.DAT");
  for (int i = 0; i < kRecords; ++i) EXPECT_TRUE(database.substr(i * 338, 338) == MakeRecord(LongPath(i), "MISC", 20));
}

// EIO on closing the log, after its bytes were written out, is a failure to close, not to write.
TEST_F(FuseBoard, LogCloseFails) {
  WriteFileOfSize("GREW.ZIP", 20);
  WriteDatabase({MakeRecord("C:\\GREW.ZIP", "MISC", 10)});
  Mount({"flush:path=VOZUDO.LOG:errno=EIO"});
  RunResult run = RunInMount({"MISC"});
  EXPECT_EQ(FiredCount("flush VOZUDO.LOG #1 "), 1u);
  ExpectReport(run, "Device I/O error", "0001:0151");
  EXPECT_TRUE(Read("FILES.DAT") == MakeRecord("C:\\GREW.ZIP", "MISC", 20));
  ExpectLog({"  ** C:\\GREW.ZIP[MISC] size-Orig: 10  New: 20"}, true);
}

// EIO on the calls the size probe, the measure under the lease and the removal of an empty file
// make, each reported where it happened, with the database as it was and the log holding only its
// header.
TEST_F(FuseBoard, ProbeDeviceErrors) {
  struct Case {
    std::string name;
    long length;
    std::string rule;
    std::string site;
  };
  const Case cases[] = {
      {"GREW.ZIP", 20, "open:path=GREW.ZIP:errno=EIO", "0001:0302"},
      {"GREW.ZIP", 20, "open:path=GREW.ZIP:nth=2:errno=EIO", "0001:0302"},
      {"EMPTY.ZIP", 0, "open:path=EMPTY.ZIP:nth=2:errno=EIO", "0001:0302"},
      {"GREW.ZIP", 20, "flush:path=GREW.ZIP:errno=EIO", "0001:0315"},
      {"EMPTY.ZIP", 0, "unlink:path=EMPTY.ZIP:errno=EIO", "0001:033B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    if (c.length >= 0) WriteFileOfSize(c.name, static_cast<size_t>(c.length));
    const std::string record = MakeRecord("C:\\" + c.name, "MISC", 10);
    WriteDatabase({record});
    fs::remove(At("VOZUDO.LOG"));
    Mount({c.rule});
    ASSERT_FALSE(HasFatalFailure());
    RunResult run = RunInMount({"MISC"});
    EXPECT_EQ(FiredCount(c.rule.substr(0, c.rule.find(':')) + " " + c.name + " #"), 1u);
    ExpectReport(run, "Device I/O error", c.site);
    EXPECT_TRUE(Read("FILES.DAT") == record);
    ExpectLog({}, false);
  }
}

// Forcing to disk: the database after a run that rewrote a record, the log after a run that changed
// the board (rewrote a record or removed a file).
TEST_F(FuseBoard, ForcingToDiskFails) {
  WriteFileOfSize("GREW.ZIP", 20);
  WriteDatabase({MakeRecord("C:\\GREW.ZIP", "MISC", 10)});
  Mount({"fsync:path=FILES.DAT:errno=EIO"});
  RunResult run = RunInMount({"MISC"});
  EXPECT_EQ(FiredCount("fsync FILES.DAT #1 "), 1u);
  ExpectReport(run, "Device fault", "0001:0229");
  EXPECT_NE(run.output.find("Completed..."), std::string::npos);
  EXPECT_TRUE(Read("FILES.DAT") == MakeRecord("C:\\GREW.ZIP", "MISC", 20));
  ExpectLog({"  ** C:\\GREW.ZIP[MISC] size-Orig: 10  New: 20"}, false);

  // A deletion changes the board too: the log that tells of it is forced, the database is not.
  fs::remove(At("VOZUDO.LOG"));
  WriteFileOfSize("EMPTY.ZIP", 0);
  WriteDatabase({MakeRecord("C:\\EMPTY.ZIP", "MISC", 10)});
  Mount({"fsync:path=FILES.DAT:errno=EIO", "fsync:path=VOZUDO.LOG:errno=EIO"});
  run = RunInMount({"MISC"});
  EXPECT_EQ(FiredCount("fsync FILES.DAT "), 0u);
  EXPECT_EQ(FiredCount("fsync VOZUDO.LOG #1 "), 1u);
  ExpectReport(run, "Device fault", "0001:0151");
  ExpectLog({"  ** C:\\EMPTY.ZIP of MISC is missing"}, true);  // written out before the force failed
}

// A run that changed nothing on the board forces nothing to disk.
TEST_F(FuseBoard, NothingChangedForcesNothing) {
  WriteFileOfSize("SAME.ZIP", 10);
  WriteDatabase({MakeRecord("C:\\SAME.ZIP", "MISC", 10)});
  Mount({"fsync:path=FILES.DAT:errno=EIO", "fsync:path=VOZUDO.LOG:errno=EIO"});
  RunResult run = RunInMount({"MISC"});
  EXPECT_EQ(run.status, 0) << Tail(run.output);
  EXPECT_NE(run.output.find("Completed..."), std::string::npos);
  EXPECT_EQ(FiredCount("fsync FILES.DAT "), 0u);
  EXPECT_EQ(FiredCount("fsync VOZUDO.LOG "), 0u);
  ExpectLog({}, true);
}

// SIGTERM while the read of record 2 is held in the file system: that record is still checked
// (and corrected) when the read comes back, and the walk stops before record 3, in order.
TEST_F(FuseBoard, StalledReadInterruptedBySigterm) {
  WriteFileOfSize("GREW1.ZIP", 20);
  WriteFileOfSize("GREW2.ZIP", 20);
  const std::vector<std::string> records = {MakeRecord("C:\\OTHER.ZIP", "XXXX", 1),
                                            MakeRecord("C:\\GREW1.ZIP", "MISC", 10),
                                            MakeRecord("C:\\GREW2.ZIP", "MISC", 10)};
  WriteDatabase(records);
  Mount({"read:path=FILES.DAT:nth=2:stall=release"});
  bool stalled = false;
  RunOptions options;
  options.while_running = [&](pid_t pid, const fs::path&) {
    stalled = WaitForFired("read FILES.DAT #2 ");
    if (stalled) ::kill(pid, SIGTERM);  // queued at once; the run sees it when the read returns
    Release();
  };
  RunResult run = RunInMount({"MISC"}, options);
  ASSERT_TRUE(stalled) << "the read of record 2 never reached the file system";
  EXPECT_EQ(run.status, 128 + SIGTERM) << Tail(run.output);
  EXPECT_NE(run.output.find("\r\nAborting...\r\n"), std::string::npos) << Tail(run.output);
  EXPECT_EQ(run.output.find("Completed..."), std::string::npos);
  EXPECT_EQ(CountOf(run.output, " in module VOZUDO10 at address "), 0u);
  EXPECT_TRUE(Read("FILES.DAT") ==
              records[0] + MakeRecord("C:\\GREW1.ZIP", "MISC", 20) + records[2]);
  ExpectLog({"  ** C:\\GREW1.ZIP[MISC] size-Orig: 10  New: 20"}, true);
}

// A stop signal while a look-up is held in the file system, which answers the kernel's interrupt
// with EINTR as a network or FUSE server may: each look-up that the check and the removal of an
// empty file make, of the file and of its directory (for the open, the lease's open, the access
// checks, the unlink), held in turn. The call is made again, the record is checked and the empty
// file removed as usual, and the walk stops before the next record with the signal's status and
// line, not with a failure.
TEST_F(FuseBoard, SignalDuringAHeldLookUpStopsTheWalk) {
  // The look-ups of record 1, of the directory and of the file in it, in their order; a signal
  // type for each in turn.
  constexpr int kLookUps = 7;
  const std::pair<int, std::string> signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  const std::vector<std::string> records = {MakeRecord("C:\\AREA\\EMPTY.ZIP", "MISC", 10),
                                            MakeRecord("C:\\AREA\\LATER.ZIP", "MISC", 10)};
  for (int nth = 1; nth <= kLookUps; ++nth) {
    const auto& [signal, name] = signals[nth % 3];
    const std::string rule = "getattr:path=AREA:nth=" + std::to_string(nth) + ":stall=release";
    SCOPED_TRACE(rule + " " + name);
    WriteFileOfSize("AREA/EMPTY.ZIP", 0);
    WriteDatabase(records);
    fs::remove(At("VOZUDO.LOG"));
    Mount({rule});
    ASSERT_FALSE(HasFatalFailure());
    bool stalled = false;
    RunOptions options;
    options.env["VOZUDO_READAHEAD"] = "off";  // every look-up is the walk's own
    options.while_running = [&](pid_t pid, const fs::path&) {
      stalled = WaitForFired("getattr AREA");  // the directory's look-up or its file's
      if (stalled) ::kill(pid, signal);  // the kernel interrupts the held call; the server ends it
      // Not released before the run has ended: the interrupt, not the release, ends the stall.
      test_support::WaitFor([pid] { return ProcessState(pid) == 'Z'; }, kHeldBound);
      Release();
    };
    RunResult run = RunInMount({"MISC"}, options);
    ASSERT_TRUE(stalled) << "the look-up never reached the file system";
    EXPECT_EQ(run.status, 128 + signal) << Tail(run.output) << run.errors;
    EXPECT_EQ(CountOf(run.output, " in module VOZUDO10 at address "), 0u) << Tail(run.output);
    EXPECT_NE(run.output.find("\r\nAborting...\r\n"), std::string::npos) << Tail(run.output);
    EXPECT_EQ(run.errors, "vozudo: the walk was stopped by " + name + " at record 2 of 2: the rest was not checked\n");
    EXPECT_FALSE(Exists("AREA/EMPTY.ZIP"));
    EXPECT_TRUE(Read("FILES.DAT") == records[0] + records[1]);
    ExpectLog({"  ** C:\\AREA\\EMPTY.ZIP of MISC is missing"}, true);
  }
}

// The same at the start, while the working directory's look-ups (which place it on a drive) are
// held: the start is not refused, and the walk stops at its first record.
TEST_F(FuseBoard, SignalDuringAHeldLookUpAtTheStartStopsTheWalkThere) {
  constexpr int kFirstOfTheRun = 2;  // the mount's own check made the first
  constexpr int kLookUps = 3;
  const std::string record = MakeRecord("C:\\GREW.ZIP", "MISC", 10);
  WriteFileOfSize("GREW.ZIP", 20);
  for (int nth = kFirstOfTheRun; nth < kFirstOfTheRun + kLookUps; ++nth) {
    const std::string rule = "getattr:nth=" + std::to_string(nth) + ":stall=release";
    SCOPED_TRACE(rule);
    WriteDatabase({record});
    fs::remove(At("VOZUDO.LOG"));
    Mount({rule});
    ASSERT_FALSE(HasFatalFailure());
    bool stalled = false;
    RunOptions options;
    options.env["VOZUDO_READAHEAD"] = "off";
    options.while_running = [&](pid_t pid, const fs::path&) {
      stalled = WaitForFired("getattr  #" + std::to_string(nth) + " ");  // the root's, at the start
      if (stalled) ::kill(pid, SIGTERM);
      test_support::WaitFor([pid] { return ProcessState(pid) == 'Z'; }, kHeldBound);
      Release();
    };
    RunResult run = RunInMount({"MISC"}, options);
    ASSERT_TRUE(stalled) << FiredText();
    EXPECT_EQ(run.status, 128 + SIGTERM) << Tail(run.output) << run.errors;
    EXPECT_EQ(CountOf(run.output, " in module VOZUDO10 at address "), 0u) << Tail(run.output);
    EXPECT_TRUE(run.errors.starts_with("vozudo: the walk was stopped by SIGTERM at record 1 of 1")) << run.errors;
    EXPECT_TRUE(Read("FILES.DAT") == record);
    ExpectLog({}, true);
  }
}

// A host without memory for a call of the size probe (the directory's listing, the look-up of
// the name, its open) ends the run with "Out of memory", not with a verdict on the file, and
// nothing on the board is changed.
TEST_F(FuseBoard, HostOutOfMemoryIsReportedAsSuch) {
  struct Case {
    std::string name;  // the listed file; GONE.ZIP is missing, so its directory is listed
    std::string rule;
  };
  const Case cases[] = {{"GONE.ZIP", "readdir:path=AREA:errno=ENOMEM"},
                        {"GREW.ZIP", "getattr:path=AREA/GREW.ZIP:errno=ENOMEM"},
                        {"GREW.ZIP", "open:path=AREA/GREW.ZIP:errno=ENOMEM"}};
  WriteFileOfSize("AREA/GREW.ZIP", 20);
  for (const auto& [name, rule] : cases) {
    SCOPED_TRACE(rule);
    const std::string record = MakeRecord("C:\\AREA\\" + name, "MISC", 10);
    WriteDatabase({record});
    fs::remove(At("VOZUDO.LOG"));
    Mount({rule});
    ASSERT_FALSE(HasFatalFailure());
    RunResult run = RunInMount({"MISC"});
    EXPECT_EQ(Fired().size(), 1u) << FiredText();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(ReportPattern("Out of memory")), std::string::npos) << Tail(run.output);
    EXPECT_EQ(CountOf(run.output, " in module VOZUDO10 at address "), 1u) << Tail(run.output);
    EXPECT_TRUE(run.errors.starts_with("vozudo: Out of memory at record 1")) << run.errors;
    EXPECT_TRUE(Read("FILES.DAT") == record);
    ExpectLog({}, false);
  }
}

// With no fault the mount changes nothing: the same board gives the same screen, exit status,
// database, log and files inside the mount as in a plain directory.
TEST_F(FuseBoard, PlainRunIsTheSameInsideAndOutside) {
  struct Entry {
    std::string host;  // the file's name on the host ("" for none)
    std::string dos;
    int32_t recorded;
    long length;
  };
  const Entry entries[] = {
      {"A/SAME.ZIP", "C:\\A\\SAME.ZIP", 100, 100},  {"A/grew.zip", "C:\\A\\GREW.ZIP", 1000, 2000},
      {"A/EMPTY.ZIP", "C:\\A\\EMPTY.ZIP", 300, 0},  {"", "C:\\A\\GONE.ZIP", 300, -1},
      {"b/Vary.Zip", "C:\\B\\VARY.ZIP", 0, 5000},   {"A/SHRANK.ZIP", "C:\\A\\SHRANK.ZIP", 900, 10},
  };
  std::vector<std::string> records;
  for (const Entry& e : entries) {
    records.push_back(MakeRecord(e.dos, "MISC", e.recorded));
    records.push_back(MakeRecord(e.dos, "XXXX", e.recorded));
    if (!e.host.empty()) WriteFileOfSize(e.host, static_cast<size_t>(e.length));
  }
  WriteDatabase(records);
  WriteText("VOZUDO.LOG", "an earlier run\r\n\x1A");

  fs::path plain = Root().string() + ".plain";
  fs::copy(Root(), plain, fs::copy_options::recursive);
  RunOptions outside_options;
  outside_options.cwd = plain;
  RunResult outside = Run({"MISC"}, outside_options);
  std::string outside_database = ReadFile(plain / "FILES.DAT");
  std::string outside_log = ReadFile(plain / "VOZUDO.LOG");
  std::vector<std::string> outside_files = test_support::TreeEntries(plain);
  fs::remove_all(plain);

  Mount({});
  RunResult inside = RunInMount({"MISC"});
  EXPECT_EQ(outside.status, 0) << Tail(outside.output);
  EXPECT_EQ(inside.status, outside.status);
  EXPECT_EQ(inside.output, outside.output);
  EXPECT_TRUE(Read("FILES.DAT") == outside_database);
  std::string before;
  for (const std::string& record : records) before += record;
  EXPECT_FALSE(outside_database == before);  // the run had corrections to make
  std::vector<std::string> inside_files = test_support::TreeEntries(MountPoint());
  EXPECT_EQ(inside_files, outside_files);
  // The logs differ only in the header's date and time.
  std::string inside_log = Read("VOZUDO.LOG");
  size_t header = outside_log.find(kLogHeader);
  ASSERT_NE(header, std::string::npos) << outside_log;
  size_t header_end = header + kLogHeader.size() + std::string("01-01-2000 00:00:00").size();
  EXPECT_EQ(inside_log.substr(0, header + kLogHeader.size()), outside_log.substr(0, header + kLogHeader.size()));
  EXPECT_EQ(inside_log.size(), outside_log.size());
  EXPECT_EQ(inside_log.substr(std::min(header_end, inside_log.size())), outside_log.substr(header_end));
  EXPECT_NE(outside_log.find("size-Orig: 1000  New: 2000"), std::string::npos) << outside_log;
}

// A database that another program rewrites while the run is held at a known point: in the probe
// of a listed file (its first open stalls), after the record was read and before any correction
// or removal of it. The other program works on the board's own directory beneath the mount.
// Whatever it did, no size goes to another record or to a file no longer the database, no
// success is told for a correction not on disk, and the dry run ends as the real run.
class RewrittenDatabase : public FuseBoard {
 protected:
  // Record n (from 1) of the board's database.
  std::string RecordOf(int n) const { return Read("FILES.DAT").substr(static_cast<size_t>(n - 1) * 338, 338); }
  // What a maintenance tool does when it packs by writing a new file and renaming it over the old.
  void RenameOver(const std::string& bytes) {
    WriteText("FILES.NEW", bytes);
    ASSERT_EQ(::rename(At("FILES.NEW").c_str(), At("FILES.DAT").c_str()), 0) << std::strerror(errno);
  }
  // A node's write of record n's size field alone.
  void WriteSizeField(int n, int32_t size) {
    std::fstream database(At("FILES.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    database.seekp((n - 1) * 338 + 13);
    database.write(MakeRecord("C:\\X", "X", size).substr(13, 4).data(), 4);
  }
  void WriteRecord(int n, const std::string& record) {
    std::fstream database(At("FILES.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    database.seekp((n - 1) * 338);
    database.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
};

TEST_F(RewrittenDatabase, EachRewriteUnderTheRunEndsSoundly) {
  constexpr int kRecords = 3000;
  constexpr int kWrongFrom = 2501;
  const std::string kReplaced = "another program replaced the file database";
  const std::string database = (MountPoint() / "FILES.DAT").string();
  // A long board: 3,000 records, the last 500 with wrong sizes.
  auto make_long_board = [this](std::vector<std::string>& records) {
    for (int i = 1; i <= kRecords; ++i) {
      std::string name = "F" + std::to_string(i) + ".ZIP";
      WriteFileOfSize(name, i >= kWrongFrom ? 200 : 100);
      records.push_back(MakeRecord("C:\\" + name, "MISC", 100));
    }
  };
  const std::string grew = MakeRecord("C:\\GREW.ZIP", "MISC", 20);
  const std::string same = MakeRecord("C:\\SAME.ZIP", "MISC", 10);
  const std::string empty = MakeRecord("C:\\EMPTY.ZIP", "MISC", 5);
  const std::string news = MakeRecord("C:\\NEWS.TXT", "MISC", 40);
  const std::string tools = MakeRecord("C:\\TOOLS.ARJ", "MISC", 60);
  const std::string other = MakeRecord("C:\\OTHER.ZIP", "MISC", 30);
  const std::string third = MakeRecord("C:\\THIRD.ZIP", "MISC", 30);
  struct Case {
    const char* what;
    bool dry;
    std::function<void(std::vector<std::string>&)> board;  // files, and the records to write
    std::vector<std::string> rules;                        // the stalls that hold the run
    std::function<void()> meanwhile;                       // the other program, while the run is held
    int status;
    std::string report;      // "message at site" on standard output, "" for none
    std::string error_line;  // the whole line on standard error, "" for none
    std::function<std::string()> database;  // the database's bytes afterwards
    std::vector<std::string> log;
    bool trailer;
    std::vector<std::string> files;  // listed files that must still be there
  };
  std::string packed;  // the bytes a case's other program left, for its expectation
  const Case cases[] = {
      {"renamed over, the last 500 of 3,000 records wrong", false, make_long_board,
       {"open:path=F2501.ZIP:stall=release"},
       [&] {
         packed = Read("FILES.DAT").substr(338);  // record 1 packed away
         RenameOver(packed);
       },
       1, "Permission denied in module VOZUDO10 at address 0001:0328",
       "vozudo: Permission denied at record 2501 of 3000: C:\\\\FILES.DAT (" + database + "): " +
           kReplaced,
       [&] { return packed; }, {}, false, {}},
      {"renamed over, the last 500 of 3,000 records wrong, dry run", true, make_long_board,
       {"open:path=F2501.ZIP:stall=release"},
       [&] {
         packed = Read("FILES.DAT").substr(338);
         RenameOver(packed);
       },
       1, "Permission denied in module VOZUDO10 at address 0001:0328",
       "vozudo: Permission denied at record 2501 of 3000: C:\\\\FILES.DAT (" + database + "): " +
           kReplaced,
       [&] { return packed; }, {}, false, {}},
      {"renamed over after the last correction", false,
       [&](std::vector<std::string>& records) {
         WriteFileOfSize("GREW.ZIP", 25);
         WriteFileOfSize("SAME.ZIP", 10);
         records = {grew, same};
       },
       {"open:path=SAME.ZIP:stall=release"},
       [&] { RenameOver(grew + same); },  // as the tool read it, before the correction
       1, "",
       "vozudo: the file database C:\\\\FILES.DAT was replaced by another program during the run: its corrections "
       "may have gone with the old file",
       [&] { return grew + same; }, {"  ** C:\\GREW.ZIP[MISC] size-Orig: 20  New: 25"}, true, {"GREW.ZIP"}},
      {"packed in place: the records after a removed one move down by one", false,
       [&](std::vector<std::string>& records) {
         WriteFileOfSize("OLD.ZIP", 10);
         WriteFileOfSize("NEWS.TXT", 50);
         WriteFileOfSize("TOOLS.ARJ", 70);
         records = {MakeRecord("C:\\OLD.ZIP", "MISC", 10), news, tools};
       },
       {"open:path=NEWS.TXT:stall=release"},
       [&] {
         WriteRecord(1, news + tools);
         ASSERT_EQ(::truncate(At("FILES.DAT").c_str(), 2 * 338), 0);
       },
       // TOOLS.ARJ, now record 2, is checked and corrected; record 3 is past the new end.
       1, "Bad file name or number in module VOZUDO10 at address 0001:0302", "",
       [&] { return news + MakeRecord("C:\\TOOLS.ARJ", "MISC", 70); },
       {"  ** C:\\TOOLS.ARJ[MISC] size-Orig: 60  New: 70"}, false, {"NEWS.TXT", "TOOLS.ARJ"}},
      {"shortened below the record", false,
       [&](std::vector<std::string>& records) {
         WriteFileOfSize("SAME.ZIP", 10);
         WriteFileOfSize("GREW.ZIP", 25);
         records = {same, same, grew};
       },
       {"open:path=GREW.ZIP:stall=release"},
       [&] { ASSERT_EQ(::truncate(At("FILES.DAT").c_str(), 2 * 338 + 17), 0); }, 1,
       "Path/File access error in module VOZUDO10 at address 0001:0328", "",
       [&] { return same + same + grew.substr(0, 17); }, {}, false, {"GREW.ZIP"}},
      {"shortened below the record, dry run", true,
       [&](std::vector<std::string>& records) {
         WriteFileOfSize("SAME.ZIP", 10);
         WriteFileOfSize("GREW.ZIP", 25);
         records = {same, same, grew};
       },
       {"open:path=GREW.ZIP:stall=release"},
       [&] { ASSERT_EQ(::truncate(At("FILES.DAT").c_str(), 2 * 338 + 17), 0); }, 1,
       "Path/File access error in module VOZUDO10 at address 0001:0328", "",
       [&] { return same + same + grew.substr(0, 17); }, {}, false, {"GREW.ZIP"}},
      {"a node wrote the size field", false,
       [&](std::vector<std::string>& records) {
         WriteFileOfSize("GREW.ZIP", 25);
         records = {grew};
       },
       {"open:path=GREW.ZIP:stall=release"}, [&] { WriteSizeField(1, 30); }, 0, "", "",
       [&] { return MakeRecord("C:\\GREW.ZIP", "MISC", 30); }, {}, true, {"GREW.ZIP"}},
      {"a node gave an empty file's record a size", false,
       [&](std::vector<std::string>& records) {
         WriteFileOfSize("EMPTY.ZIP", 0);
         records = {empty};
       },
       {"open:path=EMPTY.ZIP:stall=release"}, [&] { WriteSizeField(1, 7); }, 0, "", "",
       [&] { return MakeRecord("C:\\EMPTY.ZIP", "MISC", 7); }, {}, true, {"EMPTY.ZIP"}},
      {"an empty file written to before its removal", false,
       [&](std::vector<std::string>& records) {
         WriteFileOfSize("EMPTY.ZIP", 0);
         records = {empty};
       },
       // held in its open under the record's read lock, after the probe found it empty
       {"open:path=EMPTY.ZIP:nth=2:stall=release"}, [&] { WriteFileOfSize("EMPTY.ZIP", 9); }, 0, "", "",
       [&] { return MakeRecord("C:\\EMPTY.ZIP", "MISC", 9); }, {"  ** C:\\EMPTY.ZIP[MISC] size-Orig: 5  New: 9"},
       true, {"EMPTY.ZIP"}},
      {"the record now lists another file", false,
       [&](std::vector<std::string>& records) {
         WriteFileOfSize("GREW.ZIP", 25);
         WriteFileOfSize("OTHER.ZIP", 40);
         records = {grew};
       },
       {"open:path=GREW.ZIP:stall=release"}, [&] { WriteRecord(1, other); }, 0, "", "",
       [&] { return MakeRecord("C:\\OTHER.ZIP", "MISC", 40); },
       {"  ** C:\\OTHER.ZIP[MISC] size-Orig: 30  New: 40"}, true, {"GREW.ZIP", "OTHER.ZIP"}},
      {"the record of a file too large to record now lists another file", false,
       [&](std::vector<std::string>& records) {
         WriteFileOfSize("HUGE.ISO", 0);
         ASSERT_EQ(::truncate(At("HUGE.ISO").c_str(), int64_t{3} << 30), 0);
         WriteFileOfSize("OTHER.ZIP", 40);
         records = {MakeRecord("C:\\HUGE.ISO", "MISC", 1000)};
       },
       // no line names HUGE.ISO: its record had gone before the size could be logged
       {"open:path=HUGE.ISO:stall=release"}, [&] { WriteRecord(1, other); }, 0, "", "",
       [&] { return MakeRecord("C:\\OTHER.ZIP", "MISC", 40); },
       {"  ** C:\\OTHER.ZIP[MISC] size-Orig: 30  New: 40"}, true, {"HUGE.ISO", "OTHER.ZIP"}},
      {"the record lists another file twice over", false,
       [&](std::vector<std::string>& records) {
         WriteFileOfSize("GREW.ZIP", 25);
         WriteFileOfSize("OTHER.ZIP", 40);
         WriteFileOfSize("THIRD.ZIP", 50);
         records = {grew};
       },
       {"open:path=GREW.ZIP:stall=release:gate=first", "open:path=OTHER.ZIP:stall=release:gate=second"},
       [&] {
         WriteRecord(1, other);
         Release("first");
         ASSERT_TRUE(WaitForFired("open OTHER.ZIP #1 "));
         WriteRecord(1, third);
         Release("second");
       },
       1, "Permission denied in module VOZUDO10 at address 0001:0328", "", [&] { return third; }, {}, false,
       {"GREW.ZIP", "OTHER.ZIP", "THIRD.ZIP"}},
      {"an empty file's database renamed over", false,
       [&](std::vector<std::string>& records) {
         WriteFileOfSize("EMPTY.ZIP", 0);
         records = {empty};
       },
       {"open:path=EMPTY.ZIP:stall=release"}, [&] { RenameOver(empty); }, 1,
       "Permission denied in module VOZUDO10 at address 0001:033B",
       "vozudo: Permission denied at record 1 of 1: C:\\\\FILES.DAT (" + database + "): " + kReplaced,
       [&] { return empty; }, {}, false, {"EMPTY.ZIP"}},
  };
  for (const char* read_ahead : {"off", "on"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", read-ahead " + read_ahead);
      fs::remove_all(Root());
      fs::create_directories(Root());
      WriteConfig("C:\\FILES.DAT");
      std::vector<std::string> records;
      c.board(records);
      WriteDatabase(records);
      Mount(c.rules);
      ASSERT_FALSE(HasFatalFailure());
      const std::string held = c.rules.front().substr(0, c.rules.front().find(":stall"));
      const std::string held_name = held.substr(held.find("path=") + 5, held.find(":nth") - held.find("path=") - 5);
      const std::string held_call = held.find(":nth=") == std::string::npos ? "1" : held.substr(held.find(":nth=") + 5);
      bool stalled = false;
      RunOptions options;
      if (c.dry) options.env["VOZUDO_DRY_RUN"] = "1";
      options.env["VOZUDO_READAHEAD"] = read_ahead;
      options.while_running = [&](pid_t, const fs::path&) {
        stalled = WaitForFired("open " + held_name + " #" + held_call + " ");
        if (stalled) c.meanwhile();
        Release();
        Release("first");
        Release("second");
      };
      RunResult run = RunInMount({"MISC"}, options);
      ASSERT_TRUE(stalled) << "the run never reached the probe of " << held_name;
      EXPECT_EQ(run.status, c.status) << Tail(run.output) << run.errors;
      if (c.report.empty()) {
        EXPECT_EQ(CountOf(run.output, " in module VOZUDO10 at address "), 0u) << Tail(run.output);
        EXPECT_NE(run.output.find("Completed..."), std::string::npos) << Tail(run.output);
      } else {
        EXPECT_EQ(CountOf(run.output, " in module VOZUDO10 at address "), 1u) << Tail(run.output);
        EXPECT_NE(run.output.find("\r\n" + c.report + "\r\n"), std::string::npos) << Tail(run.output);
      }
      std::string first_error = run.errors.substr(0, run.errors.find('\n'));
      if (!c.error_line.empty()) {
        EXPECT_EQ(first_error, c.error_line) << run.errors;
      }
      EXPECT_TRUE(Read("FILES.DAT") == c.database()) << "database of " << Read("FILES.DAT").size() << " bytes";
      if (c.dry) {
        EXPECT_FALSE(Exists("VOZUDO.LOG"));
      } else {
        ExpectLog(c.log, c.trailer);
      }
      for (const std::string& file : c.files) EXPECT_TRUE(Exists(file)) << file;
      Unmount();
    }
  }
}


// The end of standard input ends the walk at once, past the walk's own last look at the database:
// a replacement after the last correction is still told, and the run still fails.
TEST_F(RewrittenDatabase, InputEndedAfterAReplacementStillTellsIt) {
  const std::string grew = MakeRecord("C:\\GREW.ZIP", "MISC", 20);
  const std::string same = MakeRecord("C:\\SAME.ZIP", "MISC", 10);
  const std::string third = MakeRecord("C:\\THIRD.ZIP", "MISC", 30);
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("GREW.ZIP", 25);
  WriteFileOfSize("SAME.ZIP", 10);
  WriteFileOfSize("THIRD.ZIP", 30);
  WriteDatabase({grew, same, third});
  Mount({"open:path=SAME.ZIP:stall=release"});
  ASSERT_FALSE(HasFatalFailure());
  int input_end = -1;
  bool stalled = false;
  RunOptions options;
  options.env["VOZUDO_READAHEAD"] = "off";
  options.input_end = &input_end;
  options.while_running = [&](pid_t, const fs::path&) {
    stalled = WaitForFired("open SAME.ZIP #1 ");
    if (stalled) RenameOver(grew + same + third);  // as the tool read it, before the correction
    ::close(input_end);  // met at the poll before record 3
    input_end = -1;
    Release();
  };
  RunResult run = RunInMount({"MISC"}, options);
  ASSERT_TRUE(stalled) << "the run never reached the probe of SAME.ZIP";
  EXPECT_EQ(run.status, 1) << Tail(run.output) << run.errors;
  EXPECT_EQ(run.errors,
            "vozudo: the file database C:\\\\FILES.DAT was replaced by another program during the run: its "
            "corrections may have gone with the old file\n"
            "vozudo: standard input ended at record 3 of 3: the rest was not checked\n");
  EXPECT_TRUE(Read("FILES.DAT") == grew + same + third);
  ExpectLog({"  ** C:\\GREW.ZIP[MISC] size-Orig: 20  New: 25"}, false);
  Unmount();
}


// The program runs in `cwd` with standard output a pipe of one page that the test drains only
// after `while_held` has run; standard input is a pipe that stays open and empty.
RunResult RunHeldByOutput(const fs::path& cwd, const std::vector<std::string>& args,
                          const std::function<void()>& while_held) {
  RunResult result;
  int out[2];
  int in[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  int capacity = ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  EXPECT_GT(capacity, 0) << std::strerror(errno);
  test_support::ChildSetup child = ProgramChild(args, cwd);
  child.input = in[0];
  child.output = out[1];
  pid_t pid = test_support::StartChild(child);
  EXPECT_GT(pid, 0) << "fork: " << std::strerror(errno);
  ::close(in[0]);
  ::close(out[1]);
  bool exited = false;
  int wait_status = 0;
  bool full = test_support::WaitFor(
      [&] {
        int queued = 0;
        if (::ioctl(out[0], FIONREAD, &queued) == 0 && queued >= capacity) return true;
        return exited = ::waitpid(pid, &wait_status, WNOHANG) == pid;
      },
      kHeldBound);
  EXPECT_TRUE(full && !exited) << "the run's output never filled the pipe";
  if (full && !exited) while_held();
  // Drain to the end of the output; a run that writes nothing for this long is killed.
  char buffer[65536];
  for (;;) {
    pollfd ready{out[0], POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kHeldBound).count())) <= 0) {
      ADD_FAILURE() << "the run stopped writing without ending";
      ::kill(pid, SIGKILL);
      break;
    }
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  ::close(in[1]);
  if (!exited) {
    EXPECT_TRUE(test_support::WaitChild(pid, wait_status)) << "the run did not end in time and was killed";
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

// Another program truncates the database inside the last record while the walk goes on. The
// record then arrives short; it needs a correction, and being short it is never written back,
// so the run ends before writing anything and the database keeps the length it was cut to.
//
// The walk is held by its own output, so the truncation always falls after the database was
// opened and before its last record is read. Standard output is a pipe of one page that the test
// does not read: the run blocks in its first write once the pipe is full. That write comes after
// the database was opened (the screen up to the record total is about 2400 bytes, less than the
// page, and the program holds its output back in blocks of 64 KiB); and it comes well before the
// last record, since the walk's progress counter alone writes more than 200,000 bytes for the
// 50,000 records ahead of it. The total on the screen (the count taken at the open) and the
// database's bytes afterwards show which way it went, should either assumption ever change.
TEST_F(Board, DatabaseTruncatedInsideARecordDuringTheWalk) {
  constexpr int kOthers = 50000;
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("GREW.ZIP", 20);
  const std::string last = MakeRecord("C:\\GREW.ZIP", "MISC", 10);
  WriteDatabaseWithTail({}, MakeRecord("C:\\OTHER.ZIP", "XXXX", 1), kOthers);
  {
    std::ofstream out(At("FILES.DAT"), std::ios::binary | std::ios::app);
    out << last;
  }
  // 200 bytes of the last record stay: its name, size, path and DirID, not its filler.
  const uintmax_t cut = static_cast<uintmax_t>(kOthers) * 338 + 200;
  const std::string before = Read("FILES.DAT");
  ASSERT_EQ(before.size(), static_cast<size_t>(kOthers + 1) * 338);

  RunResult run = RunHeldByOutput(Root(), {"MISC"}, [&] {
    ASSERT_EQ(::truncate(At("FILES.DAT").c_str(), static_cast<off_t>(cut)), 0) << std::strerror(errno);
  });
  EXPECT_NE(run.output.find("Total Records:  " + std::to_string(kOthers + 1)), std::string::npos) << Tail(run.output);
  ExpectReport(run, "Path/File access error", "0001:0328");
  EXPECT_EQ(run.output.find(ListLine("C:\\GREW.ZIP", 10, "MISC", "File Size= 20")), std::string::npos);
  EXPECT_EQ(fs::file_size(At("FILES.DAT")), cut);
  EXPECT_TRUE(Read("FILES.DAT") == before.substr(0, cut));
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(0, kLogHeader.size()), kLogHeader);
}

}  // namespace
}  // namespace vozudo::e2e
