// The read-ahead on a real directory, in the test's own process, through a host that records
// every call made of it: which calls, for which names, from how many threads, how many at once.
#include "readahead/read_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dosfs/lookup_host.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_for.h"
#include "board/file_database.h"
#include "os/thread_priority.h"
#include "readahead/read_ahead_threads.h"
#include "verify/run_options.h"

namespace vozudo::verify {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(30);  // a safety net, never a measure

// Passes every call on to the real host and records it. Stats of names ending in `hold_suffix`
// wait until Release(), so that a test can see how many are under way at once and by how many
// threads. The descriptor limit can be set, and a call can be made to throw.
class RecordingHost final : public platform::LookupHost {
 public:
  explicit RecordingHost(std::string hold_suffix = {}) : hold_suffix_(std::move(hold_suffix)) {}

  int Stat(const std::string& path, platform::HostStat& out) override {
    bool hold = !hold_suffix_.empty() && path.size() >= hold_suffix_.size() &&
                path.compare(path.size() - hold_suffix_.size(), hold_suffix_.size(), hold_suffix_) == 0;
    {
      std::unique_lock lock(mutex_);
      calls_.push_back("stat " + path);
      looking_threads_.insert(pthread_self());
      looking_priorities_.insert(platform::ThreadNiceValue());
      if (hold) {
        most_at_once_ = std::max(most_at_once_, ++held_);
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        --held_;
      }
      changed_.notify_all();
    }
    MaybeThrow("stat");
    return platform::PosixLookup().Stat(path, out);
  }
  int ListDirectory(const std::string& path, std::vector<platform::HostDirEntry>& out) override {
    Note("list " + path);
    MaybeThrow("list");
    return platform::PosixLookup().ListDirectory(path, out);
  }
  int Duplicate(int fd) override {
    int copy = platform::PosixLookup().Duplicate(fd);
    std::lock_guard lock(mutex_);
    calls_.push_back("duplicate");
    if (copy >= 0) own_.insert(copy);
    return copy;
  }
  void Close(int fd) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(own_.erase(fd) == 1 ? "close own" : "close other");
    }
    platform::PosixLookup().Close(fd);
  }
  ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(own_.count(fd) == 1 ? "read own" : "read other");
      ++reads_;
      changed_.notify_all();
    }
    return platform::PosixLookup().Pread(fd, buffer, count, offset);
  }
  bool IsCached(const std::string& path) override {
    Note("cached " + path);
    return !cold_ && platform::PosixLookup().IsCached(path);
  }
  bool CanTellCached() override { return can_tell_cached_ && platform::PosixLookup().CanTellCached(); }
  int64_t NowNs() override { return platform::PosixLookup().NowNs(); }
  bool OnRotationalDisk(const std::string& path) override {
    std::lock_guard lock(mutex_);
    disks_asked_.push_back(path);
    return rotational_;
  }
  bool ServedByAServer(const std::string&) override { return served_; }
  int UsableCpus() override {
    MaybeThrow("cpus");
    return platform::PosixLookup().UsableCpus();
  }
  int64_t DescriptorLimit() override { return descriptor_limit_; }

  void SetDescriptorLimit(int64_t limit) { descriptor_limit_ = limit; }
  void SetRotational(bool rotational) { rotational_ = rotational; }
  void SetCanTellCached(bool can) { can_tell_cached_ = can; }
  void SetCold(bool cold) { cold_ = cold; }  // nothing is in the caches
  void SetServed(bool served) { served_ = served; }  // the board lies on a file server
  std::vector<std::string> DisksAsked() {
    std::lock_guard lock(mutex_);
    return disks_asked_;
  }
  void ThrowIn(const std::string& call) { throw_in_ = call; }

  // Waits until `done` holds of the calls so far, or the bound has passed; gives whether it held.
  template <typename Predicate>
  bool WaitUntil(Predicate done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, Clock::now() + kBound, [&] { return done(calls_, held_); });
  }
  bool WaitForReadsAbove(int64_t reads) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, Clock::now() + kBound, [&] { return reads_ > reads; });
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
  size_t LookingThreads() {
    std::lock_guard lock(mutex_);
    return looking_threads_.size();
  }
  int64_t Reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  std::set<int> LookingPriorities() {
    std::lock_guard lock(mutex_);
    return looking_priorities_;
  }

 private:
  void Note(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    changed_.notify_all();
  }
  // Not a std::exception: whatever a host throws must be caught.
  void MaybeThrow(const std::string& call) const {
    if (call == throw_in_) throw 19;
  }

  std::string hold_suffix_;
  std::string throw_in_;
  int64_t descriptor_limit_ = 1024;
  bool rotational_ = false;
  bool can_tell_cached_ = true;
  bool cold_ = false;
  bool served_ = false;
  std::mutex mutex_;
  std::vector<std::string> disks_asked_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::set<pthread_t> looking_threads_;
  std::set<int> looking_priorities_;  // the nice values of the threads that looked
  std::set<int> own_;
  int held_ = 0;
  int most_at_once_ = 0;
  int64_t reads_ = 0;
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

