// The read-ahead beside the walk, seen from outside: the same board gives the same outcome with it
// on and off, however the run ends; under the FUSE test file system it is seen to look names up
// ahead of the walk and several at once, never to open, create or delete anything, and a stop
// while one of its look-ups is held in the file system still ends the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>

#include "tests/e2e/board_fixture.h"
#include "tests/e2e/board_outcome.h"
#include "tests/e2e/fault_fs_board.h"
#include "tests/support/child_process.h"

namespace vozudo::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A safety net for a run's end: generous, never a measure of how long anything takes.
constexpr auto kExitBound = std::chrono::seconds(30);

std::chrono::milliseconds Left(Clock::time_point give_up) {
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()),
                  std::chrono::milliseconds::zero());
}

// A run of the program whose standard input is a pipe the test writes to (or closes), and whose
// standard output is a pipe the test reads only when it wants to, so that it can hold the walk.
class PipedRun {
 public:
  PipedRun(test_support::ChildSetup child, int output_pipe_size = 0) {
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipes";
      return;
    }
    if (output_pipe_size > 0) {
      EXPECT_GT(::fcntl(output[1], F_SETPIPE_SZ, output_pipe_size), 0);
    }
    errors_ = ::memfd_create("run-errors", MFD_CLOEXEC);
    EXPECT_GE(errors_, 0);
    child.input = input[0];
    child.output = output[1];
    child.errors = errors_;
    pid_ = test_support::StartChild(child);
    EXPECT_GT(pid_, 0) << "fork";
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
  }
  ~PipedRun() {
    int wait_status = 0;
    if (!reaped_) test_support::WaitChild(pid_, wait_status, std::chrono::milliseconds::zero());  // kills it
    CloseInput();
    if (output_ >= 0) ::close(output_);
    if (errors_ >= 0) ::close(errors_);
  }

  pid_t Pid() const { return pid_; }
  void PressKey() { EXPECT_EQ(::write(input_, "x", 1), 1); }
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Reads the output to its end and waits for the exit, within the bound; false when the run
  // had not ended by then (it is killed).
  bool Finish(RunResult& result) {
    auto give_up = Clock::now() + kExitBound;
    char chunk[4096];
    while (output_ >= 0 && test_support::WaitReadable(output_, Left(give_up))) {
      ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) break;
      output_text_.append(chunk, static_cast<size_t>(n));
    }
    int wait_status = 0;
    bool ended = test_support::WaitChild(pid_, wait_status, Left(give_up));
    reaped_ = true;
    if (!ended) return false;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.output = output_text_;
    result.errors = errors_ >= 0 ? test_support::CaughtBytes(errors_) : "";
    return true;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  bool reaped_ = false;
  std::string output_text_;
};

// The fault file system's board and runs of the program in the mount with the read-ahead set.
class ReadAheadBoard : public FaultFsBoard {
 protected:
  PipedRun Start(const std::string& read_ahead, int output_pipe_size = 0, bool dry_run = false) {
    std::map<std::string, std::string> env = {{"VOZUDO_READAHEAD", read_ahead}};
    if (dry_run) env["VOZUDO_DRY_RUN"] = "1";
    return PipedRun(ProgramChild({"MISC", "UPLS"}, MountPoint(), env), output_pipe_size);
  }
};

// How a run is made to end: it completes, or the walk is stopped while the probe of STOP.ZIP
// (record `kStopAt`) is held in the file system, or that probe fails; or it is a dry run; or
// record `kStopAt` names a directory, with a separator at its end, that the disk spells in
// another case in a directory never read before.
enum class Ending { Completed, Key, Signal, InputEnd, Failure, DryRun, DirectoryName };

struct EndingCase {
  Ending ending;
  const char* name;
  int status;
};
constexpr EndingCase kEndings[] = {{Ending::Completed, "completed", 0},      {Ending::Key, "key", 0},
                                   {Ending::Signal, "SIGTERM", 128 + SIGTERM}, {Ending::InputEnd, "end of input", 0},
                                   {Ending::Failure, "failure", 1},           {Ending::DryRun, "dry run", 0},
                                   {Ending::DirectoryName, "a directory's name", 1}};

