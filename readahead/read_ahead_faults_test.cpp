// The read-ahead over the fault double: its look-ups go through the same face as the walk's file
// layer, so a test file system can stand under it too. Whatever its file system answers (every
// stat failing, every listing refused, the database's reads failing or cut short), the run ends
// with the same moments, exit code, database, log and files as with the read-ahead off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dosfs/dos_files.h"
#include "terminal/keyboard.h"
#include "dosfs/lookup_host.h"
#include "support/fatal_error.h"
#include "support/run_files.h"
#include "support/termination.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/file_bytes.h"
#include "tests/support/record_bytes.h"
#include "tests/support/scratch_directory.h"
#include "verify/key_poll.h"
#include "verify/run_driver.h"
#include "verify/verify_log.h"

namespace vozudo::verify {
namespace {

using platform::FaultyHostFs;
using Call = FaultyHostFs::Call;
constexpr auto kBound = std::chrono::seconds(30);  // a safety net, never a measure

// Past the stretch that the read-ahead leaves to the walk (about a thousand records), in four
// lower-case directories, so that its lookers list them and find each name there: every fourth
// file has grown, every seventh is missing, every ninth is empty.
constexpr int kFiles = 1600;
const std::vector<std::string> kDirectories = {"d1", "d2", "d3", "d4"};

std::string Numbered(const char* pattern, int n) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, n);
  return name;
}

void MakeBoard(const platform::ScratchDirectory& board) {
  board.Write("VOZUDO.CFG", "x\r\nC:\\FILES.DAT\r\n");
  board.Write("VOZUDO.LOG", "an earlier run\r\n");
  for (const std::string& directory : kDirectories) board.MakeDirectory(directory);
  std::string records;
  for (int n = 1; n <= kFiles; ++n) {
    const std::string& directory = kDirectories[static_cast<size_t>(n) % kDirectories.size()];
    std::string dos = "C:\\" + directory + Numbered("\\F%04d.ZIP", n);
    for (char& c : dos) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    records += test_support::RecordBytes({std::nullopt, dos, "MISC", 10}, test_support::FlatFiller);
    if (n % 7 == 0) continue;
    size_t length = n % 9 == 0 ? 0 : n % 4 == 0 ? 12 : 10;
    board.Write(directory + Numbered("/f%04d.zip", n), std::string(length, 'x'));
  }
  board.Write("FILES.DAT", records);
  for (const std::string& directory : kDirectories) board.AgeDirectory(directory);
}

// Every moment but the records reached, in order; at the first record it waits (bounded) until
// the read-ahead has made its look-ups, so that the walk goes on beside them.
class Moments final : public RunMoments {
 public:
  explicit Moments(std::function<bool()> read_ahead_busy) : read_ahead_busy_(std::move(read_ahead_busy)) {}
  std::vector<std::string> seen;
  void RecordReached(int64_t n) override {
    if (n != 1 || !read_ahead_busy_) return;
    auto until = std::chrono::steady_clock::now() + kBound;
    while (!read_ahead_busy_() && std::chrono::steady_clock::now() < until) ::usleep(1000);
  }
  void TotalKnown(int64_t count) override { seen.push_back("TotalKnown " + std::to_string(count)); }
  void SizeCorrected(std::string_view path, std::string_view, int32_t recorded, int32_t length) override {
    seen.push_back("SizeCorrected " + std::string(path) + " " + std::to_string(recorded) + " " + std::to_string(length));
  }
  void FileMissing(std::string_view path, std::string_view) override { seen.push_back("FileMissing " + std::string(path)); }
  void EntryListed(std::string_view path, int32_t recorded, std::string_view, const EntryStatus&) override {
    seen.push_back("EntryListed " + std::string(path) + " " + std::to_string(recorded));
  }
  void Aborted() override { seen.push_back("Aborted"); }
  void Completed() override { seen.push_back("Completed"); }

 private:
  std::function<bool()> read_ahead_busy_;
};

struct Outcome {
  uint16_t code = 0;
  std::string reports;
  std::vector<std::string> moments;
  std::string database;
  std::string log;          // without the time of the run in its header
  std::vector<bool> files;  // which of the files are still there
};

void ExpectSame(const Outcome& on, const Outcome& off) {
  EXPECT_EQ(on.code, off.code);
  EXPECT_EQ(on.reports, off.reports);
  EXPECT_TRUE(on.moments == off.moments) << "the moments differ";
  EXPECT_TRUE(on.database == off.database) << "the database differs";
  EXPECT_EQ(on.log, off.log);
  EXPECT_TRUE(on.files == off.files) << "the files differ";
}

