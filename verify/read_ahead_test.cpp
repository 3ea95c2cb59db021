// The read-ahead on a real directory, through a host that records every call made of it: which
// calls, for which names, how many at once.
#include "verify/read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_directory.h"
#include "verify/file_database.h"
#include "verify/run_options.h"

namespace vozudo::verify {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(30);  // a safety net, never a measure

// Passes Stat and ListDirectory on to the real host and records them; refuses every other call,
// which the read-ahead must never make. Stats of names ending in `hold_suffix` wait until
// Release(), so that a test can see how many are under way at once.
class RecordingHost final : public platform::HostFsWrapper {
 public:
  explicit RecordingHost(std::string hold_suffix = {})
      : HostFsWrapper(platform::PosixFs()), hold_suffix_(std::move(hold_suffix)) {}

  int Stat(const std::string& path, platform::HostStat& out) override {
    bool hold = !hold_suffix_.empty() && path.size() >= hold_suffix_.size() &&
                path.compare(path.size() - hold_suffix_.size(), hold_suffix_.size(), hold_suffix_) == 0;
    {
      std::unique_lock lock(mutex_);
      calls_.push_back("stat " + path);
      if (hold) {
        most_at_once_ = std::max(most_at_once_, ++held_);
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        --held_;
      }
      changed_.notify_all();
    }
    return platform::PosixFs().Stat(path, out);
  }
  int ListDirectory(const std::string& path, std::vector<platform::HostDirEntry>& out) override {
    Note("list " + path);
    return platform::PosixFs().ListDirectory(path, out);
  }
  int OpenForReading(const std::string& path) override { return Refused("open " + path); }
  int OpenForWriting(const std::string& path) override { return Refused("open " + path); }
  int OpenForReadingAndWriting(const std::string& path) override { return Refused("open " + path); }
  int CreateNew(const std::string& path) override { return Refused("create " + path); }
  int OpenToMeasure(const std::string& path) override { return Refused("open " + path); }
  int Fstat(int, platform::HostStat&) override { return Refused("fstat"); }
  ssize_t Pread(int, void*, size_t, int64_t) override { return Refused("pread"); }
  ssize_t Pwrite(int, const void*, size_t, int64_t) override { return Refused("pwrite"); }
  int Sync(int) override { return Refused("sync"); }
  int Close(int) override { return Refused("close"); }
  int Unlink(const std::string& path) override { return Refused("unlink " + path); }
  int CheckAccess(const std::string& path, int) override { return Refused("access " + path); }

  // Waits until `done` holds of the calls so far, or the bound has passed; gives whether it held.
  template <typename Predicate>
  bool WaitUntil(Predicate done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, Clock::now() + kBound, [&] { return done(calls_, held_); });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int MostAtOnce() {
    std::lock_guard lock(mutex_);
    return most_at_once_;
  }

 private:
  void Note(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    changed_.notify_all();
  }
  int Refused(const std::string& call) {
    Note("REFUSED " + call);
    return -EACCES;
  }

  std::string hold_suffix_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  int held_ = 0;
  int most_at_once_ = 0;
  bool released_ = false;
};

bool Has(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

std::string Record(const std::string& path, const std::string& dir_id) {
  std::string bytes(kRecordLength, '\0');
  bytes.replace(kFilePathOffset, path.size(), path);
  bytes.replace(kDirIdOffset, dir_id.size(), dir_id);
  bytes[kFileSizeOffset] = 1;
  return bytes;
}

// Records of an area not asked for: the read-ahead leaves the first thousand records or so ahead of
// the walk to the walk, so the records a test looks at come after these.
std::vector<std::string> Padding() { return std::vector<std::string>(1100, Record("C:\\OTHER\\SKIP.ZIP", "OTHR")); }

std::string Numbered(const char* pattern, int n) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, n);
  return name;
}