bool IsStop(Ending ending) { return ending == Ending::Key || ending == Ending::Signal || ending == Ending::InputEnd; }

// The rule that holds the walk at the probe of STOP.ZIP until the gate "walk" opens, and then
// lets it fail when the run is to end by a failure.
std::string WalkHold(Ending ending) {
  return std::string("open:path=AREA/STOP.ZIP:stall=release:gate=walk") + (ending == Ending::Failure ? ":errno=EIO" : "");
}

// Ends the run held at STOP.ZIP as `ending` asks, then lets the walk go on.
void EndHeldWalk(PipedRun& run, Ending ending) {
  if (ending == Ending::Key) run.PressKey();
  if (ending == Ending::Signal) ::kill(run.Pid(), SIGTERM);
  if (ending == Ending::InputEnd) run.CloseInput();
}

constexpr int kStopAt = 150;
// Enough records after kStopAt for the read-ahead, which leaves about a thousand ahead of the walk
// to the walk, to look up many of them while the walk is held there.
constexpr int kRecords = 3000;
// Beyond the records of an automatic read-ahead's threshold: an area not asked for, which the
// read-ahead reads past.
constexpr int kPastThreshold = 17'000;

class SameOutcome : public ReadAheadBoard {
 protected:
  // A random board: upper- and lower-case directories, files with and without their recorded
  // size, missing and empty ones, records of areas asked for and of others; record kStopAt lists
  // AREA\STOP.ZIP, which no other record names, or the directory DEEP\STOP\. `padded` adds
  // records of an area not asked for up to kPastThreshold.
  void MakeRandomBoard(uint32_t seed, Ending ending, bool padded) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    WriteConfig("C:\\FILES.DAT");
    std::vector<std::string> records;
    const char* areas[] = {"MISC", "UPLS", "OTHR"};
    const char* directories[][2] = {{"AREA", "AREA"}, {"low", "LOW"}, {"Mixed", "MIXED"}};
    for (int n = 1; n <= kRecords; ++n) {
      if (n == kStopAt && ending == Ending::DirectoryName) {
        const char* spellings[] = {"stop", "Stop", "sTOP"};
        fs::create_directories(At(std::string("DEEP/") + spellings[pick(3)]));
        records.push_back(MakeRecord("C:\\DEEP\\STOP\\", "MISC", 5));
        continue;
      }
      if (n == kStopAt) {
        WriteFileOfSize("AREA/STOP.ZIP", 5);
        records.push_back(MakeRecord("C:\\AREA\\STOP.ZIP", "MISC", 5));
        continue;
      }
      const auto& directory = directories[pick(3)];
      std::string name = "F" + std::to_string(pick(120)) + ".ZIP";
      std::string host_name = name;
      if (directory[0][0] == 'l') std::transform(host_name.begin(), host_name.end(), host_name.begin(), ::tolower);
      std::string host = std::string(directory[0]) + "/" + host_name;
      int length = pick(40);
      int kind = pick(10);
      if (kind == 0) {
        fs::remove(At(host));  // missing: the run creates it empty and deletes it again
      } else if (!Exists(host)) {
        WriteFileOfSize(host, kind == 1 ? 0 : static_cast<size_t>(length));
      }
      int32_t recorded = pick(4) == 0 ? 0 : (pick(3) == 0 ? length + 1 : length);
      records.push_back(MakeRecord(std::string("C:\\") + directory[1] + "\\" + name, areas[pick(3)], recorded));
    }
    if (padded) {
      WriteDatabaseWithTail(records, MakeRecord("C:\\AREA\\OTHER.ZIP", "OTHR", 1), kPastThreshold - kRecords);
    } else {
      WriteDatabase(records);
    }
  }

  BoardOutcome RunOnce(uint32_t seed, bool padded, Ending ending, const std::string& read_ahead) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path(), ignored);
    MakeRandomBoard(seed, ending, padded);
    std::vector<std::string> rules;
    if (ending != Ending::Completed && ending != Ending::DryRun && ending != Ending::DirectoryName) {
      rules = {WalkHold(ending)};
    }
    Mount(rules);
    if (HasFatalFailure()) return {};
    PipedRun run = Start(read_ahead, 0, ending == Ending::DryRun);
    if (IsStop(ending)) {
      EXPECT_TRUE(WaitForFired("open AREA/STOP.ZIP #1 ")) << "the walk never reached record " << kStopAt;
      EndHeldWalk(run, ending);
    }
    Release("walk");
    RunResult result;
    EXPECT_TRUE(run.Finish(result)) << "the run did not end";
    Unmount();
    return OutcomeOf(Root(), result);
  }
};

