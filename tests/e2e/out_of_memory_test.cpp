// A run that runs out of memory, wherever that happens, ends with the "Out of memory" report and
// exit status 1, never with an abort or a core, and leaves the board as a run that stopped there:
// from any allocation on (an allocator that fails it and every later one, preloaded into the built
// program), and under address-space limits around the least the run needs.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/board_fixture.h"
#include "tests/e2e/tmux_session.h"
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
// area's, a lower-case directory's, a long name's.
const Entry kEntries[] = {
    {"AREA/SAME.ZIP", "C:\\AREA\\SAME.ZIP", 10, 10, ""},
    {"AREA/GREW.ZIP", "C:\\AREA\\GREW.ZIP", 10, 20, "  ** C:\\AREA\\GREW.ZIP[MISC] size-Orig: 10  New: 20"},
    {"AREA/EMPTY.ZIP", "C:\\AREA\\EMPTY.ZIP", 10, 0, "  ** C:\\AREA\\EMPTY.ZIP of MISC is missing"},
    {"", "C:\\AREA\\GONE.ZIP", 10, -1, "  ** C:\\AREA\\GONE.ZIP of MISC is missing"},
    {"AREA/OTHER.ZIP", "C:\\AREA\\OTHER.ZIP", 10, 30, ""},  // of OTHR: not checked
    {"low/mixed.zip", "C:\\LOW\\MIXED.ZIP", 5, 7, "  ** C:\\LOW\\MIXED.ZIP[MISC] size-Orig: 5  New: 7"},
    // A long name's line, longer than any line before it.
    {"AREA/DEEPER01/DEEPER02/LONGER.ZIP", "C:\\AREA\\DEEPER01\\DEEPER02\\LONGER.ZIP", 10, 40,
     "  ** C:\\AREA\\DEEPER01\\DEEPER02\\LONGER.ZIP[MISC] size-Orig: 10  New: 40"},
};

