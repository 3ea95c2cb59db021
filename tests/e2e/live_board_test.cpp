// A run on a live board, with real second processes in the parts of the other programs: a node
// holding a lock on a record, an upload holding a listed file open for writing, a second run of
// the program on the same database. Each case runs as the user the test runs as and, under root,
// as a user without root who owns the board.
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>

#include "tests/e2e/board_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/holding_process.h"
#include "tests/support/wait_for.h"

namespace vozudo::e2e {
namespace {

using test_support::HoldingProcess;
using test_support::HoldOpenForWriting;
using test_support::LockKind;
using test_support::TakeRangeLock;

constexpr uid_t kNobody = 65534;
constexpr off_t kRecord = 338;
// Safety nets for the waits on what another process does: generous, never a measure of time.
constexpr auto kSeenBound = std::chrono::seconds(30);

const std::string kLogHeader = "VORN File Verify Log - ";
const std::string kLogTrailer = "--- End of log ---";

std::string KindName(LockKind kind) { return kind == LockKind::OpenFile ? "open-file lock" : "process lock"; }

// The board's user: the one the test runs as, or one without root who owns every file of it.
enum class User { Tester, Owner };

class LiveBoard : public Board, public ::testing::WithParamInterface<User> {
 protected:
  void SetUp() override {
    Board::SetUp();
    if (GetParam() == User::Owner && ::geteuid() != 0) GTEST_SKIP() << "needs root to hand the board to another user";
    WriteConfig("C:\\FILES.DAT");
  }

  uid_t RunAs() const { return GetParam() == User::Owner ? kNobody : 0; }

  // Hands every file of the board to the run's user, in a directory that user can reach.
  void HandOver() {
    if (RunAs() == 0) return;
    ASSERT_EQ(::chmod(Root().c_str(), 0755), 0);
    ASSERT_EQ(::chown(Root().c_str(), RunAs(), RunAs()), 0);
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), RunAs(), RunAs()), 0) << entry.path();
    }
  }

  void OneRecordDueForACorrection();

  // A node's lock of `kind` and `type` on record n of the database, held until it is released.
  std::unique_ptr<HoldingProcess> NodeLocks(off_t n, LockKind kind, short type) {
    std::string path = At("FILES.DAT");
    auto node = std::make_unique<HoldingProcess>(
        [&] { return TakeRangeLock(path, kind, type, (n - 1) * kRecord, kRecord); });
    EXPECT_TRUE(node->Holds());
    return node;
  }

  RunResult RunMisc(RunOptions options = {}) {
    options.run_as = RunAs();
    return Run({"MISC"}, options);
  }

  // The run ended with the one report `message` at `site`, exit status 1 and the stderr line.
  static void ExpectReport(const RunResult& run, const std::string& message, const std::string& site) {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(ReportPattern(message) + site + "\r\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors.rfind("vozudo: " + message, 0), 0u) << run.errors;
  }

  // The log holds one header and then `entries`, and the trailer when `trailer`.
  void ExpectLog(const std::vector<std::string>& entries, bool trailer) const {
    std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind(kLogHeader, 0), 0u) << lines.front();
    std::vector<std::string> expected = entries;
    if (trailer) expected.push_back(kLogTrailer);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
  }
};

INSTANTIATE_TEST_SUITE_P(Users, LiveBoard, ::testing::Values(User::Tester, User::Owner),
                         [](const auto& info) { return info.param == User::Tester ? "Tester" : "Owner"; });

// Record 1 is due for a correction (20 to 25), record 2 is in order.
const std::string kGrew = MakeRecord("C:\\A\\GREW.ZIP", "MISC", 20);
const std::string kSame = MakeRecord("C:\\A\\SAME.ZIP", "MISC", 10);
const std::string kSizeLine = "  ** C:\\A\\GREW.ZIP[MISC] size-Orig: 20  New: 25";

void LiveBoard::OneRecordDueForACorrection() {
  WriteFileOfSize("A/GREW.ZIP", 25);
  WriteDatabase({kGrew});
  HandOver();
}