// Seed 1 is padded past an automatic read-ahead's threshold, so that it starts there too.
TEST_F(SameOutcome, WithReadAheadOnAndOff) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    bool padded = seed == 1;
    for (const EndingCase& c : kEndings) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      BoardOutcome off = RunOnce(seed, padded, c.ending, "off");
      if (HasFatalFailure()) return;
      EXPECT_EQ(off.run.status, c.status) << off.run.errors;
      if (c.ending == Ending::Key || c.ending == Ending::Signal) {
        EXPECT_NE(off.run.output.find("Aborting..."), std::string::npos) << c.name;
      }
      if (c.ending == Ending::DirectoryName) {
        EXPECT_NE(off.run.output.find("\r\nPath/File access error in module"), std::string::npos) << off.run.output;
      }
      for (const char* setting : {"on", "auto"}) {
        if (!padded && std::string(setting) == "auto") continue;
        SCOPED_TRACE(setting);
        BoardOutcome on = RunOnce(seed, padded, c.ending, setting);
        if (HasFatalFailure()) return;
        ExpectSameOutcome(on, off);
      }
    }
  }
}

// A look-up of the read-ahead far ahead of the walk held for good by a file server that answers
// nothing, not even the kernel's interrupt: the look-up of a name, the read of a directory, or a
// read of the records. The walk is held at STOP.ZIP meanwhile, and then a key, SIGTERM, the end of
// input or a failure ends the run: as it ends with the read-ahead off, and the process is gone
// while the look-up is still held. (A thread of the process held so would keep the process.)
class HeldLookUp : public ReadAheadBoard {
 protected:
  // Whether the next run could claim the database: a read-ahead still held after the run has
  // ended must keep none of the walk's locks on it.
  static bool RunClaimIsFree(const fs::path& database) {
    int fd = ::open(database.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t{1} << 62;
    lock.l_len = 1;
    bool free = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
    ::close(fd);
    return free;
  }

  // Records of AREA up to STOP.ZIP at kStopAt and beyond; far ahead, FAR\F.ZIP (an upper-case
  // directory) and LOW\F.ZIP (a lower-case one, which the resolver reads); some sizes to correct
  // and some files missing, all of them before STOP.ZIP.
  void MakeBoard() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path(), ignored);
    WriteConfig("C:\\FILES.DAT");
    std::vector<std::string> records;
    for (int n = 1; n <= kRecords; ++n) {
      std::string name = "F" + std::to_string(n % 100) + ".ZIP";
      if (n == kStopAt) {
        name = "STOP.ZIP";
      } else if (n % 100 == 7) {
        name = "GONE" + std::to_string(n) + ".ZIP";  // missing: created empty and deleted again
      }
      if (n == 2900 || n == 2901) {
        std::string directory = n == 2900 ? "FAR" : "low";
        WriteFileOfSize(directory + (n == 2900 ? "/F.ZIP" : "/f.zip"), 4);
        records.push_back(MakeRecord(n == 2900 ? "C:\\FAR\\F.ZIP" : "C:\\LOW\\F.ZIP", "MISC", 4));
        continue;
      }
      if (name.rfind("GONE", 0) != 0) WriteFileOfSize("AREA/" + name, 6);
      // "MISC UPLS" on the command line selects MISC alone: the others are passed by.
      records.push_back(MakeRecord("C:\\AREA\\" + name, n % 3 == 0 && n != kStopAt ? "OTHR" : "MISC", n % 11 == 0 ? 5 : 6));
    }
    WriteDatabase(records);
  }

  // The run with the read-ahead on and the look-up `hold` held (its rule and the line it fires),
  // or off and nothing held.
  BoardOutcome RunOnce(Ending ending, const char* hold_rule, const char* hold_fired, bool& ended_while_held) {
    MakeBoard();
    std::vector<std::string> rules = {WalkHold(ending)};
    if (hold_rule != nullptr) rules.emplace_back(hold_rule);
    Mount(rules);
    if (HasFatalFailure()) return {};
    PipedRun run = Start(hold_rule != nullptr ? "on" : "off");
    EXPECT_TRUE(WaitForFired("open AREA/STOP.ZIP #1 ")) << "the walk never reached record " << kStopAt;
    if (hold_fired != nullptr) {
      EXPECT_TRUE(WaitForFired(hold_fired)) << "the read-ahead never got there";
    }
    EndHeldWalk(run, ending);
    Release("walk");
    RunResult result;
    ended_while_held = run.Finish(result);  // the read-ahead's look-up is not released yet
    if (hold_rule != nullptr) {
      EXPECT_TRUE(RunClaimIsFree(MountPoint() / "FILES.DAT")) << "the held read-ahead keeps the run's claim";
    }
    Release("ahead");
    Unmount();
    return OutcomeOf(Root(), result);
  }
};