// A board whose file database is open as the walk holds it; the read-ahead runs in this process.
class ReadAheadBoard : public ::testing::Test {
 protected:
  void WriteDatabase(const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& record : records) bytes += record;
    scratch_.Write("FILES.DAT", bytes);
    count_ = static_cast<int64_t>(records.size());
    fd_ = ::open(scratch_.Path("FILES.DAT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  // A board of `files` selected names AREA\Fnnn.ZIP after the padding, each on disk.
  void WriteNumberedBoard(int files) {
    scratch_.MakeDirectory("AREA");
    std::vector<std::string> records = Padding();
    for (int n = 1; n <= files; ++n) {
      scratch_.Write(Numbered("AREA/F%03d.ZIP", n), "x");
      records.push_back(Record(Numbered("C:\\AREA\\F%03d.ZIP", n), "MISC"));
    }
    WriteDatabase(records);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadAheadPlan Plan(ReadAheadSetting setting, platform::LookupHost& host) {
    return {setting, &host, &drives_, false};
  }
  ReadAheadWork Work(platform::LookupHost& host) {
    return {ReadAheadSetting::On, &host, &drives_, count_, "/MISC", 0};
  }

  platform::ScratchDirectory scratch_;
  platform::DriveTable drives_ = scratch_.DriveC();
  int fd_ = -1;
  int64_t count_ = 0;
};

// A lower-case tree: the walk's resolver finds each name through the directory's listing after
// the exact upper-case name was not there, and so does the read-ahead; names of areas not asked
// for are never looked up. The records are read through a descriptor of the read-ahead's own,
// never the walk's, which the walk may close at any time.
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
    ::close(fd_);  // as a failure of the walk does, at once
    fd_ = -1;
    // The walk stays before record 1: everything lies ahead of it. The lookers finish in any
    // order, so the wait is for every name, not for the last one asked.
    EXPECT_TRUE(host.WaitUntil([&](const auto& calls, int) { return all_looked_up(calls); }));
  }
  std::vector<std::string> calls = host.Calls();
  for (int n = 1; n <= kFiles; ++n) EXPECT_TRUE(Has(calls, "stat " + scratch_.Path(Numbered("area/f%03d.zip", n))));
  EXPECT_TRUE(Has(calls, "list " + scratch_.Path("area")));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "duplicate");
  EXPECT_EQ(calls.back(), "close own");
  for (const std::string& call : calls) {
    bool known = call.rfind("stat ", 0) == 0 || call.rfind("list ", 0) == 0 || call == "read own" ||
                 call == "duplicate" || call == "close own";
    EXPECT_TRUE(known) << call;
    EXPECT_EQ(call.find("OTHER"), std::string::npos) << call;
  }
}