TEST_P(LiveBoard, ANodesLockOnTheRecordOfEitherKindStopsItsRewrite) {
  WriteFileOfSize("A/GREW.ZIP", 25);
  WriteFileOfSize("A/SAME.ZIP", 10);
  for (LockKind kind : {LockKind::OpenFile, LockKind::Process}) {
    for (short type : {F_WRLCK, F_RDLCK}) {
      SCOPED_TRACE(KindName(kind) + (type == F_WRLCK ? " for writing" : " for reading"));
      WriteDatabase({kGrew, kSame});
      fs::remove(At("VOZUDO.LOG"));
      HandOver();
      auto node = NodeLocks(1, kind, type);
      RunResult run = RunMisc();
      ExpectReport(run, "Permission denied", "0001:0328");
      EXPECT_NE(run.errors.find("at record 1 of 2: C:\\\\FILES.DAT"), std::string::npos) << run.errors;
      EXPECT_TRUE(Read("FILES.DAT") == kGrew + kSame);
      ExpectLog({}, false);  // no line for a correction that was not made
    }
  }

  // A lock on another record is no hindrance.
  WriteDatabase({kGrew, kSame});
  fs::remove(At("VOZUDO.LOG"));
  HandOver();
  auto node = NodeLocks(2, LockKind::Process, F_WRLCK);
  RunResult run = RunMisc();
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_TRUE(Read("FILES.DAT") == MakeRecord("C:\\A\\GREW.ZIP", "MISC", 25) + kSame);
  ExpectLog({kSizeLine}, true);
}

// Whether /proc/locks shows a read lease on the file at `path` that nobody is breaking.
bool LeaseHeldUnbroken(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" LEASE ") != std::string::npos && line.find("ACTIVE") != std::string::npos &&
        line.find(" READ ") != std::string::npos && line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Whether the board lies on a file system whose listed files the run measures by a look-up.
bool OnALocalFileSystem(const fs::path& path) {
  struct statfs st {};
  if (::statfs(path.c_str(), &st) != 0) return false;
  switch (st.f_type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC: return true;
    default: return false;
  }
}

// Another program's read lease on a listed file (a reader that wants to hear of any writer) is
// never broken by the run's look at a file that needs nothing: on a local file system the file is
// measured without being opened for writing.
TEST_P(LiveBoard, AnotherProgramsReadLeaseOnAListedFileOutlastsTheProbe) {
  if (!OnALocalFileSystem(Root())) GTEST_SKIP() << "the board is not on a local file system";
  WriteFileOfSize("A/SAME.ZIP", 10);
  WriteDatabase({kSame});
  HandOver();
  const std::string held = At("A/SAME.ZIP");
  HoldingProcess reader([&] {
    int fd = ::open(held.c_str(), O_RDONLY);
    return fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;  // a break would end it (SIGIO)
  });
  ASSERT_TRUE(reader.Holds());
  ASSERT_TRUE(LeaseHeldUnbroken(held));
  RunResult run = RunMisc();
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_TRUE(Read("FILES.DAT") == kSame);
  EXPECT_TRUE(LeaseHeldUnbroken(held)) << "the probe broke the reader's lease";
}

// A node holds a record for a moment: the rewrite waits for it, and is made once it is let go.
TEST_P(LiveBoard, ARewriteWaitsForANodeThatLetsGoOfTheRecord) {
  OneRecordDueForACorrection();
  auto node = NodeLocks(1, LockKind::OpenFile, F_WRLCK);
  bool seen_waiting = false;
  RunOptions options;
  options.while_running = [&](pid_t pid, const fs::path&) {
    // The run's main thread sleeps only between its tries at a lock.
    seen_waiting = test_support::WaitFor(
        [&] {
          std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
          std::string where;
          wchan >> where;
          return where.find("nanosleep") != std::string::npos;
        },
        kSeenBound);
    node->Release();
  };
  RunResult run = RunMisc(options);
  EXPECT_TRUE(seen_waiting) << "the run never waited for the lock";
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_TRUE(Read("FILES.DAT") == MakeRecord("C:\\A\\GREW.ZIP", "MISC", 25));
  ExpectLog({kSizeLine}, true);
}