TEST_F(HeldLookUp, NeverHoldsTheRunsEnd) {
  struct Hold {
    const char* what;
    const char* rule;
    const char* fired;
  };
  const Hold holds[] = {
      {"a name's look-up", "getattr:path=FAR/F.ZIP:interrupt=ignore:stall=release:gate=ahead", "getattr FAR/F.ZIP #1 "},
      {"a directory's read", "readdir:path=low:stall=release:gate=ahead", "readdir low #1 "},
      // The read-ahead reads its pieces as large as the walk's: its own process's name tells them apart.
      {"a read of the records", "read:path=FILES.DAT:by=vozudo-ahead:stall=release:gate=ahead",
       "read FILES.DAT #1 "},
  };
  for (const EndingCase& c : kEndings) {
    if (!IsStop(c.ending) && c.ending != Ending::Failure) continue;  // the walk reaches the held names
    bool ended = false;
    BoardOutcome off = RunOnce(c.ending, nullptr, nullptr, ended);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ended) << c.name;
    EXPECT_EQ(off.run.status, c.status) << c.name << ": " << off.run.errors;
    for (const Hold& hold : holds) {
      SCOPED_TRACE(std::string(c.name) + " while " + hold.what + " is held");
      BoardOutcome on = RunOnce(c.ending, hold.rule, hold.fired, ended);
      if (HasFatalFailure()) return;
      EXPECT_TRUE(ended) << "the run did not end while the look-up was held";
      ExpectSameOutcome(on, off);
    }
  }
}

// The read-ahead's start held at each of its host calls, one at a time, by a file server that
// answers nothing, not even the kernel's interrupt: the walk's own open of the database for the
// helper, and its close of that copy once handed over; in the helper, the look-up of each drive's
// root (C: the board, D: a directory of it) and its first read of the records. Meanwhile the walk
// is held at STOP.ZIP. A second run is refused while the first is alive, and let in once the first
// has ended, whatever still holds the helper: the helper never shares the walk's open of the
// database, which bears the run's claim.
class HeldStart : public HeldLookUp {
 protected:
  PipedRun StartFirst() {
    std::map<std::string, std::string> env = {{"VOZUDO_READAHEAD", "on"},
                                              {"VOZUDO_DRIVE_D", (MountPoint() / "DRV").string()}};
    return PipedRun(ProgramChild({"MISC", "UPLS"}, MountPoint(), env));
  }
  RunResult RunSecond() {
    RunOptions options;
    options.cwd = MountPoint();
    options.env = {{"VOZUDO_READAHEAD", "off"}};
    return Run({"MISC"}, options);
  }
};