// Names of four lower-case directories in turn, as on a board whose uploads came over the years:
// however many lookers share them, each directory is read once, and so is the root that leads to
// them.
TEST_F(ReadAheadBoard, ListsEachDirectoryOnceForEveryLooker) {
  constexpr int kFiles = 30;
  const std::vector<std::string> directories = {"d1", "d2", "d3", "d4"};
  for (const std::string& directory : directories) scratch_.MakeDirectory(directory);
  std::vector<std::string> records = Padding();
  std::vector<std::string> names;
  for (int n = 1; n <= kFiles; ++n) {
    for (const std::string& directory : directories) {
      std::string name = directory + Numbered("/f%03d.zip", n);
      scratch_.Write(name, "x");
      names.push_back(scratch_.Path(name));
      std::string dos = "C:\\" + directory + Numbered("\\F%03d.ZIP", n);
      std::transform(dos.begin(), dos.end(), dos.begin(), [](unsigned char c) { return std::toupper(c); });
      records.push_back(Record(dos, "MISC"));
    }
  }
  WriteDatabase(records);
  RecordingHost host;
  {
    ReadAhead read_ahead(Plan(ReadAheadSetting::On, host), fd_, count_, "/MISC");
    ASSERT_TRUE(read_ahead.Started());
    EXPECT_TRUE(host.WaitUntil([&](const auto& calls, int) {
      return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return Has(calls, "stat " + name); });
    }));
  }
  std::vector<std::string> calls = host.Calls();
  std::vector<std::string> lists;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(lists),
               [](const std::string& call) { return call.rfind("list ", 0) == 0; });
  std::sort(lists.begin(), lists.end());
  std::vector<std::string> wanted = {"list " + scratch_.Path("")};
  for (const std::string& directory : directories) wanted.push_back("list " + scratch_.Path(directory));
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(lists, wanted);
}

// The lookers take only the CPU time the walk leaves them; the walk's thread keeps its priority.
TEST_F(ReadAheadBoard, LookersGiveWayToTheWalk) {
  WriteNumberedBoard(64);
  RecordingHost host;
  const int walk_priority = platform::ThreadNiceValue();
  {
    ReadAhead read_ahead(Plan(ReadAheadSetting::On, host), fd_, count_, "/MISC");
    ASSERT_TRUE(read_ahead.Started());
    EXPECT_TRUE(host.WaitUntil([&](const auto& calls, int) { return Has(calls, "stat " + scratch_.Path("AREA/F064.ZIP")); }));
  }
  EXPECT_EQ(host.LookingPriorities(), std::set<int>{19});
  EXPECT_EQ(platform::ThreadNiceValue(), walk_priority);
}

// The number of lookers follows the disk the names lie on, the drive's root, which here says it
// spins: four lookers, the few a spinning disk can order.
TEST_F(ReadAheadBoard, AFewLookersForNamesOnASpinningDisk) {
  WriteNumberedBoard(64);
  RecordingHost host(".ZIP");
  host.SetRotational(true);
  ReadAhead read_ahead(Plan(ReadAheadSetting::On, host), fd_, count_, "/MISC");
  ASSERT_TRUE(read_ahead.Started());
  EXPECT_TRUE(host.WaitUntil([](const auto&, int held) { return held >= 4; }));
  host.Release();
  EXPECT_TRUE(host.WaitUntil([&](const auto& calls, int) { return Has(calls, "stat " + scratch_.Path("AREA/F064.ZIP")); }));
  read_ahead.Stop();
  EXPECT_EQ(host.LookingThreads(), 4u);
  EXPECT_EQ(host.MostAtOnce(), 4);
  std::vector<std::string> disks = host.DisksAsked();
  EXPECT_TRUE(Has(disks, drives_.HostRoot('C'))) << "the drive's root was not asked about";
}

