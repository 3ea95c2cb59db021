// The read-ahead under the limits an operator or a service may set on a run: few descriptors,
// little address space, no further process. Whatever the limit, a run with the read-ahead on
// leaves exactly what the run with it off leaves.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/board_fixture.h"
#include "tests/e2e/board_outcome.h"

namespace vozudo::e2e {
namespace {

// A user no other process runs as, so that the count of its processes is the test's alone.
constexpr uid_t kLoneUser = 60999;

class LimitedRun : public Board {
 protected:
  // A board of upper- and lower-case directories, files that match their records, that differ,
  // that are empty or missing, and records of an area not asked for; built afresh for each run.
  void MakeBoard(uid_t owner) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path(), ignored);
    WriteConfig("C:\\FILES.DAT");
    std::vector<std::string> records;
    for (int n = 1; n <= 3000; ++n) {
      bool lower = n % 2 == 0;
      std::string name = "F" + std::to_string(n % 250) + ".ZIP";
      std::string host = lower ? "low/f" + std::to_string(n % 250) + ".zip" : "AREA/" + name;
      std::string dos = lower ? "C:\\LOW\\" + name : "C:\\AREA\\" + name;
      int kind = n % 13;
      if (kind == 1) {
        fs::remove(At(host));  // missing
      } else if (!Exists(host)) {
        WriteFileOfSize(host, kind == 2 ? 0 : static_cast<size_t>(n % 250 + 1));
      }
      int32_t recorded = n % 7 == 0 ? n % 250 + 2 : n % 250 + 1;
      records.push_back(MakeRecord(dos, n % 5 == 0 ? "OTHR" : "MISC", recorded));
    }
    WriteDatabase(records);
    if (owner != 0) {
      ASSERT_EQ(::chown(Root().c_str(), owner, owner), 0);
      for (const auto& entry : fs::recursive_directory_iterator(Root())) {
        ASSERT_EQ(::lchown(entry.path().c_str(), owner, owner), 0);
      }
    }
  }

  BoardOutcome RunWith(const std::string& read_ahead, RunOptions options) {
    MakeBoard(options.run_as);
    options.env["VOZUDO_READAHEAD"] = read_ahead;
    options.env["VOZUDO_KEYBOARD"] = "off";
    return OutcomeOf(Root(), Run({"MISC"}, options));
  }

  static bool Completed(const BoardOutcome& outcome) {
    return outcome.run.status == 0 && outcome.run.output.find("Completed...") != std::string::npos;
  }
};

// Six descriptors are what the walk needs at most (the standard three, the database, the log and
// a probe): at that limit and a little above, the read-ahead takes none of them; well above, it
// runs and still changes nothing.
TEST_F(LimitedRun, FewDescriptors) {
  for (int limit : {6, 7, 8, 11, 16, 64}) {
    SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(limit));
    RunOptions options;
    options.max_open_files = limit;
    BoardOutcome off = RunWith("off", options);
    EXPECT_TRUE(Completed(off)) << off.run.output.substr(off.run.output.size() > 300 ? off.run.output.size() - 300 : 0);
    ExpectSameOutcome(RunWith("on", options), off);
  }
}

// The smallest address space in which the run with the read-ahead off completes is found by
// halving; there and above, up to the room the read-ahead's threads once reserved on their own,
// the run with it on leaves the same.
TEST_F(LimitedRun, LittleAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's run-time reserves more address space than the limits allow";
#endif
  constexpr size_t kStep = 64 * 1024;
  auto off_completes = [&](size_t bytes) {
    RunOptions options;
    options.max_address_space = bytes;
    return Completed(RunWith("off", options));
  };
  size_t low = 1024 * 1024;          // the program cannot even be loaded in this
  size_t high = 256 * 1024 * 1024;  // nor could it fail for want of room in this
  ASSERT_FALSE(off_completes(low));
  ASSERT_TRUE(off_completes(high));
  while (high - low > kStep) {
    size_t middle = low + (high - low) / 2 / kStep * kStep;
    (off_completes(middle) ? high : low) = middle;
  }
  for (size_t above : {size_t{0}, kStep, 1024 * 1024 * size_t{1}, 8 * 1024 * 1024 * size_t{1},
                       40 * 1024 * 1024 * size_t{1}, 136 * 1024 * 1024 * size_t{1}}) {
    SCOPED_TRACE("RLIMIT_AS " + std::to_string(high + above) + " bytes, " + std::to_string(above) + " above the least");
    RunOptions options;
    options.max_address_space = high + above;
    BoardOutcome off = RunWith("off", options);
    EXPECT_TRUE(Completed(off));
    ExpectSameOutcome(RunWith("on", options), off);
  }
}

// A user who may start no further process or thread at all, or only a few: the run goes on as
// with the read-ahead off.
TEST_F(LimitedRun, NoFurtherProcess) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the leak check at the end of the run needs a thread of its own, which this limit refuses";
#endif
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  ASSERT_EQ(::chmod(Root().c_str(), 0755), 0);
  for (int limit : {1, 2, 4}) {
    SCOPED_TRACE("RLIMIT_NPROC " + std::to_string(limit));
    RunOptions options;
    options.run_as = kLoneUser;
    options.max_processes = limit;
    BoardOutcome off = RunWith("off", options);
    EXPECT_TRUE(Completed(off)) << off.run.errors;
    ExpectSameOutcome(RunWith("on", options), off);
  }
}

}  // namespace
}  // namespace vozudo::e2e