TEST_F(HeldStart, ASecondRunIsRefusedOnlyWhileTheFirstIsAlive) {
  struct Hold {
    const char* what;
    const char* rule;
    const char* fired;
    bool holds_the_walk;  // a call of the walk's own process
  };
  const Hold holds[] = {
      {"the walk's open of the helper's database", "open:path=FILES.DAT:by=vozudo:nth=2:stall=release:gate=ahead",
       "open FILES.DAT #2 ", true},
      {"the walk's close of the copy it handed over", "flush:path=FILES.DAT:by=vozudo:stall=release:gate=ahead",
       "flush FILES.DAT #1 ", true},
      {"the look-up of C:'s root", "getattr:path=:by=vozudo-ahead:interrupt=ignore:stall=release:gate=ahead",
       "getattr  #1 ", false},
      {"the look-up of D:'s root", "getattr:path=DRV:by=vozudo-ahead:interrupt=ignore:stall=release:gate=ahead",
       "getattr DRV #1 ", false},
      {"the first read of the records", "read:path=FILES.DAT:by=vozudo-ahead:stall=release:gate=ahead",
       "read FILES.DAT #1 ", false},
  };
  for (const Hold& hold : holds) {
    SCOPED_TRACE(hold.what);
    MakeBoard();
    fs::create_directories(At("DRV"));
    // Every close the helper makes of a file of the board is recorded: its own open of the database
    // at its end, and never one of the walk's.
    Mount({"open:path=AREA/STOP.ZIP:stall=release:gate=walk", hold.rule, "flush:by=vozudo-ahead:times=0:stall=0"});
    ASSERT_FALSE(HasFatalFailure());
    PipedRun first = StartFirst();
    ASSERT_TRUE(WaitForFired(hold.fired)) << "never held there; fired:\n" << FiredText();
    if (!hold.holds_the_walk) {
      ASSERT_TRUE(WaitForFired("open AREA/STOP.ZIP #1 ")) << "the walk never reached record " << kStopAt;
    }
    RunResult refused = RunSecond();
    EXPECT_EQ(refused.status, 1) << refused.output << refused.errors;
    EXPECT_NE(refused.output.find("0001:0203\r\n"), std::string::npos) << refused.output;
    if (hold.holds_the_walk) Release("ahead");
    Release("walk");
    RunResult result;
    ASSERT_TRUE(first.Finish(result)) << "the first run did not end";
    EXPECT_EQ(result.status, 0) << result.errors;
    RunResult let_in = RunSecond();  // the helper's call is still held, unless it was the walk's
    EXPECT_EQ(let_in.status, 0) << let_in.output << let_in.errors;
    std::vector<std::string> fired = Fired();
    EXPECT_LE(std::count_if(fired.begin(), fired.end(),
                            [](const std::string& line) { return line.find("by=vozudo-ahead:times=0") != std::string::npos; }),
              1)
        << FiredText();
    Release("ahead");
    Unmount();
  }
}

