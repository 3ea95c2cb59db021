// The read-ahead's shared directories on a real tree: each listing read once while the budget
// holds it, the least recently used dropped first, and a directory being read held up for the
// callers that want that listing alone.
#include "readahead/read_ahead_listings.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dosfs/dos_name.h"
#include "dosfs/lookup_host.h"
#include "tests/support/scratch_directory.h"

namespace vozudo::verify {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(30);  // a safety net, never a measure

// The real host, counting the listings read of each directory; the listing of `held` waits in
// the host until Release().
class ListingHost final : public platform::LookupHost {
 public:
  explicit ListingHost(std::string held = {}) : held_(std::move(held)) {}

  int Stat(const std::string& path, platform::HostStat& out) override { return platform::PosixLookup().Stat(path, out); }
  int ListDirectory(const std::string& path, std::vector<platform::HostDirEntry>& out) override {
    std::unique_lock lock(mutex_);
    ++lists_[path];
    changed_.notify_all();
    if (path == held_) changed_.wait_until(lock, Clock::now() + kBound, [this] { return released_; });
    lock.unlock();
    return platform::PosixLookup().ListDirectory(path, out);
  }
  int Duplicate(int fd) override { return platform::PosixLookup().Duplicate(fd); }
  void Close(int fd) override { platform::PosixLookup().Close(fd); }
  ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) override {
    return platform::PosixLookup().Pread(fd, buffer, count, offset);
  }
  bool CanTellCached() override { return false; }
  bool IsCached(const std::string&) override { return false; }
  int64_t NowNs() override { return platform::PosixLookup().NowNs(); }
  bool OnRotationalDisk(const std::string&) override { return false; }
  bool ServedByAServer(const std::string&) override { return false; }
  int UsableCpus() override { return 1; }
  int64_t DescriptorLimit() override { return 1024; }

  int Lists(const std::string& path) {
    std::lock_guard lock(mutex_);
    return lists_[path];
  }
  bool WaitForList(const std::string& path) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, Clock::now() + kBound, [&] { return lists_[path] > 0; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::string held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> lists_;
  bool released_ = false;
};

platform::DosPath PathOf(const std::string& text) {
  platform::DosPath path;
  path.drive = 'C';
  path.text = text;
  return path;
}

class SharedListingsTest : public ::testing::Test {
 protected:
  // Directories d0..d<n-1> in lower case, each of `names` files.
  void MakeTree(int directories, int names) {
    for (int d = 0; d < directories; ++d) {
      std::string directory = "d" + std::to_string(d);
      scratch_.MakeDirectory(directory);
      for (int n = 0; n < names; ++n) scratch_.Write(directory + "/file" + std::to_string(n) + ".zip", "x");
    }
  }
  // The listing of directory d<d>, reached as a name in it is.
  const platform::DirectoryListing* ListingOf(SharedListings& listings, int d) {
    SharedListings::DirectoryPtr directory = listings.DirectoryOf(PathOf("C:\\D" + std::to_string(d) + "\\FILE0.ZIP"));
    if (directory == nullptr) return nullptr;
    return listings.Listing(*directory);
  }

  platform::ScratchDirectory scratch_;
  platform::DriveTable drives_ = scratch_.DriveC();
};

TEST_F(SharedListingsTest, ListsEachDirectoryOnceWithinTheBudget) {
  MakeTree(6, 50);
  ListingHost host;
  SharedListings listings(host, drives_);
  for (int pass = 0; pass < 3; ++pass) {
    for (int d = 0; d < 6; ++d) {
      const platform::DirectoryListing* listing = ListingOf(listings, d);
      ASSERT_NE(listing, nullptr);
      EXPECT_TRUE(listing->Find("FILE7.ZIP").has_value());
      EXPECT_FALSE(listing->Find("NOSUCH.ZIP").has_value());
    }
  }
  for (int d = 0; d < 6; ++d) EXPECT_EQ(host.Lists(scratch_.Path("d" + std::to_string(d))), 1) << d;
  EXPECT_EQ(host.Lists(scratch_.Path("")), 1);  // the root, read once to find the lower-case names
  EXPECT_EQ(listings.Reads(), 7u);
  EXPECT_GT(listings.Held(), 0u);
}

// Names found by the emulators' forms, as the walk finds them: a directory stored by DOSEMU2
// (DOS ÄRGER as "ärger") is resolved, a name in it found, and the forms made for its listing
// count within the budget.
TEST_F(SharedListingsTest, FindsTheEmulatorsNamesAndCountsTheirForms) {
  scratch_.MakeDirectory("ärger");
  for (int n = 0; n < 20; ++n) scratch_.Write("ärger/übung" + std::to_string(n) + ".zip", "x");
  ListingHost host;
  platform::HostNaming naming(437, platform::Emulator::Both);
  SharedListings listings(host, drives_, &naming);
  SharedListings::DirectoryPtr directory = listings.DirectoryOf(PathOf("C:\\\x8E" "RGER\\\x9A" "BUNG7.ZIP"));
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(SharedListings::PrefixOf(*directory), scratch_.Path("ärger") + "/");
  ASSERT_NE(listings.Listing(*directory), nullptr);
  size_t listed = listings.Held();
  std::optional<platform::FoundName> found = listings.Find(*directory, "\x9A" "BUNG7.ZIP");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->host_name, "übung7.zip");
  EXPECT_GT(listings.Held(), listed);
  size_t converted = listings.Held();
  EXPECT_TRUE(listings.Find(*directory, "\x9A" "BUNG8.ZIP").has_value());
  EXPECT_EQ(listings.Held(), converted);  // made once for the directory
  // Without the rule, as before: the directory is not found at all.
  SharedListings plain(host, drives_);
  EXPECT_EQ(plain.DirectoryOf(PathOf("C:\\\x8E" "RGER\\\x9A" "BUNG7.ZIP")), nullptr);
}