TEST_P(LiveBoard, ADryRunStopsAtTheNodesLockAsTheRealRunWouldAndTakesNone) {
  OneRecordDueForACorrection();
  auto node = NodeLocks(1, LockKind::Process, F_RDLCK);
  RunOptions options;
  options.env["VOZUDO_DRY_RUN"] = "1";
  ExpectReport(RunMisc(options), "Permission denied", "0001:0328");
  EXPECT_TRUE(Read("FILES.DAT") == kGrew);
  EXPECT_FALSE(Exists("VOZUDO.LOG"));

  node->Release();
  RunResult run = RunMisc(options);
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find("File Size= 25"), std::string::npos);
  EXPECT_TRUE(Read("FILES.DAT") == kGrew);
}

// An upload under way: the file is held open for writing by another process, still empty or with
// part of its bytes. It is neither deleted nor taken for its size; once the writer is done, it is.
// DOSBox-X marks a DOS program's share mode by a classic lock on one byte at 4 GiB of the file:
// DENY WRITE a read lock, DENY READ and DENY ALL a write lock. A run that would write is denied by
// either, after waiting about a second for it to go, at the database's open and before it shows
// or logs anything, as for a second run; a run that only reads is denied only by the write lock.
constexpr off_t kShareModeByte = off_t{1} << 32;

TEST_P(LiveBoard, ADosProgramsShareModeOnTheDatabaseIsMetAtItsOpen) {
  struct Case {
    const char* what;
    short type;
    bool dry;
    bool read_only;  // the database grants no write permission: the run may only read it
    bool denied;
  };
  const Case cases[] = {
      {"DENY WRITE, a real run", F_RDLCK, false, false, true},
      {"DENY WRITE, a dry run", F_RDLCK, true, false, false},
      {"DENY WRITE, a database the run may only read", F_RDLCK, false, true, false},
      {"DENY READ, a real run", F_WRLCK, false, false, true},
      {"DENY READ, a dry run", F_WRLCK, true, false, true},
      {"DENY READ, a database the run may only read", F_WRLCK, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(At("VOZUDO.LOG"));
    OneRecordDueForACorrection();
    ASSERT_EQ(::chmod(At("FILES.DAT").c_str(), c.read_only ? 0444 : 0644), 0);
    const std::string path = At("FILES.DAT");
    HoldingProcess dos_program([&] { return TakeRangeLock(path, LockKind::Process, c.type, kShareModeByte, 1); });
    ASSERT_TRUE(dos_program.Holds());
    RunOptions options;
    if (c.dry) options.env["VOZUDO_DRY_RUN"] = "1";
    RunResult run = RunMisc(options);
    if (c.denied) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.output, ReportPattern("Permission denied") + "0001:0203\r\n");
      EXPECT_EQ(run.errors.rfind("vozudo: Permission denied: C:\\\\FILES.DAT", 0), 0u) << run.errors;
      EXPECT_FALSE(Exists("VOZUDO.LOG"));
    } else if (c.read_only) {
      ExpectReport(run, "Path/File access error", "0001:0328");  // read, then refused the correction
    } else {
      EXPECT_EQ(run.status, 0) << run.output << run.errors;
      EXPECT_NE(run.output.find("File Size= 25"), std::string::npos);
    }
    EXPECT_TRUE(Read("FILES.DAT") == kGrew);
    dos_program.Release();
    ASSERT_EQ(::chmod(At("FILES.DAT").c_str(), 0644), 0);
  }
  // The DOS program has closed the database: the run goes its way.
  fs::remove(At("VOZUDO.LOG"));
  RunResult run = RunMisc();
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_TRUE(Read("FILES.DAT") == MakeRecord("C:\\A\\GREW.ZIP", "MISC", 25));
  ExpectLog({kSizeLine}, true);
}