// Where the host cannot tell a cached name from one on the disk, an automatic read-ahead has no
// way to tell a cold board: it never starts, and asks nothing of the host.
TEST_F(ReadAheadBoard, AutomaticStaysOffWhereTheCacheCannotBeAsked) {
  WriteDatabase(std::vector<std::string>(20'000, Record("C:\\AREA\\A.ZIP", "MISC")));
  RecordingHost host;
  host.SetCanTellCached(false);
  ReadAhead read_ahead(Plan(ReadAheadSetting::Auto, host), fd_, count_, "/MISC");
  for (int64_t n = 1; n <= count_; ++n) read_ahead.Reached(n);
  EXPECT_FALSE(read_ahead.Started());
  read_ahead.Stop();
  EXPECT_TRUE(host.Calls().empty());
}

// A lower-case board whose records jump between directories: every name of the sample lies in a
// directory not read yet, whose upper-case guess is not there. The sample asks about the listed
// name after the guess, finds it uncached, and the read-ahead starts at the walk's first record.
TEST_F(ReadAheadBoard, AutomaticFindsALowerCaseBoardColdWhoseRecordsJumpBetweenDirectories) {
  constexpr int kDirectories = 20;
  for (int d = 0; d < kDirectories; ++d) {
    scratch_.MakeDirectory(Numbered("d%02d", d));
    scratch_.Write(Numbered("d%02d/f.zip", d), "x");
  }
  std::vector<std::string> records;
  for (int n = 0; n < 20'000; ++n) records.push_back(Record(Numbered("C:\\D%02d\\F.ZIP", n % kDirectories), "MISC"));
  WriteDatabase(records);
  RecordingHost host;
  host.SetCold(true);
  ReadAhead read_ahead(Plan(ReadAheadSetting::Auto, host), fd_, count_, "/MISC");
  read_ahead.Reached(1);
  EXPECT_TRUE(read_ahead.Started());
  read_ahead.Stop();
}

// The look-ups are made several at once, at most 16, while the walk has not moved.
TEST_F(ReadAheadBoard, LooksUpSeveralNamesAtOnce) {
  WriteNumberedBoard(64);
  RecordingHost host(".ZIP");
  ReadAhead read_ahead(Plan(ReadAheadSetting::On, host), fd_, count_, "/MISC");
  ASSERT_TRUE(read_ahead.Started());
  EXPECT_TRUE(host.WaitUntil([](const auto&, int held) { return held >= 2; }));
  host.Release();
  read_ahead.Stop();
  EXPECT_GE(host.MostAtOnce(), 2);
  EXPECT_LE(host.MostAtOnce(), 16);
}

// Once the walk has passed them, the names still waiting are not looked up: while the first ones
// are held, the walk goes past all 200 of them, and after their release the lookers pass over the
// rest and go on to a name far ahead, queued after them.
TEST_F(ReadAheadBoard, NamesTheWalkHasPassedAreNotLookedUp) {
  scratch_.MakeDirectory("AREA");
  scratch_.Write("AREA/FAR.ZIP", "x");
  std::vector<std::string> records = Padding();
  for (int n = 1; n <= 200; ++n) {
    scratch_.Write(Numbered("AREA/F%03d.ZIP", n), "x");
    records.push_back(Record(Numbered("C:\\AREA\\F%03d.ZIP", n), "MISC"));
  }
  records.resize(3300, Record("C:\\OTHER\\SKIP.ZIP", "OTHR"));
  records.push_back(Record("C:\\AREA\\FAR.ZIP", "MISC"));
  WriteDatabase(records);
  RecordingHost host(".ZIP");  // each looker is held at the first name it takes, one of F001 to F016
  ReadAhead read_ahead(Plan(ReadAheadSetting::On, host), fd_, count_, "/MISC");
  ASSERT_TRUE(read_ahead.Started());
  EXPECT_TRUE(host.WaitUntil([](const auto&, int held) { return held >= 1; }));
  for (int64_t n = 1; n <= 1300; ++n) read_ahead.Reached(n);
  host.Release();
  std::string far = "stat " + scratch_.Path("AREA/FAR.ZIP");
  EXPECT_TRUE(host.WaitUntil([&](const auto& calls, int) { return Has(calls, far); }));
  read_ahead.Stop();
  std::vector<std::string> calls = host.Calls();
  size_t passed = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.find("/AREA/F1") != std::string::npos;  // F100 to F199
  });
  EXPECT_EQ(passed, 0u) << "names behind the walk were looked up";
}

// In a helper process of their own the threads hold none of the walk's descriptors: beside the
// helper's own (its standard three and its link) and the margin, the rest is theirs.
TEST_F(ReadAheadBoard, InAHelperTheWalksDescriptorsAreNotCounted) {
  RecordingHost host;
  struct Case {
    int64_t limit;
    int64_t in_the_walks_process;
    int64_t in_a_helper;
  };
  for (Case c : {Case{6, 0, 0}, Case{8, 0, 0}, Case{10, 0, 2}, Case{12, 2, 4}, Case{1024, 1014, 1016}}) {
    SCOPED_TRACE(c.limit);
    host.SetDescriptorLimit(c.limit);
    ReadAheadWork work = Work(host);
    EXPECT_EQ(DescriptorsForTheThreads(work), c.in_the_walks_process);
    EXPECT_EQ(DescriptorsBesideTheWalk(host), c.in_the_walks_process);
    work.in_helper = true;
    EXPECT_EQ(DescriptorsForTheThreads(work), c.in_a_helper);
  }
}

// Beside the walk's own descriptors (the standard three, the database, the log, a probe) and a
// margin of four, each looker may hold one, and the reader its database: below that, nothing
// starts; above, no more lookers than the rest allows.
TEST_F(ReadAheadBoard, LookersStayWithinTheDescriptorsTheWalkLeaves) {
  WriteNumberedBoard(64);
  struct Case {
    int64_t limit;
    size_t lookers;
  };
  for (Case c : {Case{6, 0}, Case{11, 0}, Case{12, 1}, Case{14, 3}}) {
    SCOPED_TRACE(c.limit);
    RecordingHost host(".ZIP");
    host.SetDescriptorLimit(c.limit);
    ReadAhead read_ahead(Plan(ReadAheadSetting::On, host), fd_, count_, "/MISC");
    ASSERT_EQ(read_ahead.Started(), c.lookers > 0);
    if (c.lookers == 0) {
      EXPECT_TRUE(host.Calls().empty());
      continue;
    }
    EXPECT_TRUE(host.WaitUntil([&](const auto&, int held) { return held >= static_cast<int>(c.lookers); }));
    host.Release();
    read_ahead.Stop();
    EXPECT_EQ(host.LookingThreads(), c.lookers);
  }
}

// On a board that a server answers, nothing is looked up in a directory that one of the walk's
// next records names (the walk's look-ups there would wait behind one the server holds): the
// names of NEAR far ahead are left alone while the walk's first records lie in NEAR, those of FAR
// are looked up. On a local board both are.
TEST_F(ReadAheadBoard, WhereAServerAnswersLeavesTheWalksComingDirectoriesAlone) {
  constexpr int kFiles = 40;
  scratch_.MakeDirectory("NEAR");
  scratch_.MakeDirectory("FAR");
  scratch_.Write("NEAR/A.ZIP", "x");
  std::vector<std::string> records(1200, Record("C:\\NEAR\\A.ZIP", "MISC"));
  for (const char* directory : {"NEAR", "FAR"}) {
    for (int n = 1; n <= kFiles; ++n) {
      scratch_.Write(std::string(directory) + Numbered("/F%03d.ZIP", n), "x");
      records.push_back(Record("C:\\" + std::string(directory) + Numbered("\\F%03d.ZIP", n), "MISC"));
    }
  }
  WriteDatabase(records);
  for (bool served : {true, false}) {
    SCOPED_TRACE(served ? "served" : "local");
    RecordingHost host;
    host.SetServed(served);
    ReadAhead read_ahead(Plan(ReadAheadSetting::On, host), fd_, count_, "/MISC");
    ASSERT_TRUE(read_ahead.Started());
    auto looked_up_all = [&](const std::vector<std::string>& calls, const char* directory) {
      for (int n = 1; n <= kFiles; ++n) {
        if (!Has(calls, "stat " + scratch_.Path(std::string(directory) + Numbered("/F%03d.ZIP", n)))) return false;
      }
      return true;
    };
    EXPECT_TRUE(host.WaitUntil([&](const auto& calls, int) { return looked_up_all(calls, "FAR"); }));
    if (!served) {
      EXPECT_TRUE(host.WaitUntil([&](const auto& calls, int) { return looked_up_all(calls, "NEAR"); }));
    }
    read_ahead.Stop();
    std::vector<std::string> calls = host.Calls();
    size_t near_names = static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
      return call.rfind("stat " + scratch_.Path("NEAR/F"), 0) == 0;
    }));
    EXPECT_EQ(near_names == 0, served) << near_names << " names of NEAR looked up";
  }
}