// Lookers that need the forms of one listing at the same moment: each finds its name, and the
// forms are made and counted once.
TEST_F(SharedListingsTest, LookersAtOnceMakeTheFormsOnce) {
  scratch_.MakeDirectory("d");
  for (int n = 0; n < 200; ++n) scratch_.Write("d/übung" + std::to_string(n) + ".zip", "x");
  ListingHost host;
  platform::HostNaming naming(437, platform::Emulator::Both);
  SharedListings listings(host, drives_, &naming);
  SharedListings::DirectoryPtr directory = listings.DirectoryOf(PathOf("C:\\D\\X"));
  ASSERT_NE(directory, nullptr);
  ASSERT_NE(listings.Listing(*directory), nullptr);
  size_t listed = listings.Held();
  std::vector<std::future<bool>> lookers;
  for (int t = 0; t < 4; ++t) {
    lookers.push_back(std::async(std::launch::async, [&, t] {
      bool all = true;
      for (int n = t; n < 200; n += 4) {
        std::string dos_name = "\x9A" "BUNG" + std::to_string(n) + ".ZIP";
        std::optional<platform::FoundName> found = listings.Find(*directory, dos_name);
        all = all && found && found->host_name == "übung" + std::to_string(n) + ".zip";
      }
      return all;
    }));
  }
  for (auto& looker : lookers) EXPECT_TRUE(looker.get());
  const platform::ConvertedNames* converted = directory->listing.ConvertedIfMade();
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(listings.Held(), listed + converted->RetainedBytes());
}

// A budget for about two listings: what is kept stays within it, the least recently used goes
// first, and one in steady use stays.
TEST_F(SharedListingsTest, DropsTheLeastRecentlyUsedBeyondTheBudget) {
  MakeTree(4, 200);
  ListingHost probe_host;
  SharedListings probe(probe_host, drives_);
  ListingOf(probe, 0);
  size_t one = probe.Held();
  ListingOf(probe, 1);
  size_t budget = probe.Held() + one / 2;  // the root and two listings fit, not three

  ListingHost host;
  SharedListings listings(host, drives_, nullptr, budget);
  for (int round = 0; round < 3; ++round) {
    for (int d = 1; d < 4; ++d) {
      ASSERT_NE(ListingOf(listings, 0), nullptr);  // in use between every other
      ASSERT_NE(ListingOf(listings, d), nullptr);
      EXPECT_LE(listings.Held(), budget);
    }
  }
  EXPECT_EQ(host.Lists(scratch_.Path("d0")), 1);
  for (int d = 1; d < 4; ++d) EXPECT_EQ(host.Lists(scratch_.Path("d" + std::to_string(d))), 3) << d;
}

// While one caller reads a directory, another lists a second directory without waiting, and a
// third that wants the first listing waits for that reading instead of reading it again.
TEST_F(SharedListingsTest, OneCallerReadsADirectoryWhileTheOthersGoOn) {
  MakeTree(3, 20);
  ListingHost host(scratch_.Path("d0"));
  SharedListings listings(host, drives_);
  ASSERT_NE(ListingOf(listings, 1), nullptr);  // the root's listing, read once, ahead of the race
  auto first = std::async(std::launch::async, [&] { return ListingOf(listings, 0); });
  ASSERT_TRUE(host.WaitForList(scratch_.Path("d0")));
  auto second = std::async(std::launch::async, [&] { return ListingOf(listings, 0); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_NE(ListingOf(listings, 2), nullptr);
  EXPECT_EQ(host.Lists(scratch_.Path("d2")), 1);
  host.Release();
  const platform::DirectoryListing* got = first.get();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(second.get(), got);
  EXPECT_EQ(host.Lists(scratch_.Path("d0")), 1);
}

// Stop releases a caller waiting for a listing that another is reading.
TEST_F(SharedListingsTest, StopReleasesTheWaiting) {
  MakeTree(1, 5);
  ListingHost host(scratch_.Path("d0"));
  SharedListings listings(host, drives_);
  auto reading = std::async(std::launch::async, [&] { return ListingOf(listings, 0); });
  ASSERT_TRUE(host.WaitForList(scratch_.Path("d0")));
  auto waiting = std::async(std::launch::async, [&] { return ListingOf(listings, 0); });
  listings.Stop();
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(waiting.get(), nullptr);
  host.Release();
  EXPECT_NE(reading.get(), nullptr);
}

}  // namespace
}  // namespace vozudo::verify