TEST_P(LiveBoard, AFileAnotherProgramWritesIsNeitherDeletedNorCorrected) {
  struct Case {
    const char* what;
    int32_t recorded;
    std::string written;      // by the writer, to a file that was empty
    const char* report_site;  // nullptr: the run ends in order
  };
  const Case cases[] = {
      {"an empty upload", 5, "", "0001:0302"},
      {"an upload 4 bytes in", 10, "PK\3\4", "0001:0302"},
      {"an upload whose size is as recorded", 4, "PK\3\4", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string record = MakeRecord("C:\\UP\\NEW.ZIP", "MISC", c.recorded);
    WriteDatabase({record});
    WriteText("UP/NEW.ZIP", "");
    fs::remove(At("VOZUDO.LOG"));
    HandOver();
    {
      HoldingProcess upload([&] { return HoldOpenForWriting(At("UP/NEW.ZIP"), c.written); });
      ASSERT_TRUE(upload.Holds());
      RunResult run = RunMisc();
      if (c.report_site != nullptr) {
        ExpectReport(run, "Permission denied", c.report_site);
        EXPECT_NE(run.errors.find("at record 1 of 1: C:\\\\UP\\\\NEW.ZIP"), std::string::npos) << run.errors;
        ExpectLog({}, false);
      } else {
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        ExpectLog({}, true);
      }
      EXPECT_TRUE(Read("FILES.DAT") == record);
      ASSERT_TRUE(Exists("UP/NEW.ZIP"));
      EXPECT_EQ(Read("UP/NEW.ZIP"), c.written);
    }

    // The upload has ended: the file is what it is.
    fs::remove(At("VOZUDO.LOG"));
    RunResult run = RunMisc();
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    if (c.written.empty()) {
      EXPECT_FALSE(Exists("UP/NEW.ZIP"));
      ExpectLog({"  ** C:\\UP\\NEW.ZIP of MISC is missing"}, true);
    } else if (c.report_site != nullptr) {
      EXPECT_TRUE(Read("FILES.DAT") == MakeRecord("C:\\UP\\NEW.ZIP", "MISC", 4));
      ExpectLog({"  ** C:\\UP\\NEW.ZIP[MISC] size-Orig: 10  New: 4"}, true);
    }
  }
}

// A user without root may take a lease only on a file of its own: on a board of another owner the
// run cannot tell a writer, and does as it did before it asked.
TEST_F(Board, WhereNoLeaseCanBeHadTheRunGoesOnAsBefore) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  WriteConfig("C:\\FILES.DAT");
  WriteDatabase({MakeRecord("C:\\UP\\NEW.ZIP", "MISC", 5)});
  WriteText("UP/NEW.ZIP", "");
  ASSERT_EQ(::chmod(Root().c_str(), 0777), 0);
  for (const auto& entry : fs::recursive_directory_iterator(Root())) {
    ASSERT_EQ(::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666), 0);
  }
  HoldingProcess upload([&] { return HoldOpenForWriting(At("UP/NEW.ZIP")); });
  ASSERT_TRUE(upload.Holds());
  RunOptions options;
  options.run_as = kNobody;
  RunResult run = Run({"MISC"}, options);
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_FALSE(Exists("UP/NEW.ZIP"));
}

// Follows the child `pid`, which stopped itself as its tracee before its program started, from one
// system call to the next, and leaves it held at the entry of its first call `nr` whose second
// argument is `arg`; false when it ended or was lost first.
bool HoldAtSystemCall(pid_t pid, uint64_t nr, uint64_t arg) {
  int status = 0;
  auto stopped = [&] {
    bool seen = test_support::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, kSeenBound);
    return seen && WIFSTOPPED(status);
  };
  if (!stopped() || ::ptrace(PTRACE_SETOPTIONS, pid, 0, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) return false;
  int signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, 0, signal) != 0 || !stopped()) return false;
    signal = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY &&
          info.entry.nr == nr && info.entry.args[1] == arg) {
        return true;
      }
    } else if (WSTOPSIG(status) != SIGTRAP) {  // the trap after the exec is the tracer's alone
      signal = WSTOPSIG(status);
    }
  }
}

// Whether /proc/locks shows a lease on the file at `path` that an opener is breaking.
bool LeaseBeingBroken(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" LEASE ") != std::string::npos && line.find("BREAKING") != std::string::npos &&
        line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// An upload that opens its file in the moment the run holds the lease, after the run measured the