// A board whose file database is open for the read-ahead's positioned reads.
class ReadAheadBoard : public ::testing::Test {
 protected:
  void WriteDatabase(const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& record : records) bytes += record;
    scratch_.Write("FILES.DAT", bytes);
    count_ = static_cast<int64_t>(records.size());
    fd_ = ::open(scratch_.Path("FILES.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadAheadPlan Plan(ReadAheadSetting setting, platform::HostFs& host) { return {setting, &host, &drives_}; }

  platform::ScratchDirectory scratch_;
  platform::DriveTable drives_ = scratch_.DriveC();
  int fd_ = -1;
  int64_t count_ = 0;
};

// A lower-case tree: the walk's resolver finds each name through the directory's listing after
// the exact upper-case name was not there, and so does the read-ahead; names of areas not asked
// for are never looked up, and nothing is ever opened.
TEST_F(ReadAheadBoard, LooksUpTheSelectedNamesAsTheWalkWillFindThem) {
  constexpr int kFiles = 40;
  scratch_.MakeDirectory("area");
  scratch_.MakeDirectory("OTHER");
  scratch_.Write("OTHER/SKIP.ZIP", "x");
  std::vector<std::string> records = Padding();
  for (int n = 1; n <= kFiles; ++n) {
    scratch_.Write(Numbered("area/f%03d.zip", n), "x");
    records.push_back(Record(Numbered("C:\\AREA\\F%03d.ZIP", n), "MISC"));
    records.push_back(Record("C:\\OTHER\\SKIP.ZIP", "OTHR"));
  }
  WriteDatabase(records);
  RecordingHost host;
  auto all_looked_up = [&](const std::vector<std::string>& calls) {
    for (int n = 1; n <= kFiles; ++n) {
      if (!Has(calls, "stat " + scratch_.Path(Numbered("area/f%03d.zip", n)))) return false;
    }
    return true;
  };
  {
    ReadAhead read_ahead(Plan(ReadAheadSetting::On, host), fd_, count_, "/MISC");
    ASSERT_TRUE(read_ahead.Started());
    // The walk stays before record 1: everything lies ahead of it. The lookers finish in any
    // order, so the wait is for every name, not for the last one asked.
    EXPECT_TRUE(host.WaitUntil([&](const auto& calls, int) { return all_looked_up(calls); }));
  }
  std::vector<std::string> calls = host.Calls();
  for (int n = 1; n <= kFiles; ++n) EXPECT_TRUE(Has(calls, "stat " + scratch_.Path(Numbered("area/f%03d.zip", n))));
  EXPECT_TRUE(Has(calls, "list " + scratch_.Path("area")));
  for (const std::string& call : calls) {
    EXPECT_TRUE(call.rfind("stat ", 0) == 0 || call.rfind("list ", 0) == 0) << call;
    EXPECT_EQ(call.find("OTHER"), std::string::npos) << call;
  }
}

// The look-ups are made several at once, at most 16, while the walk has not moved.
TEST_F(ReadAheadBoard, LooksUpSeveralNamesAtOnce) {
  scratch_.MakeDirectory("AREA");
  std::vector<std::string> records = Padding();
  for (int n = 1; n <= 64; ++n) {
    scratch_.Write(Numbered("AREA/F%03d.ZIP", n), "x");
    records.push_back(Record(Numbered("C:\\AREA\\F%03d.ZIP", n), "MISC"));
  }
  WriteDatabase(records);
  RecordingHost host(".ZIP");
  ReadAhead read_ahead(Plan(ReadAheadSetting::On, host), fd_, count_, "/MISC");
  ASSERT_TRUE(read_ahead.Started());
  EXPECT_TRUE(host.WaitUntil([](const auto&, int held) { return held >= 2; }));
  host.Release();
  read_ahead.Stop();
  EXPECT_GE(host.MostAtOnce(), 2);
  EXPECT_LE(host.MostAtOnce(), 16);
}

TEST_F(ReadAheadBoard, StartsOnlyWhereItCanPay) {
  WriteDatabase({Record("C:\\A.ZIP", "MISC")});
  RecordingHost host;
  struct Case {
    ReadAheadSetting setting;
    int64_t count;
    bool started;
  };
  // An automatic one starts no thread before the walk has met a cold cache.
  const Case cases[] = {
      {ReadAheadSetting::Off, 1'000'000, false}, {ReadAheadSetting::Auto, 2'000, false},
      {ReadAheadSetting::Auto, 1'000'000, false}, {ReadAheadSetting::On, 1, true},
      {ReadAheadSetting::On, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.setting)) + " " + std::to_string(c.count));
    ReadAhead read_ahead(Plan(c.setting, host), fd_, c.count, "/MISC");
    EXPECT_EQ(read_ahead.Started(), c.started);
  }
  ReadAhead without_host(ReadAheadPlan{ReadAheadSetting::On, nullptr, &drives_}, fd_, count_, "/MISC");
  EXPECT_FALSE(without_host.Started());
}

// Names just made are in the kernel's caches: an automatic read-ahead samples them as the walk
// goes and starts nothing.
TEST_F(ReadAheadBoard, AutomaticStaysOffWhileTheCacheIsWarm) {
  scratch_.MakeDirectory("AREA");
  std::vector<std::string> records;
  for (int n = 1; n <= 200; ++n) {
    scratch_.Write(Numbered("AREA/F%03d.ZIP", n), "x");
    for (int copy = 0; copy < 100; ++copy) records.push_back(Record(Numbered("C:\\AREA\\F%03d.ZIP", n), "MISC"));
  }
  WriteDatabase(records);
  RecordingHost host;
  ReadAhead read_ahead(Plan(ReadAheadSetting::Auto, host), fd_, count_, "/MISC");
  for (int64_t n = 1; n <= count_; ++n) read_ahead.Reached(n);
  EXPECT_FALSE(read_ahead.Started());
  read_ahead.Stop();
  EXPECT_FALSE(host.Calls().empty()) << "no sample was taken";
}

TEST(ReadAheadSetting, Values) {
  struct Case {
    const char* value;
    ReadAheadSetting setting;
  };
  const Case cases[] = {{nullptr, ReadAheadSetting::Auto}, {"", ReadAheadSetting::Auto},
                        {"auto", ReadAheadSetting::Auto},  {"AUTO", ReadAheadSetting::Auto},
                        {"on", ReadAheadSetting::On},      {"On", ReadAheadSetting::On},
                        {"off", ReadAheadSetting::Off},    {"OFF", ReadAheadSetting::Off},
                        {"1", ReadAheadSetting::Invalid},  {"yes", ReadAheadSetting::Invalid},
                        {"on ", ReadAheadSetting::Invalid}, {"automatic", ReadAheadSetting::Invalid}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    EXPECT_EQ(ReadAheadSettingOf(c.value), c.setting);
  }
  EXPECT_EQ(ReadAheadSettingProblem("maybe").rfind("VOZUDO_READAHEAD=maybe is not understood", 0), 0u);
}

}  // namespace
}  // namespace vozudo::verify
