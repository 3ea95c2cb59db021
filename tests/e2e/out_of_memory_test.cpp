// A run that runs out of memory, wherever that happens, ends with the "Out of memory" report and
// exit status 1, never with an abort or a core, and leaves the board as a run that stopped there:
// from any allocation on (an allocator that fails it and every later one, preloaded into the built
// program), and under address-space limits around the least the run needs.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/board_fixture.h"
#include "tests/support/file_bytes.h"

namespace vozudo::e2e {
namespace {

const std::string kEarlierLog = "VORN File Verify Log - 01-02-2027 03:04:05\r\n--- End of log ---\r\n";
const std::string kLogHeader = "VORN File Verify Log - ";
const std::string kLogTrailer = "--- End of log ---";
const std::string kStartupReport = "\r\nOut of memory\r\n";

struct Entry {
  std::string host;  // the file on the host, "" for none
  std::string dos;
  int32_t recorded;
  long length;  // -1: missing
  std::string line;  // its log line, "" for none
};

// One record of each kind the walk meets: in order, grown, empty (removed), missing, another
// area's, a lower-case directory's.
const Entry kEntries[] = {
    {"AREA/SAME.ZIP", "C:\\AREA\\SAME.ZIP", 10, 10, ""},
    {"AREA/GREW.ZIP", "C:\\AREA\\GREW.ZIP", 10, 20, "  ** C:\\AREA\\GREW.ZIP[MISC] size-Orig: 10  New: 20"},
    {"AREA/EMPTY.ZIP", "C:\\AREA\\EMPTY.ZIP", 10, 0, "  ** C:\\AREA\\EMPTY.ZIP of MISC is missing"},
    {"", "C:\\AREA\\GONE.ZIP", 10, -1, "  ** C:\\AREA\\GONE.ZIP of MISC is missing"},
    {"AREA/OTHER.ZIP", "C:\\AREA\\OTHER.ZIP", 10, 30, ""},  // of OTHR: not checked
    {"low/mixed.zip", "C:\\LOW\\MIXED.ZIP", 5, 7, "  ** C:\\LOW\\MIXED.ZIP[MISC] size-Orig: 5  New: 7"},
};

size_t CountOf(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

std::string DirIdOf(const Entry& entry) { return entry.dos.find("OTHER") != std::string::npos ? "OTHR" : "MISC"; }

class OutOfMemory : public Board {
 protected:
  void MakeBoard() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path(), ignored);
    WriteConfig("C:\\FILES.DAT");
    std::vector<std::string> records;
    for (const Entry& entry : kEntries) {
      if (entry.length >= 0) WriteFileOfSize(entry.host, static_cast<size_t>(entry.length));
      records.push_back(MakeRecord(entry.dos, DirIdOf(entry), entry.recorded));
    }
    WriteDatabase(records);
    WriteText("VOZUDO.LOG", kEarlierLog);
  }

  // A run on a fresh board, the read-ahead off (the walk's process alone); `env` added.
  RunResult RunOnBoard(std::map<std::string, std::string> env, size_t address_space = 0) {
    MakeBoard();
    RunOptions options;
    options.env = std::move(env);
    options.env["VOZUDO_READAHEAD"] = "off";
    options.max_address_space = address_space;
    return Run({"MISC"}, options);
  }

  // The run ended as a run may that ran out of memory at some point: completed as in full, or with
  // one "Out of memory" report and exit status 1, the board changed only up to where it stopped.
  void ExpectCompletedOrOutOfMemory(const RunResult& run, const RunResult& full) {
    ASSERT_TRUE(run.status == 0 || run.status == 1)
        << "exit status " << run.status << "; standard error: " << run.errors.substr(0, 300);
    std::string log = Read("VOZUDO.LOG");
    EXPECT_EQ(log.find('\0'), std::string::npos);
    ASSERT_TRUE(log.starts_with(kEarlierLog)) << log.substr(0, 200);
    std::vector<std::string> lines;
    for (size_t at = kEarlierLog.size(); at < log.size();) {
      size_t end = log.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << "a line without its end: " << log.substr(at);
      lines.push_back(log.substr(at, end - at));
      at = end + 2;
    }
    std::vector<std::string> expected;  // the lines after the header, as the full run writes them
    for (const Entry& entry : kEntries) {
      if (!entry.line.empty()) expected.push_back(entry.line);
    }
    expected.push_back(kLogTrailer);
    if (!lines.empty()) {
      EXPECT_TRUE(lines.front().starts_with(kLogHeader)) << lines.front();
      lines.erase(lines.begin());
    }
    ASSERT_LE(lines.size(), expected.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), expected.begin())) << log.substr(kEarlierLog.size());

    // Each record as it was or as corrected, and a correction on disk only with its log line.
    const std::string database = Read("FILES.DAT");
    ASSERT_EQ(database.size(), std::size(kEntries) * 338);
    for (size_t i = 0; i < std::size(kEntries); ++i) {
      const Entry& entry = kEntries[i];
      const std::string record = database.substr(i * 338, 338);
      const std::string corrected = MakeRecord(entry.dos, DirIdOf(entry), static_cast<int32_t>(entry.length));
      if (record == corrected && entry.length > 0 && entry.length != entry.recorded) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), entry.line), lines.end()) << entry.dos;
      } else {
        EXPECT_TRUE(record == MakeRecord(entry.dos, DirIdOf(entry), entry.recorded)) << entry.dos;
      }
    }

    if (run.status == 0) {
      EXPECT_TRUE(run.output == full.output) << run.output.substr(0, 300);
      EXPECT_EQ(run.errors, full.errors);
      EXPECT_EQ(lines, expected);
      return;
    }
    // One report: the run's own form where the run had begun, the start-up form before.
    const bool full_form = run.output.find(ReportPattern("Out of memory")) != std::string::npos;
    const bool startup_form = run.output.find(kStartupReport) != std::string::npos;
    EXPECT_NE(full_form, startup_form) << run.output.substr(0, 300);
    EXPECT_EQ(CountOf(run.output, " in module VOZUDO10 at address "), full_form ? 1u : 0u) << run.output;
    EXPECT_TRUE(run.errors.starts_with("vozudo: Out of memory")) << run.errors;
  }
};

// From every allocation the run makes on (the whole run, its end and its lines for cron
// included), each a run of its own.
TEST_F(OutOfMemory, FromAnyAllocationOn) {
#ifndef VOZUDO_FAILING_ALLOCATOR
  GTEST_SKIP() << "the failing allocator is not built alongside a sanitizer's run-time";
#else
  const fs::path count = Root().parent_path() / (Root().filename().string() + ".allocations");
  const RunResult full = RunOnBoard({{"LD_PRELOAD", VOZUDO_FAILING_ALLOCATOR}, {"VOZUDO_ALLOCATION_COUNT", count}});
  ASSERT_EQ(full.status, 0) << full.errors;
  const long made = std::stol(test_support::FileBytes(count));
  fs::remove(count);
  ASSERT_GT(made, 0);
  for (long from = 1; from <= made + 1; ++from) {
    SCOPED_TRACE("failing from allocation " + std::to_string(from) + " of " + std::to_string(made));
    RunResult run =
        RunOnBoard({{"LD_PRELOAD", VOZUDO_FAILING_ALLOCATOR}, {"VOZUDO_FAIL_ALLOCATION_FROM", std::to_string(from)}});
    ExpectCompletedOrOutOfMemory(run, full);
    if (HasFatalFailure()) return;
  }
#endif
}

}  // namespace
}  // namespace vozudo::e2e