// empty file and before it removes it: the opener waits for the lease, the run sees it waiting and
// removes nothing. The run is held by a tracer at its question whether the lease is being broken.
TEST_F(Board, AnUploadThatOpensWhileTheLeaseIsHeldIsNeverLost) {
  WriteConfig("C:\\FILES.DAT");
  const std::string record = MakeRecord("C:\\UP\\NEW.ZIP", "MISC", 5);
  WriteDatabase({record});
  WriteText("UP/NEW.ZIP", "");
  const std::string upload_path = At("UP/NEW.ZIP");
  test_support::ChildSetup child = ProgramChild({"MISC"}, Root());
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  int output = ::memfd_create("run-output", MFD_CLOEXEC);
  int errors = ::memfd_create("run-errors", MFD_CLOEXEC);
  child.input = input[0];
  child.output = output;
  child.errors = errors;
  child.before_exec = [] { return ::ptrace(PTRACE_TRACEME, 0, 0, 0) == 0 && ::raise(SIGSTOP) == 0 ? 0 : 125; };
  pid_t run = test_support::StartChild(child);
  ASSERT_GT(run, 0);
  ::close(input[0]);
  bool held = HoldAtSystemCall(run, SYS_fcntl, F_GETLEASE);
  pid_t upload = -1;
  if (held) {
    upload = ::fork();
    if (upload == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      _exit(HoldOpenForWriting(upload_path, "PK") ? 0 : 1);  // waits in its open for the lease
    }
    EXPECT_TRUE(test_support::WaitFor([&] { return LeaseBeingBroken(upload_path); }, kSeenBound))
        << "the upload's open never broke the lease";
    EXPECT_EQ(Read("UP/NEW.ZIP"), "");
  }
  ::ptrace(PTRACE_DETACH, run, 0, 0);
  int run_status = 0;
  ASSERT_TRUE(test_support::WaitChild(run, run_status));
  ::close(input[1]);
  ASSERT_TRUE(held) << "the run never asked after its lease";
  int upload_status = 0;
  ASSERT_TRUE(test_support::WaitChild(upload, upload_status));
  EXPECT_TRUE(WIFEXITED(upload_status) && WEXITSTATUS(upload_status) == 0) << upload_status;

  EXPECT_TRUE(WIFEXITED(run_status) && WEXITSTATUS(run_status) == 1) << run_status;
  const std::string screen = test_support::CaughtBytes(output);
  EXPECT_NE(screen.find(ReportPattern("Permission denied") + "0001:0302\r\n"), std::string::npos) << screen;
  const std::string stop = "vozudo: Permission denied at record 1 of 1: C:\\\\UP\\\\NEW.ZIP";
  EXPECT_EQ(test_support::CaughtBytes(errors).rfind(stop, 0), 0u);
  ::close(output);
  ::close(errors);
  ASSERT_TRUE(Exists("UP/NEW.ZIP"));
  EXPECT_EQ(Read("UP/NEW.ZIP"), "PK");
  EXPECT_TRUE(Read("FILES.DAT") == record);
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind(kLogHeader, 0), 0u);
}

// Where the kernel shows a run's claim on the database: the line of /proc/locks for the lock on
// byte 2^62 of the file `path`, or an empty text.
std::string ClaimLine(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  const std::string at = " 4611686018427387904 4611686018427387904";
  for (std::string line; std::getline(locks, line);) {
    if (line.find(inode) != std::string::npos && line.find(at) != std::string::npos) return line;
  }
  return {};
}

// A first run, started and then held with SIGSTOP once it holds its claim on the database, and a
// second run started meanwhile. The first run's standard output is a pipe that is read only when
// it goes on again, so it cannot end before it is held.
class TwoRuns : public LiveBoard {
 protected:
  void SetUp() override {
    LiveBoard::SetUp();
    if (IsSkipped()) return;
    // A walk long enough to fill the first run's pipe, then one correction.
    WriteFileOfSize("A/GREW.ZIP", 25);
    WriteDatabaseWithTail({}, MakeRecord("C:\\OTHER.ZIP", "DOOR", 1), 20000);
    std::ofstream(At("FILES.DAT"), std::ios::binary | std::ios::app) << kGrew;
    // The same database by another way: another working directory on another drive, whose D:
    // is a symbolic link to the board.
    fs::create_directory(At("NODE2"));
    WriteText("NODE2/VOZUDO.CFG", "x\r\nD:\\FILES.DAT\r\n");
    fs::create_directory_symlink(Root(), Root().string() + ".link");
    HandOver();
  }
  void TearDown() override {
    EndFirst();
    std::error_code ignored;
    fs::remove(Root().string() + ".link", ignored);
    LiveBoard::TearDown();
  }

