// The read-ahead's face of the real host: each thread gets its own true answer while others ask
// the same, and a duplicate descriptor is the caller's own.
#include "dosfs/lookup_host.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_directory.h"

namespace vozudo::platform {
namespace {

// Several threads read their own records of one file through one descriptor, and look up and
// list names, at once; each gets its own answer.
TEST(PosixLookup, AnswersEachThreadAlike) {
  constexpr int kThreads = 8;
  constexpr int kRecord = 64;
  constexpr int kRounds = 50;
  ScratchDirectory scratch;
  std::string records;
  for (int t = 0; t < kThreads; ++t) {
    records += std::string(kRecord, static_cast<char>('a' + t));
    scratch.Write("n" + std::to_string(t), std::string(static_cast<size_t>(t), 'x'));
  }
  scratch.Write("RECORDS", records);
  int fd = ::open(scratch.Path("RECORDS").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  LookupHost& host = PosixLookup();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string expected(kRecord, static_cast<char>('a' + t));
      for (int round = 0; round < kRounds; ++round) {
        std::string got(kRecord, '\0');
        if (host.Pread(fd, got.data(), got.size(), int64_t{t} * kRecord) != kRecord || got != expected) ++wrong;
        HostStat st;
        if (host.Stat(scratch.Path("n" + std::to_string(t)), st) != 0 || st.size != t) ++wrong;
        host.IsCached(scratch.Path("n" + std::to_string(t)));  // only a hint, which a loaded machine may make "no"
        std::vector<HostDirEntry> entries;
        if (host.ListDirectory(scratch.Root(), entries) != 0 || entries.size() != kThreads + 1) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ::close(fd);
  EXPECT_EQ(wrong.load(), 0);
}

TEST(PosixLookup, ADuplicateIsTheCallersOwn) {
  ScratchDirectory scratch;
  scratch.Write("F", "records");
  int fd = ::open(scratch.Path("F").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int own = PosixLookup().Duplicate(fd);
  ASSERT_GE(own, 3);  // never one of the standard handles
  EXPECT_NE(::fcntl(own, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);  // the owner of the first may close it at any time
  char bytes[8] = {};
  EXPECT_EQ(PosixLookup().Pread(own, bytes, 7, 0), 7);
  EXPECT_EQ(std::string(bytes), "records");
  PosixLookup().Close(own);
  EXPECT_LT(::fcntl(own, F_GETFD), 0);
}

TEST(PosixLookup, TellsWhatTheProcessMayUse) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(PosixLookup().DescriptorLimit(), static_cast<int64_t>(limit.rlim_cur));
  EXPECT_GE(PosixLookup().UsableCpus(), 1);
}

}  // namespace
}  // namespace vozudo::platform