// While every looker is held in the host and the walk goes on, the reader keeps reading ahead of
// the walk and the requests waiting for a looker never stand for more than a window of records.
TEST_F(ReadAheadBoard, TheQueueStaysWithinAWindowWhileEveryLookerIsHeld) {
  constexpr int kRecords = 40'000;
  scratch_.MakeDirectory("AREA");
  scratch_.Write("AREA/A.ZIP", "x");
  WriteDatabase(std::vector<std::string>(kRecords, Record("C:\\AREA\\A.ZIP", "MISC")));
  RecordingHost host(".ZIP");
  host.SetDescriptorLimit(12);  // one looker, held at its first name
  ReadAheadThreads threads(Work(host), host.Duplicate(fd_));
  ASSERT_TRUE(threads.Running());
  ASSERT_TRUE(host.WaitUntil([](const auto&, int held) { return held == 1; }));
  // Its first window read whole before the walk moves: a slow build (the thread sanitizer's, on a
  // loaded machine) would otherwise have the reader no more than a chunk ahead at each step.
  test_support::WaitFor([&] { return threads.Queued() >= 3000; }, kBound);
  size_t most = 0;
  for (int64_t walk = 1; walk <= kRecords; walk += 64) {
    int64_t reads = host.Reads();
    threads.Tell(walk);
    // The reader follows the walk: each step lets it read one more chunk, and it does.
    if (walk + 4096 <= kRecords) {
      EXPECT_TRUE(host.WaitForReadsAbove(reads));
    }
    most = std::max(most, threads.Queued());
  }
  host.Release();
  EXPECT_LE(most, 4096u);
  EXPECT_GT(most, 1000u);  // the bound, not an idle reader, kept it there
}