  // Starts the first run, waits until it holds its claim, and stops it there.
  void HoldFirst(bool dry) {
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ASSERT_GT(::fcntl(output[1], F_SETPIPE_SZ, 4096), 0);
    ASSERT_EQ(::pipe2(input_, O_CLOEXEC), 0);
    test_support::ChildSetup child = ProgramChild({"MISC"}, Root(), dry ? std::map<std::string, std::string>{{"VOZUDO_DRY_RUN", "1"}}
                                                                       : std::map<std::string, std::string>{});
    child.argv[0] = ProgramFor(RunAs());
    child.input = input_[0];
    child.output = output[1];
    first_errors_ = ::memfd_create("first-run-errors", MFD_CLOEXEC);
    child.errors = first_errors_;
    first_dry_ = dry;
    uid_t user = RunAs();
    child.before_exec = [user] { return BecomeUser(user); };
    first_ = test_support::StartChild(child);
    ::close(output[1]);
    ::close(input_[0]);
    input_[0] = -1;
    first_output_ = output[0];
    ASSERT_GT(first_, 0);
    std::string claim;
    ASSERT_TRUE(test_support::WaitFor([&] { return !(claim = ClaimLine(At("FILES.DAT"))).empty(); }, kSeenBound))
        << "the first run never held the database";
    EXPECT_NE(claim.find(dry ? " READ " : " WRITE "), std::string::npos) << claim;
    ASSERT_EQ(::kill(first_, SIGSTOP), 0);
    int wait_status = 0;
    ASSERT_EQ(::waitpid(first_, &wait_status, WUNTRACED), first_);
    ASSERT_TRUE(WIFSTOPPED(wait_status)) << "the first run ended before it could be held";
    log_before_ = Exists("VOZUDO.LOG") ? Read("VOZUDO.LOG") : "";
  }

  // Lets the first run go on and waits for its end; gives its exit status. Its standard error
  // must be `errors`, by default the line of its one correction.
  int EndFirst(const std::string& errors = "") {
    if (first_ <= 0) return -1;
    ::kill(first_, SIGCONT);
    char chunk[65536];
    while (test_support::WaitReadable(first_output_) && ::read(first_output_, chunk, sizeof chunk) > 0) {
    }
    int wait_status = 0;
    EXPECT_TRUE(test_support::WaitChild(first_, wait_status));
    first_ = -1;
    ::close(first_output_);
    ::close(input_[1]);
    const std::string corrected = first_dry_ ? "vozudo: dry run: 1 record checked in MISC: 1 size to correct; nothing on disk was changed\n"
                                             : "vozudo: 1 record checked in MISC: 1 size corrected\n";
    EXPECT_EQ(test_support::CaughtBytes(first_errors_), errors.empty() ? corrected : errors);
    ::close(first_errors_);
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  }

  // The second run ends at its database's open, before it shows, logs or changes anything.
  void ExpectSecondRefused(const RunResult& run, const fs::path& its_log) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, ReportPattern("Permission denied") + "0001:0203\r\n");
    EXPECT_EQ(run.errors.rfind("vozudo: Permission denied: ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find("FILES.DAT"), std::string::npos) << run.errors;
    EXPECT_EQ(Exists("VOZUDO.LOG") ? Read("VOZUDO.LOG") : "", log_before_);
    if (its_log != At("VOZUDO.LOG")) {
      EXPECT_FALSE(fs::exists(its_log));
    }
    EXPECT_TRUE(Exists("A/GREW.ZIP"));
  }

  RunResult RunSecond(bool dry, bool by_another_way, const std::string& argument = "MISC") {
    RunOptions options;
    options.run_as = RunAs();
    if (dry) options.env["VOZUDO_DRY_RUN"] = "1";
    if (by_another_way) {
      options.cwd = At("NODE2");
      options.env["VOZUDO_DRIVE_C"] = At("NODE2").string();
      options.env["VOZUDO_DRIVE_D"] = Root().string() + ".link";
    }
    return Run({argument}, options);
  }

  pid_t first_ = -1;
  bool first_dry_ = false;
  int first_output_ = -1;
  int first_errors_ = -1;
  int input_[2] = {-1, -1};  // the first run's keyboard: open, never a key
  std::string log_before_;
};

