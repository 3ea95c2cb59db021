// Tests of the host's file system behind the seam: the metadata look-up and the listing give
// each thread its own true answer while other threads make the same calls.
#include "platform/host_fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace vozudo::platform {
namespace {

// Sorts because a directory is listed in no promised order. The order is by text, so f10 comes
// before f2; the expected names go through the same sort.
std::vector<std::string> Names(const std::vector<HostDirEntry>& entries) {
  std::vector<std::string> names;
  for (const HostDirEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PosixFs, StatAndListingsAnswerEachThreadAlike) {
  constexpr int kDirectories = 4;
  constexpr int kFiles = 50;
  constexpr int kRounds = 20;
  ScratchDirectory scratch;
  std::vector<std::vector<std::string>> expected(kDirectories);
  for (int d = 0; d < kDirectories; ++d) {
    std::string dir = "d" + std::to_string(d);
    scratch.MakeDirectory(dir);
    // Directory d gets 50 + d files of d + 1 bytes each, so d2 holds 52 files of 3 bytes. An
    // answer that belongs to another directory then shows in the names or in the size.
    for (int f = 0; f < kFiles + d; ++f) {
      std::string name = "f" + std::to_string(f);
      scratch.Write(dir + "/" + name, std::string(static_cast<size_t>(d + 1), 'x'));
      expected[d].push_back(name);
    }
    std::sort(expected[d].begin(), expected[d].end());
  }

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2 * kDirectories; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Threads t and t + 4 walk the directories in the same order, the others start elsewhere:
        // thread 1 begins with d1 and reaches d0 in round 3.
        int d = (t + round) % kDirectories;
        std::string dir = scratch.Path("d" + std::to_string(d));
        std::vector<HostDirEntry> entries;
        if (PosixFs().ListDirectory(dir, entries) != 0 || Names(entries) != expected[d]) ++wrong;
        HostStat st;
        if (PosixFs().Stat(dir + "/f0", st) != 0 || !st.regular || st.size != d + 1) ++wrong;
        if (PosixFs().Stat(dir + "/none", st) != -ENOENT) ++wrong;
      }
    });
  }
  // The threads use the locals by reference, so they must end before the count is read and the
  // scratch directory goes.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vozudo::platform