// Whatever the host throws, at the start or in a thread, the read-ahead ends quietly and the walk
// goes on as without it.
TEST_F(ReadAheadBoard, AnythingThrownLeavesTheRunAsWithout) {
  scratch_.MakeDirectory("area");
  std::vector<std::string> records = Padding();
  for (int n = 1; n <= 20; ++n) {
    scratch_.Write(Numbered("area/f%03d.zip", n), "x");
    records.push_back(Record(Numbered("C:\\AREA\\F%03d.ZIP", n), "MISC"));
  }
  WriteDatabase(records);
  for (const char* call : {"cpus", "stat", "list"}) {
    SCOPED_TRACE(call);
    RecordingHost host;
    host.ThrowIn(call);
    ReadAhead read_ahead(Plan(ReadAheadSetting::On, host), fd_, count_, "/MISC");
    if (std::string(call) == "cpus") {
      EXPECT_FALSE(read_ahead.Started());
    } else {
      std::string thrower = std::string(call) + " ";
      EXPECT_TRUE(host.WaitUntil([&](const auto& calls, int) {
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(thrower, 0) == 0; });
      }));
    }
    for (int64_t n = 1; n <= count_; ++n) read_ahead.Reached(n);
    read_ahead.Stop();
  }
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
  ReadAhead without_host(ReadAheadPlan{ReadAheadSetting::On, nullptr, &drives_, false}, fd_, count_, "/MISC");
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
  std::vector<std::string> calls = host.Calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("cached ", 0) == 0; }))
      << "no sample was taken";
  EXPECT_FALSE(Has(calls, "duplicate"));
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