size_t CountOf(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

std::string DirIdOf(const Entry& entry) { return entry.dos.find("OTHER") != std::string::npos ? "OTHR" : "MISC"; }

class OutOfMemory : public Board {
 protected:
  fs::path CountPath() const { return Root().parent_path() / (Root().filename().string() + ".allocations"); }

  // The entries `copies` times over: a longer walk that meets the same kinds again.
  void MakeBoard(size_t copies = 1) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path(), ignored);
    WriteConfig("C:\\FILES.DAT");
    for (const Entry& entry : kEntries) {
      if (entry.length >= 0) WriteFileOfSize(entry.host, static_cast<size_t>(entry.length));
    }
    WriteText("FILES.DAT", RecordsAsMade(copies));
    WriteText("VOZUDO.LOG", kEarlierLog);
  }

  // A run on a fresh board, the read-ahead off (the walk's process alone); `env` added.
  RunResult RunOnBoard(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                       size_t address_space = 0, size_t copies = 1) {
    MakeBoard(copies);
    RunOptions options;
    options.env = std::move(env);
    options.env["VOZUDO_READAHEAD"] = "off";
    options.max_address_space = address_space;
    return Run(args, options);
  }

  // One "Out of memory" report and its line: the run's own form where the run had begun, the
  // start-up form before.
  static void ExpectOneReport(const RunResult& run) {
    const bool full_form = run.output.find(ReportPattern("Out of memory")) != std::string::npos;
    const bool startup_form = run.output.find(kStartupReport) != std::string::npos;
    EXPECT_NE(full_form, startup_form) << run.output.substr(0, 300);
    EXPECT_EQ(CountOf(run.output, " in module VOZUDO10 at address "), full_form ? 1u : 0u) << run.output;
    EXPECT_TRUE(run.errors.starts_with("vozudo: Out of memory")) << run.errors;
  }

  // `env` with the allocator told to write its count of allocations, and the count it wrote.
  std::map<std::string, std::string> WithCount(std::map<std::string, std::string> env) const {
    env["VOZUDO_ALLOCATION_COUNT"] = CountPath();
    return env;
  }
  long TakeCount() const {
    const long made = std::stol(test_support::FileBytes(CountPath()));
    fs::remove(CountPath());
    EXPECT_GT(made, 0);
    return made;
  }
  static std::map<std::string, std::string> FailingFrom(std::map<std::string, std::string> env, long from) {
    env["VOZUDO_FAIL_ALLOCATION_FROM"] = std::to_string(from);
    return env;
  }
  static std::string RecordsAsMade(size_t copies = 1) {
    std::string records;
    for (size_t copy = 0; copy < copies; ++copy) {
      for (const Entry& entry : kEntries) records += MakeRecord(entry.dos, DirIdOf(entry), entry.recorded);
    }
    return records;
  }
  static size_t Copies(const std::string& database) { return database.size() / (std::size(kEntries) * 338); }

  // The answer in full with exit status 0, or one "Out of memory" report with exit status 1.
  static void ExpectAnswerOrOutOfMemory(const RunResult& run, const RunResult& full) {
    ASSERT_TRUE(run.status == 0 || run.status == 1)
        << "exit status " << run.status << "; standard error: " << run.errors.substr(0, 300);
    if (run.status == 1) return ExpectOneReport(run);
    EXPECT_TRUE(run.output == full.output) << run.output.substr(0, 300);
    EXPECT_EQ(run.errors, full.errors);
  }

  // The log's lines after the earlier run's, without the header (which holds the time); checks
  // the earlier run's lines are kept, the header, and that no line is torn or holds a NUL.
  std::vector<std::string> NewLogLines() const {
    const std::string log = Read("VOZUDO.LOG");
    EXPECT_EQ(log.find('\0'), std::string::npos);
    EXPECT_TRUE(log.starts_with(kEarlierLog)) << log.substr(0, 200);
    std::vector<std::string> lines;
    for (size_t at = kEarlierLog.size(); at < log.size();) {
      size_t end = log.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "a line without its end: " << log.substr(at);
      lines.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? log.size() : end + 2;
    }
    if (!lines.empty()) {
      EXPECT_TRUE(lines.front().starts_with(kLogHeader)) << lines.front();
      lines.erase(lines.begin());
    }
    return lines;
  }

  // The run ended as a run may that ran out of memory at some point: completed as the run in full
  // did, or with one "Out of memory" report and exit status 1, having made only the first of the
  // full run's changes, each record as it was or as the full run left it, and none corrected on
  // disk without its line in the log.
  void ExpectCompletedOrOutOfMemory(const RunResult& run, const RunResult& full,
                                    const std::vector<std::string>& full_log, const std::string& full_database) {
    ASSERT_TRUE(run.status == 0 || run.status == 1)
        << "exit status " << run.status << "; standard error: " << run.errors.substr(0, 300);
    const std::vector<std::string> lines = NewLogLines();
    ASSERT_LE(lines.size(), full_log.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), full_log.begin())) << Read("VOZUDO.LOG");
    const std::string database = Read("FILES.DAT");
    const std::string as_made = RecordsAsMade(Copies(full_database));
    ASSERT_EQ(database.size(), as_made.size());
    size_t corrected = 0;
    for (size_t at = 0; at < database.size(); at += 338) {
      const std::string record = database.substr(at, 338);
      if (record == as_made.substr(at, 338)) continue;
      EXPECT_TRUE(record == full_database.substr(at, 338)) << "record " << at / 338 + 1;
      ++corrected;
    }
    size_t size_lines = 0;
    for (const std::string& line : lines) size_lines += line.find("] size-Orig:") != std::string::npos;
    EXPECT_LE(corrected, size_lines);
    if (run.status == 1) return ExpectOneReport(run);
    EXPECT_TRUE(run.output == full.output) << run.output.substr(0, 300);
    EXPECT_EQ(run.errors, full.errors);
    EXPECT_EQ(lines, full_log);
    EXPECT_TRUE(database == full_database);
  }
};