INSTANTIATE_TEST_SUITE_P(Users, TwoRuns, ::testing::Values(User::Tester, User::Owner),
                         [](const auto& info) { return info.param == User::Tester ? "Tester" : "Owner"; });

TEST_P(TwoRuns, ASecondRunMeetsARealRunAtOnceByAnyWay) {
  HoldFirst(false);
  for (bool dry : {false, true}) {
    for (bool by_another_way : {false, true}) {
      SCOPED_TRACE(std::string(dry ? "a dry run" : "a real run") + (by_another_way ? " by another drive and path" : ""));
      ExpectSecondRefused(RunSecond(dry, by_another_way), by_another_way ? At("NODE2/VOZUDO.LOG") : At("VOZUDO.LOG"));
    }
  }
  RunResult areas = RunSecond(false, false, "--areas");  // only reads, and holds nothing
  EXPECT_EQ(areas.status, 0) << areas.errors;
  EXPECT_NE(areas.output.find("DOOR 20000 20000"), std::string::npos) << areas.output;

  EXPECT_EQ(EndFirst(), 0);
  EXPECT_TRUE(Read("FILES.DAT").substr(20000 * kRecord) == MakeRecord("C:\\A\\GREW.ZIP", "MISC", 25));
  ExpectLog({kSizeLine}, true);  // the first run's alone
}

// A share mode that a DOS program takes while the run walks stops the next correction the same
// way, nothing written; in a dry run only a DENY READ or DENY ALL does.
TEST_P(TwoRuns, AShareModeTakenDuringTheRunStopsTheNextCorrection) {
  for (bool dry : {false, true}) {
    for (short type : {F_RDLCK, F_WRLCK}) {
      SCOPED_TRACE(std::string(dry ? "a dry run, " : "a real run, ") + (type == F_RDLCK ? "DENY WRITE" : "DENY READ"));
      fs::remove(At("VOZUDO.LOG"));
      HoldFirst(dry);
      const std::string path = At("FILES.DAT");
      HoldingProcess dos_program([&] { return TakeRangeLock(path, LockKind::Process, type, kShareModeByte, 1); });
      ASSERT_TRUE(dos_program.Holds());
      const bool denied = !dry || type == F_WRLCK;
      const std::string stop = "vozudo: Permission denied at record 20001 of 20001: C:\\\\FILES.DAT (" + path + ")\n";
      EXPECT_EQ(EndFirst(denied ? stop + (dry ? "vozudo: dry run: nothing on disk was changed\n" : "") : ""),
                denied ? 1 : 0);
      EXPECT_TRUE(Read("FILES.DAT").substr(20000 * kRecord) == kGrew);
      if (!dry) ExpectLog({}, false);
    }
  }
}

TEST_P(TwoRuns, ADryRunExcludesARealRunButNotAnotherDryRun) {
  HoldFirst(true);
  ExpectSecondRefused(RunSecond(false, true), At("NODE2/VOZUDO.LOG"));
  RunResult dry = RunSecond(true, false);
  EXPECT_EQ(dry.status, 0) << dry.output << dry.errors;
  EXPECT_NE(dry.output.find("File Size= 25"), std::string::npos);
  EXPECT_EQ(EndFirst(), 0);
  EXPECT_TRUE(Read("FILES.DAT").substr(20000 * kRecord) == kGrew);
  EXPECT_FALSE(Exists("VOZUDO.LOG"));
  EXPECT_FALSE(Exists("NODE2/VOZUDO.LOG"));
}

}  // namespace
}  // namespace vozudo::e2e