// The test file system takes a directory's look-ups one at a time: while one is held, every later
// look-up, creation or deletion there waits for it, the walk's too, in the kernel, where no key
// reaches it. The read-ahead forced on, a look-up of its own of a name in the walk's directory far
// ahead of the walk is held for good, as soon as it is made; a key comes while the walk is held at
// STOP.ZIP, which is empty, so that the walk deletes it before it sees the key. The run ends as it
// ends with the read-ahead off while the held call still waits: the read-ahead looked nothing up
// in the walk's directory, and past it, in FAR, meanwhile.
class HeldInTheWalksDirectory : public ReadAheadBoard {
 protected:
  void MakeBoard() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path(), ignored);
    WriteConfig("C:\\FILES.DAT");
    std::vector<std::string> records;
    for (int n = 1; n <= kRecords; ++n) {
      std::string name = n == kStopAt ? "STOP.ZIP" : "F" + std::to_string(n % 100) + ".ZIP";
      std::string directory = n >= 2900 ? "FAR" : "AREA";
      WriteFileOfSize(directory + "/" + name, n == kStopAt || n % 7 == 0 ? 0 : 6);  // the empty ones are deleted
      records.push_back(MakeRecord("C:\\" + directory + "\\" + name, "MISC", n % 11 == 0 ? 5 : 6));
    }
    WriteDatabase(records);
  }

  BoardOutcome RunOnce(const std::string& read_ahead, bool& ended_while_held) {
    MakeBoard();
    Mount({"open:path=AREA/STOP.ZIP:stall=release:gate=walk",
           "getattr:path=AREA/F51.ZIP:by=vozudo-ahead:interrupt=ignore:stall=release:gate=ahead",
           "getattr:path=AREA:by=vozudo-ahead:times=0:stall=0", "getattr:path=FAR:by=vozudo-ahead:times=0:stall=0"});
    if (HasFatalFailure()) return {};
    PipedRun run = Start(read_ahead);
    EXPECT_TRUE(WaitForFired("open AREA/STOP.ZIP #1 ")) << "the walk never reached record " << kStopAt;
    if (read_ahead == "on") {
      EXPECT_TRUE(WaitForFired("getattr FAR/")) << "the read-ahead never looked past AREA; fired:\n" << FiredText();
    }
    run.PressKey();
    Release("walk");
    RunResult result;
    ended_while_held = run.Finish(result);  // the read-ahead's look-up, if any, is not released yet
    EXPECT_EQ(FiredCount("getattr AREA"), 0u) << "a look-up in the walk's directory; fired:\n" << FiredText();
    Release("ahead");
    Unmount();
    return OutcomeOf(Root(), result);
  }
};

TEST_F(HeldInTheWalksDirectory, NeverHoldsTheWalk) {
  bool ended = false;
  BoardOutcome off = RunOnce("off", ended);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(ended);
  EXPECT_EQ(off.run.status, 0) << off.run.errors;
  EXPECT_NE(off.run.output.find("Aborting..."), std::string::npos);
  BoardOutcome on = RunOnce("on", ended);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(ended) << "the run did not end while the read-ahead's look-up was held";
  ExpectSameOutcome(on, off);
}

// The walk is held at the probe of its first record. Meanwhile the read-ahead looks up the names
// of the records after it, two of them held in the file system at the same time, and it opens,
// creates and deletes nothing: the only open is the walk's own.
TEST_F(ReadAheadBoard, LooksAheadSeveralAtOnceAndOnlyLooks) {
  WriteConfig("C:\\FILES.DAT");
  std::vector<std::string> records = {MakeRecord("C:\\AREA\\HOLD.ZIP", "MISC", 1)};
  WriteFileOfSize("AREA/HOLD.ZIP", 1);
  // An area not asked for, before the records the read-ahead is to look up: it leaves the first
  // thousand or so ahead of the walk to the walk.
  records.insert(records.end(), 1100, MakeRecord("C:\\AREA\\PAD.ZIP", "OTHR", 1));
  // Two directories: the kernel may take one directory's look-ups one at a time.
  for (int n = 2; n <= 41; ++n) {
    std::string directory = n % 2 == 0 ? "EVEN" : "ODD";
    std::string name = "F" + std::to_string(n) + ".ZIP";
    WriteFileOfSize(directory + "/" + name, 0);  // empty: the walk would delete each of them
    records.push_back(MakeRecord("C:\\" + directory + "\\" + name, "MISC", 1));
  }
  WriteDatabase(records);
  std::vector<std::string> rules = {"open:path=AREA/HOLD.ZIP:stall=release", "getattr:path=EVEN/F40.ZIP:stall=release",
         "getattr:path=ODD/F41.ZIP:stall=release"};
  for (const char* operation : {"open", "create", "unlink"}) {
    for (const char* directory : {"EVEN", "ODD"}) {
      rules.push_back(std::string(operation) + ":path=" + directory + ":times=0:stall=0");
    }
  }
  Mount(rules);
  ASSERT_FALSE(HasFatalFailure());
  PipedRun run = Start("on");
  bool held = WaitForFired("open AREA/HOLD.ZIP #1 ") && WaitForFired("getattr EVEN/F40.ZIP #") &&
              WaitForFired("getattr ODD/F41.ZIP #");
  EXPECT_TRUE(held) << "the two look-ups were not held at once ahead of the walk; fired:\n"
                    << FiredText();
  // Before the walk goes on, nothing of the two directories was opened, made or deleted.
  for (const char* operation : {"open ", "create ", "unlink "}) {
    EXPECT_EQ(FiredCount(std::string(operation) + "EVEN/") + FiredCount(std::string(operation) + "ODD/"), 0u)
        << operation;
  }
  Release();
  RunResult result;
  ASSERT_TRUE(run.Finish(result));
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(Exists("EVEN/F2.ZIP"));  // the walk's own deletions, once released
}