// From every allocation the program makes on (the whole run, its end and its lines for cron
// included), each a run of its own: a run that changes the board, and one that only reads.
TEST_F(OutOfMemory, FromAnyAllocationOn) {
#ifndef VOZUDO_FAILING_ALLOCATOR
  GTEST_SKIP() << "the failing allocator is not built alongside a sanitizer's run-time";
#else
  for (const char* dry_run : {"0", "1"}) {
    SCOPED_TRACE(std::string("VOZUDO_DRY_RUN=") + dry_run);
    const std::map<std::string, std::string> env = {{"LD_PRELOAD", VOZUDO_FAILING_ALLOCATOR},
                                                    {"VOZUDO_DRY_RUN", dry_run}};
    const RunResult full = RunOnBoard({"MISC"}, WithCount(env));
    ASSERT_EQ(full.status, 0) << full.errors;
    const long made = TakeCount();
    const std::vector<std::string> full_log = NewLogLines();
    const std::string full_database = Read("FILES.DAT");
    std::vector<std::string> expected;
    for (const Entry& entry : kEntries) {
      if (!entry.line.empty()) expected.push_back(entry.line);
    }
    expected.push_back(kLogTrailer);
    ASSERT_EQ(full_log, dry_run[0] == '1' ? std::vector<std::string>{} : expected);
    for (long from = 1; from <= made + 1; ++from) {
      SCOPED_TRACE("failing from allocation " + std::to_string(from) + " of " + std::to_string(made));
      RunResult run = RunOnBoard({"MISC"}, FailingFrom(env, from));
      if (dry_run[0] == '1') {
        ExpectAnswerOrOutOfMemory(run, full);
        EXPECT_TRUE(Read("FILES.DAT") == RecordsAsMade());
        EXPECT_EQ(Read("VOZUDO.LOG"), kEarlierLog);
      } else {
        ExpectCompletedOrOutOfMemory(run, full, full_log, full_database);
      }
      if (HasFatalFailure()) return;
    }
  }
#endif
}

// The same for the answers that are all the program prints: the usage text, the version, the
// census of the areas.
TEST_F(OutOfMemory, AnswersFromAnyAllocationOn) {
#ifndef VOZUDO_FAILING_ALLOCATOR
  GTEST_SKIP() << "the failing allocator is not built alongside a sanitizer's run-time";
#else
  const std::map<std::string, std::string> env = {{"LD_PRELOAD", VOZUDO_FAILING_ALLOCATOR}};
  for (const char* option : {"--help", "--version", "--areas"}) {
    SCOPED_TRACE(option);
    const RunResult full = RunOnBoard({option}, WithCount(env));
    ASSERT_EQ(full.status, 0) << full.errors;
    const long made = TakeCount();
    for (long from = 1; from <= made + 1; ++from) {
      SCOPED_TRACE("failing from allocation " + std::to_string(from) + " of " + std::to_string(made));
      ExpectAnswerOrOutOfMemory(RunOnBoard({option}, FailingFrom(env, from)), full);
      EXPECT_TRUE(Read("FILES.DAT") == RecordsAsMade());
      if (HasFatalFailure()) return;
    }
  }
#endif
}