// The log with the header's date and time taken out.
std::string Untimed(std::string log) {
  constexpr std::string_view kHeader = "Verify Log - ";
  if (size_t at = log.find(kHeader); at != std::string::npos) log.erase(at + kHeader.size(), log.find("\r\n", at) - at - kHeader.size());
  return log;
}

// A run on a board of its own, the walk over a fault double without faults; with `read_ahead`,
// the read-ahead forced on in this process over that file system instead of the real one, and
// `busy` telling when it has looked enough for the walk to go on.
Outcome RunOnce(FaultyHostFs* read_ahead, std::function<bool()> busy = {}) {
  platform::ScratchDirectory board;
  MakeBoard(board);
  int keys[2] = {-1, -1};
  EXPECT_EQ(::pipe(keys), 0);  // a keyboard that never gives a key and never ends
  FaultyHostFs host(platform::PosixFs());
  Outcome outcome;
  {
    platform::DosFileSystem fs(host, board.DriveC());
    support::RunFiles files(fs);
    platform::Keyboard keyboard(keys[0], false);
    VerifyLog log(files);
    Moments recorder(std::move(busy));
    MomentList moments{&recorder, &log};
    RunContext run{files, keyboard, moments};
    std::optional<platform::FileSystemLookups> lookups;
    if (read_ahead != nullptr) {
      lookups.emplace(*read_ahead);
      run.read_ahead = {ReadAheadSetting::On, &*lookups, &fs.Drives(), false, fs.Naming()};
    }
    support::FatalError failure;
    try {
      RunVerification(run, " MISC");
    } catch (const support::FatalError& error) {
      failure = error;
      outcome.reports = support::ErrorReport(error);
    }
    support::EndOfRun end;
    end.write_system_text = [&](std::string_view text) { outcome.reports.append(text); };
    end.await_key = [] {};
    end.restore_console = [] {};
    end.input_redirected = end.output_redirected = true;
    outcome.code = support::Termination(failure, files, end).code;
    outcome.moments = recorder.seen;
  }
  ::close(keys[0]);
  ::close(keys[1]);
  outcome.database = test_support::FileBytes(board.Path("FILES.DAT"));
  outcome.log = Untimed(test_support::FileBytes(board.Path("VOZUDO.LOG")));
  for (int n = 1; n <= kFiles; ++n) {
    const std::string& directory = kDirectories[static_cast<size_t>(n) % kDirectories.size()];
    outcome.files.push_back(board.Exists(directory + Numbered("/f%04d.zip", n)));
  }
  return outcome;
}

struct Case {
  const char* what;
  Call call;
  int error;   // an errno, FaultyHostFs::kShort, or kShortThen + errno, for every such call
  Call seen;   // the call the read-ahead must have made before the walk goes on
  int enough;  // and how many of them
};

TEST(ReadAheadOverFaults, NeverChangesAnOutcome) {
  const Outcome off = RunOnce(nullptr);
  ASSERT_EQ(off.code, 0) << off.reports;
  ASSERT_FALSE(off.moments.empty());
  EXPECT_EQ(off.moments.back(), "Completed");
  const std::vector<Case> cases = {
      {"nothing fails", Call::kCount, 0, Call::Stat, 200},
      {"every stat fails", Call::Stat, EIO, Call::Stat, 200},
      {"every stat says the name is not there", Call::Stat, ENOENT, Call::ListDirectory, 4},
      {"every listing refused", Call::ListDirectory, EACCES, Call::ListDirectory, 1},
      {"every read of the database fails", Call::Pread, EIO, Call::Pread, 2},
      {"every read of the database cut short", Call::Pread, FaultyHostFs::kShort, Call::Stat, 100},
      {"every read cut short, then failing", Call::Pread, FaultyHostFs::kShortThen + EIO, Call::Pread, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyHostFs faulty(platform::PosixFs());
    if (c.call != Call::kCount) faulty.Fail(c.call, 1, c.error, 1 << 30);
    Outcome on = RunOnce(&faulty, [&] { return faulty.Count(c.seen) >= c.enough; });
    // It ran over that file system, and as far as the case needs.
    EXPECT_GE(faulty.Count(c.seen), c.enough);
    ExpectSame(on, off);
  }
}

}  // namespace
}  // namespace vozudo::verify