// The test file system answers no look-up from the kernel's caches, as a cold disk would not: by
// default the read-ahead starts once the walk is under way on a board that long, and runs ahead,
// into FAR (on a file system that a server answers, the walk's own directory is left alone).
TEST_F(ReadAheadBoard, StartsByItselfOnAColdCache) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("AREA/HOLD.ZIP", 1);
  WriteFileOfSize("AREA/A.ZIP", 1);
  WriteFileOfSize("FAR/FAR.ZIP", 1);
  std::vector<std::string> records = {MakeRecord("C:\\AREA\\HOLD.ZIP", "MISC", 1)};
  records.insert(records.end(), 19999, MakeRecord("C:\\AREA\\A.ZIP", "MISC", 1));
  records[3000] = MakeRecord("C:\\FAR\\FAR.ZIP", "MISC", 1);
  WriteDatabase(records);
  Mount({"open:path=AREA/HOLD.ZIP:stall=release", "getattr:path=FAR/FAR.ZIP:stall=0"});
  ASSERT_FALSE(HasFatalFailure());
  PipedRun run = Start("auto");
  EXPECT_TRUE(WaitForFired("open AREA/HOLD.ZIP #1 "));
  EXPECT_TRUE(WaitForFired("getattr FAR/FAR.ZIP #")) << "no look-up ran ahead of the walk";
  Release();
  RunResult result;
  ASSERT_TRUE(run.Finish(result));
  EXPECT_EQ(result.status, 0);
}

// The walk is held by its own output (a pipe the test does not read yet) while a look-up of the
// read-ahead, far ahead in another directory, is held in the file system and never released: a key or a signal then
// still ends the run, without waiting for the look-up.
TEST_F(ReadAheadBoard, AStopEndsTheRunWhileALookUpIsHeld) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("AREA/A.ZIP", 3);
  WriteFileOfSize("FAR/FAR.ZIP", 3);
  std::vector<std::string> records(3999, MakeRecord("C:\\AREA\\A.ZIP", "MISC", 3));
  records.push_back(MakeRecord("C:\\FAR\\FAR.ZIP", "MISC", 3));
  WriteDatabase(records);
  for (int signal : {0, SIGTERM}) {
    SCOPED_TRACE(signal == 0 ? "a key" : "SIGTERM");
    Mount({"getattr:path=FAR/FAR.ZIP:stall=release"});
    ASSERT_FALSE(HasFatalFailure());
    PipedRun run = Start("on", 4096);
    ASSERT_TRUE(WaitForFired("getattr FAR/FAR.ZIP #")) << "the read-ahead never looked FAR.ZIP up";
    if (signal == 0) {
      run.PressKey();
    } else {
      ::kill(run.Pid(), signal);
    }
    RunResult result;
    bool ended = run.Finish(result);  // nothing released yet
    Release();
    ASSERT_TRUE(ended) << "the run did not end while the look-up was held";
    EXPECT_EQ(result.status, signal == 0 ? 0 : 128 + signal);
    EXPECT_NE(result.output.find("Aborting..."), std::string::npos);
    Unmount();
  }
}

}  // namespace
}  // namespace vozudo::e2e