// On a terminal, from allocations spread over the whole run: the run ends with exit status 0 or 1
// (the return prompt answered where it is shown), and the terminal has its modes and its cursor
// back, also where the screen had no memory left to draw its end.
TEST_F(OutOfMemory, OnATerminalFromAllocationsOverTheRun) {
#ifndef VOZUDO_FAILING_ALLOCATOR
  GTEST_SKIP() << "the failing allocator is not built alongside a sanitizer's run-time";
#else
  if (!TmuxProgram()) GTEST_SKIP() << "tmux is not installed";
  auto command = [](const std::string& setting) {
    return "LD_PRELOAD=" + ShellQuoted(VOZUDO_FAILING_ALLOCATOR) + " VOZUDO_READAHEAD=off " + setting + " " +
           ShellQuoted(VOZUDO_BINARY) + " MISC";
  };
  MakeBoard();
  long made = 0;
  {
    TmuxSession session;
    ASSERT_TRUE(session.Start(Root(), {"", command("VOZUDO_ALLOCATION_COUNT=" + ShellQuoted(CountPath())), ""}));
    ASSERT_EQ(session.WaitForExit(), 0);
    made = TakeCount();
  }
  constexpr long kEveryOneUpTo = 40;  // the start: the settings, the terminal's description, the screen
  constexpr long kThenEvery = 9;
  for (long from = 1; from <= made + 1; from += from < kEveryOneUpTo ? 1 : kThenEvery) {
    SCOPED_TRACE("failing from allocation " + std::to_string(from) + " of " + std::to_string(made));
    MakeBoard();
    PaneScript script{"stty -a > \"$scratch/before\"",
                      command("VOZUDO_FAIL_ALLOCATION_FROM=" + std::to_string(from)),
                      "stty -a > \"$scratch/after\""};
    TmuxSession session;
    ASSERT_TRUE(session.Start(Root(), script));
    PaneRows last;
    ASSERT_TRUE(session.WaitForScreen(
        [&](const PaneRows& rows) {
          return session.Exited() || std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
                   return row.find("Hit any key to return to system") != std::string::npos;
                 });
        },
        last));
    if (!session.Exited()) session.SendKeys({"Enter"});
    std::optional<int> status = session.WaitForExit();
    ASSERT_TRUE(status == 0 || status == 1) << (status ? *status : -1) << ::testing::PrintToString(last);
    const std::string before = test_support::FileBytes(session.Scratch() / "before");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(test_support::FileBytes(session.Scratch() / "after"), before);
    EXPECT_TRUE(session.Cursor().visible);
    if (HasFatalFailure()) return;
  }
#endif
}

// Address-space limits around the least in which a long walk completes (found by halving), with
// the read-ahead off: each run completes as in full or ends in the report, never in an abort or a
// crash. Limits too small for the loader to map the program's libraries end before the program
// runs at all, with the loader's own message; those are not the program's to report.
TEST_F(OutOfMemory, AddressSpaceAroundTheLeastTheRunNeeds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's run-time reserves more address space than the limits allow";
#endif
  constexpr size_t kCopies = 500;  // 3,000 records
  constexpr size_t kStep = 16 * 1024;
  const RunResult full = RunOnBoard({"MISC"}, {}, 0, kCopies);
  ASSERT_EQ(full.status, 0) << full.errors;
  const std::vector<std::string> full_log = NewLogLines();
  const std::string full_database = Read("FILES.DAT");
  auto completes = [&](size_t bytes) { return RunOnBoard({"MISC"}, {}, bytes, kCopies).status == 0; };
  size_t low = 1024 * 1024;          // the program cannot even be loaded in this
  size_t high = 256 * 1024 * 1024;  // nor could it run short in this
  ASSERT_FALSE(completes(low));
  ASSERT_TRUE(completes(high));
  while (high - low > kStep) {
    size_t middle = low + (high - low) / 2 / kStep * kStep;
    (completes(middle) ? high : low) = middle;
  }
  size_t reported = 0;
  for (size_t bytes = high - 64 * kStep; bytes <= high + 16 * kStep; bytes += kStep) {
    SCOPED_TRACE("RLIMIT_AS " + std::to_string(bytes) + " bytes, the least that completes " + std::to_string(high));
    RunResult run = RunOnBoard({"MISC"}, {}, bytes, kCopies);
    if (run.status == 127 && (run.errors.find("error while loading shared libraries") != std::string::npos ||
                              run.errors.find("cannot allocate TLS") != std::string::npos)) {
      continue;  // the loader's
    }
    ExpectCompletedOrOutOfMemory(run, full, full_log, full_database);
    reported += run.status == 1;
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(reported, 0u) << "no limit of the range ended in the report";
}

}  // namespace
}  // namespace vozudo::e2e
