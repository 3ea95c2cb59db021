// Tests of the host's file system behind the seam: the metadata look-up and the listing give
// each thread its own true answer while other threads make the same calls; the locks, the run's
// claim and the lease meet what second processes hold as they must.
#include "dosfs/host_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/holding_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_for.h"

namespace vozudo::platform {
namespace {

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
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

using test_support::HoldingProcess;
using test_support::LockKind;
using test_support::TakeRangeLock;

constexpr int64_t kRecord = 338;

// The clock behind the look-ups is the one the file system keeps its times by: a file written
// between two readings of it bears a time between them (a second's leeway for the file system's
// coarser clock).
TEST(PosixFs, TheClockIsTheOneFileTimesAreKeptBy) {
  constexpr int64_t kLeeway = 1'000'000'000;
  ScratchDirectory scratch;
  int64_t before = PosixFs().NowNs();
  scratch.Write("NOW", "x");
  int64_t after = PosixFs().NowNs();
  HostStat st;
  ASSERT_EQ(PosixFs().Stat(scratch.Path("NOW"), st), 0);
  EXPECT_LE(before, after);
  EXPECT_GE(st.mtime_ns, before - kLeeway);
  EXPECT_LE(st.mtime_ns, after + kLeeway);
}

bool operator==(const ProbedFile& a, const ProbedFile& b) {
  return a.regular == b.regular && a.owner == b.owner && a.group == b.group && a.permissions == b.permissions &&
         a.mount_id == b.mount_id && a.size == b.size && a.device == b.device && a.inode == b.inode;
}

// The probe's look-up tells of a file, a directory and a name that is missing just what
// StatWithMount tells of them; a variant that answers StatWithMount its own way answers the
// probe's look-up so too.
TEST(PosixFs, TheProbesLookUpIsStatWithMountsAnswer) {
  ScratchDirectory scratch;
  scratch.Write("FILE", "seven b");
  ASSERT_EQ(::chmod(scratch.Path("FILE").c_str(), 0640), 0);
  for (const std::string& path : {scratch.Path("FILE"), scratch.Root(), scratch.Path("GONE")}) {
    SCOPED_TRACE(path);
    HostStat st;
    ProbedFile file;
    int stat_result = PosixFs().StatWithMount(path, st);
    ASSERT_EQ(PosixFs().LookUpToProbe(path, file), stat_result);
    if (stat_result == 0) {
      EXPECT_TRUE(file == ProbedFileOf(st));
    }
  }
  ProbedFile file;
  ASSERT_EQ(PosixFs().LookUpToProbe(scratch.Path("FILE"), file), 0);
  EXPECT_TRUE(file.regular);
  EXPECT_EQ(file.size, 7);
  EXPECT_EQ(file.permissions, 0640u);
  EXPECT_NE(file.mount_id, 0u);

  struct OwnAnswer : HostFsWrapper {
    using HostFsWrapper::HostFsWrapper;
    int StatWithMount(const std::string& path, HostStat& out) override {
      int result = HostFsWrapper::StatWithMount(path, out);
      out.size = 12345;
      out.mount_id = 7;
      return result;
    }
  } own(PosixFs());
  ASSERT_EQ(own.LookUpToProbe(scratch.Path("FILE"), file), 0);
  EXPECT_EQ(file.size, 12345);
  EXPECT_EQ(file.mount_id, 7u);
  EXPECT_EQ(own.LookUpToProbe(scratch.Path("GONE"), file), -ENOENT);
}

// A new open of a file open for reading and writing: the caller's own, for reading only, numbered
// above the standard three, and untouched by the close of the descriptor it was made from.
TEST(PosixFs, AReopenIsTheCallersOwnForReading) {
  ScratchDirectory scratch;
  scratch.Write("DATA", "records");
  int fd = PosixFs().OpenForReadingAndWriting(scratch.Path("DATA"));
  ASSERT_GE(fd, 0);
  int own = PosixFs().Reopen(fd);
  ASSERT_GE(own, 3);
  EXPECT_NE(own, fd);
  EXPECT_EQ(PosixFs().Close(fd), 0);
  char bytes[7] = {};
  EXPECT_EQ(PosixFs().Pread(own, bytes, sizeof bytes, 0), 7);
  EXPECT_EQ(std::string(bytes, 7), "records");
  EXPECT_LT(PosixFs().Pwrite(own, "x", 1, 0), 0);
  EXPECT_NE(::fcntl(own, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(PosixFs().Close(own), 0);
  EXPECT_LT(PosixFs().Reopen(own), 0);  // nothing open there any more
}

TEST(PosixFs, ARecordLockMeetsEitherKindOfLockAnotherProcessHolds) {
  ScratchDirectory scratch;
  scratch.Write("FILES.DAT", std::string(3 * kRecord, 'r'));
  const std::string path = scratch.Path("FILES.DAT");
  for (LockKind kind : {LockKind::OpenFile, LockKind::Process}) {
    for (short type : {F_WRLCK, F_RDLCK}) {
      SCOPED_TRACE(std::string(kind == LockKind::OpenFile ? "open-file " : "process ") +
                   (type == F_WRLCK ? "write lock" : "read lock"));
      int fd = PosixFs().OpenForReadingAndWriting(path);
      ASSERT_GE(fd, 0);
      {
        // The node holds record 2 only.
        HoldingProcess node([&] { return TakeRangeLock(path, kind, type, kRecord, kRecord); });
        ASSERT_TRUE(node.Holds());
        EXPECT_EQ(PosixFs().LockForWriting(fd, kRecord, kRecord), -EAGAIN);
        EXPECT_EQ(PosixFs().CanLockForWriting(fd, kRecord, kRecord), -EAGAIN);
        EXPECT_EQ(PosixFs().LockForWriting(fd, 2 * kRecord - 1, 2), -EAGAIN);  // one byte of it is enough
        EXPECT_EQ(PosixFs().CanLockForWriting(fd, 0, kRecord), 0);
        ASSERT_EQ(PosixFs().LockForWriting(fd, 0, kRecord), 0);
        // Held, record 1 is refused to a node in turn, and given back by the unlock.
        HoldingProcess refused([&] { return TakeRangeLock(path, kind, F_RDLCK, 100, 1); });
        EXPECT_FALSE(refused.Holds());
        ASSERT_EQ(PosixFs().Unlock(fd, 0, kRecord), 0);
        HoldingProcess after([&] { return TakeRangeLock(path, kind, F_RDLCK, 100, 1); });
        EXPECT_TRUE(after.Holds());
      }
      EXPECT_EQ(PosixFs().LockForWriting(fd, kRecord, kRecord), 0);  // the node has gone
      EXPECT_EQ(PosixFs().Close(fd), 0);
    }
  }
}

// Two runs of the program on one database each hold a claim; a node's DOS region locks never
// meet it, nor it them.
TEST(PosixFs, ARunsClaimMeetsOnlyAnotherRunsClaim) {
  ScratchDirectory scratch;
  scratch.Write("FILES.DAT", std::string(kRecord, 'r'));
  const std::string path = scratch.Path("FILES.DAT");
  auto claimed_elsewhere = [&](RunClaim claim) {
    return [&path, claim] { return test_support::TakeRunClaim(path, claim); };
  };
  struct Case {
    RunClaim first, second;
    bool second_refused;
  };
  for (Case c : {Case{RunClaim::Changing, RunClaim::Changing, true}, Case{RunClaim::Changing, RunClaim::Reading, true},
                 Case{RunClaim::Reading, RunClaim::Changing, true}, Case{RunClaim::Reading, RunClaim::Reading, false}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + " then " + std::to_string(static_cast<int>(c.second)));
    HoldingProcess first(claimed_elsewhere(c.first));
    ASSERT_TRUE(first.Holds());
    int fd = c.second == RunClaim::Changing ? PosixFs().OpenForReadingAndWriting(path) : PosixFs().OpenForReading(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PosixFs().ClaimForRun(fd, c.second), c.second_refused ? -EAGAIN : 0);
    EXPECT_EQ(PosixFs().Close(fd), 0);
  }

  // Every DOS region lies below 4 GiB.
  constexpr off_t kDosRange = off_t{1} << 32;
  for (LockKind kind : {LockKind::OpenFile, LockKind::Process}) {
    HoldingProcess node([&] { return TakeRangeLock(path, kind, F_WRLCK, 0, kDosRange); });
    ASSERT_TRUE(node.Holds());
    int fd = PosixFs().OpenForReadingAndWriting(path);
    EXPECT_EQ(PosixFs().ClaimForRun(fd, RunClaim::Changing), 0);
    HoldingProcess another_node([&] { return TakeRangeLock(path, kind, F_WRLCK, kDosRange - 1, 1); });
    EXPECT_FALSE(another_node.Holds());  // met the first node's lock, not the claim
    node.Release();
    HoldingProcess node_after([&] { return TakeRangeLock(path, kind, F_WRLCK, 0, kDosRange); });
    EXPECT_TRUE(node_after.Holds());
    EXPECT_EQ(PosixFs().Close(fd), 0);
  }

  // The claim lasts as long as its descriptor, whatever else of the file the process closes.
  int fd = PosixFs().OpenForReadingAndWriting(path);
  ASSERT_EQ(PosixFs().ClaimForRun(fd, RunClaim::Changing), 0);
  EXPECT_EQ(PosixFs().Close(PosixFs().OpenForReading(path)), 0);
  EXPECT_FALSE(HoldingProcess(claimed_elsewhere(RunClaim::Reading)).Holds());
  EXPECT_EQ(PosixFs().Close(fd), 0);
  EXPECT_TRUE(HoldingProcess(claimed_elsewhere(RunClaim::Changing)).Holds());
}

// A lease asked for on a handle of the file's own, given back at once by its close.
int LeaseAnswer(const std::string& path) {
  int fd = PosixFs().OpenForReading(path);
  if (fd < 0) return fd;
  int answer = PosixFs().TakeReadLease(fd);
  PosixFs().Close(fd);
  return answer;
}

// A read lock on a record is refused only by another's write lock, and keeps a node's writes out.
TEST(PosixFs, AReadLockOnARecordMeetsOnlyWriteLocks) {
  ScratchDirectory scratch;
  scratch.Write("FILES.DAT", std::string(2 * kRecord, 'r'));
  const std::string path = scratch.Path("FILES.DAT");
  for (LockKind kind : {LockKind::OpenFile, LockKind::Process}) {
    SCOPED_TRACE(kind == LockKind::OpenFile ? "open-file" : "process");
    int fd = PosixFs().OpenForReading(path);
    ASSERT_GE(fd, 0);
    {
      HoldingProcess reader([&] { return TakeRangeLock(path, kind, F_RDLCK, kRecord, kRecord); });
      ASSERT_TRUE(reader.Holds());
      EXPECT_EQ(PosixFs().CanLockForReading(fd, kRecord, kRecord), 0);
      ASSERT_EQ(PosixFs().LockForReading(fd, kRecord, kRecord), 0);
      ASSERT_EQ(PosixFs().Unlock(fd, kRecord, kRecord), 0);
    }
    {
      HoldingProcess writer([&] { return TakeRangeLock(path, kind, F_WRLCK, kRecord, kRecord); });
      ASSERT_TRUE(writer.Holds());
      EXPECT_EQ(PosixFs().CanLockForReading(fd, kRecord, kRecord), -EAGAIN);
      EXPECT_EQ(PosixFs().LockForReading(fd, kRecord, kRecord), -EAGAIN);
      EXPECT_EQ(PosixFs().LockForReading(fd, 0, kRecord), 0);
    }
    HoldingProcess shut_out([&] { return TakeRangeLock(path, kind, F_WRLCK, 10, 1); });
    EXPECT_FALSE(shut_out.Holds());
    EXPECT_EQ(PosixFs().Close(fd), 0);
  }
}

// DOSBox-X marks a DOS program's DENY WRITE by a classic read lock at 4 GiB, a DENY READ or DENY
// ALL by a write lock there: the first denies a run that writes, the second every run.
TEST(PosixFs, AShareModeAtFourGibDeniesWhatItMarks) {
  ScratchDirectory scratch;
  scratch.Write("FILES.DAT", std::string(kRecord, 'r'));
  const std::string path = scratch.Path("FILES.DAT");
  constexpr off_t kShareByte = off_t{1} << 32;
  int fd = PosixFs().OpenForReadingAndWriting(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(PosixFs().ShareModeDenies(fd, RunClaim::Changing), 0);
  EXPECT_EQ(PosixFs().ShareModeDenies(fd, RunClaim::Reading), 0);
  struct Case {
    short type;
    off_t at;
    int changing, reading;
  };
  for (const Case& c : {Case{F_RDLCK, kShareByte, 1, 0}, Case{F_WRLCK, kShareByte, 1, 1},
                        Case{F_WRLCK, kShareByte - 1, 0, 0}, Case{F_WRLCK, kShareByte + 1, 0, 0}}) {
    SCOPED_TRACE(std::string(c.type == F_WRLCK ? "write lock at " : "read lock at ") + std::to_string(c.at));
    HoldingProcess dos_program([&] { return TakeRangeLock(path, LockKind::Process, c.type, c.at, 1); });
    ASSERT_TRUE(dos_program.Holds());
    EXPECT_EQ(PosixFs().ShareModeDenies(fd, RunClaim::Changing), c.changing);
    EXPECT_EQ(PosixFs().ShareModeDenies(fd, RunClaim::Reading), c.reading);
  }
  EXPECT_EQ(PosixFs().Close(fd), 0);
}

// An opener that comes while the lease is held waits for it, and the holder can see that it does.
TEST(PosixFs, ABrokenLeaseIsSeenWhileItsOpenerWaits) {
  ScratchDirectory scratch;
  scratch.Write("UPLOAD.ZIP", "");
  const std::string path = scratch.Path("UPLOAD.ZIP");
  int fd = PosixFs().OpenForReading(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(PosixFs().TakeReadLease(fd), 0);
  EXPECT_EQ(PosixFs().LeaseBroken(fd), 0);
  pid_t upload = ::fork();
  if (upload == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(fd);  // the lease's own open file, which another's open must not share
    int opened = ::open(path.c_str(), O_WRONLY);  // blocked until the lease is given back
    _exit(opened >= 0 && ::write(opened, "PK", 2) == 2 ? 0 : 1);
  }
  ASSERT_GT(upload, 0);
  EXPECT_TRUE(test_support::WaitFor([&] { return PosixFs().LeaseBroken(fd) == 1; }, test_support::kChildBound));
  EXPECT_EQ(test_support::FileBytes(path), "");  // the opener still waits
  EXPECT_EQ(PosixFs().Close(fd), 0);
  int wait_status = 0;
  ASSERT_TRUE(test_support::WaitChild(upload, wait_status));
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;
  EXPECT_EQ(test_support::FileBytes(path), "PK");
}

TEST(PosixFs, ALeaseTellsWhetherTheFileIsOpenForWriting) {
  ScratchDirectory scratch;
  scratch.Write("UPLOAD.ZIP", "");
  const std::string path = scratch.Path("UPLOAD.ZIP");
  EXPECT_EQ(LeaseAnswer(path), 0);
  {
    HoldingProcess reader([&] { return ::open(path.c_str(), O_RDONLY) >= 0; });
    ASSERT_TRUE(reader.Holds());
    EXPECT_EQ(LeaseAnswer(path), 0);
  }
  {
    HoldingProcess writer([&] { return test_support::HoldOpenForWriting(path, "PK\3\4"); });
    ASSERT_TRUE(writer.Holds());
    EXPECT_EQ(LeaseAnswer(path), 1);
  }
  EXPECT_EQ(LeaseAnswer(path), 0);
  int own = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(LeaseAnswer(path), 1);  // the process's own handle counts too
  ::close(own);
  EXPECT_EQ(LeaseAnswer(path), 0);
  EXPECT_EQ(LeaseAnswer(scratch.Path("NONE.ZIP")), -ENOENT);
}

// Without CAP_LEASE a lease is granted only on a file of the user's own: of another's the host
// cannot tell, whoever writes it.
TEST(PosixFs, ALeaseOnAnotherUsersFileCannotTell) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  ScratchDirectory scratch;
  ::chmod(scratch.Root().c_str(), 0755);
  scratch.Write("UPLOAD.ZIP", "");
  const std::string path = scratch.Path("UPLOAD.ZIP");
  ::chmod(path.c_str(), 0666);
  HoldingProcess writer([&] { return test_support::HoldOpenForWriting(path); });
  ASSERT_TRUE(writer.Holds());
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(2);
    _exit(LeaseAnswer(path) < 0 ? 0 : 1);
  }
  int wait_status = 0;
  ASSERT_TRUE(test_support::WaitChild(pid, wait_status));
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;
}

// A writer that opens the file in the moment the lease is held breaks it, and the kernel signals
// the holder: the signal must never end the process. Another process opens the file for writing
// over and over while the one under test asks again and again. (ctest runs each test in a process
// of its own, so that the asker starts with the signal's default action.)
TEST(PosixFs, ALeaseBrokenWhileHeldNeverEndsTheProcess) {
  ScratchDirectory scratch;
  scratch.Write("UPLOAD.ZIP", "");
  const std::string path = scratch.Path("UPLOAD.ZIP");
  pid_t writer = ::fork();
  if (writer == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) ::close(::open(path.c_str(), O_WRONLY));
  }
  ASSERT_GT(writer, 0);
  pid_t asker = ::fork();
  if (asker == 0) {
    // Asks until the writer has been caught between its opens and its closes many times, or
    // for two seconds at most.
    int caught = 0, free = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((caught < 1000 || free < 1000) && std::chrono::steady_clock::now() < end) {
      int answer = LeaseAnswer(path);
      if (answer < 0) _exit(3);
      ++(answer == 1 ? caught : free);
    }
    _exit(caught > 0 && free > 0 ? 0 : 4);
  }
  int wait_status = 0;
  bool ended = test_support::WaitChild(asker, wait_status);
  ::kill(writer, SIGKILL);
  int writer_status = 0;
  test_support::WaitChild(writer, writer_status);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(WIFSIGNALED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;
}

}  // namespace
}  // namespace vozudo::platform
