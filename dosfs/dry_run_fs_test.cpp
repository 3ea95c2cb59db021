// Tests of the dry run's file system in this process: the files it pretends to make hold
// descriptors no real file can share, nothing it is asked to change reaches the disk, and over
// the fault double it refuses what the real run would be refused, no root needed.
#include "dosfs/dry_run_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/faulty_host_fs.h"
#include "tests/support/file_bytes.h"
#include "tests/support/holding_process.h"
#include "tests/support/scratch_directory.h"

namespace vozudo::platform {
namespace {

using Call = FaultyHostFs::Call;

bool Held(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

// A descriptor's call closed again at once; the result as it came.
int OpenedThenClosed(DryRunHostFs& dry, int fd) {
  if (fd >= 0) dry.Close(fd);
  return fd >= 0 ? 0 : fd;
}

TEST(DryRunFs, APretendedFileHoldsADescriptorOfItsOwnUntilClosed) {
  ScratchDirectory board;
  board.Write("REAL.DAT", "real");
  DryRunHostFs dry(PosixFs());

  int made = dry.CreateNew(board.Path("NEW.DAT"));
  ASSERT_GE(made, 0);
  EXPECT_TRUE(Held(made));  // the kernel's own number, so no file it opens later can get it
  int real = PosixFs().OpenForReading(board.Path("REAL.DAT"));
  ASSERT_GE(real, 0);
  EXPECT_NE(real, made);
  int again = dry.OpenForReadingAndWriting(board.Path("NEW.DAT"));
  ASSERT_GE(again, 0);
  EXPECT_NE(again, made);
  EXPECT_NE(again, real);

  HostStat made_stat, again_stat;
  ASSERT_EQ(dry.Fstat(made, made_stat), 0);
  ASSERT_EQ(dry.Fstat(again, again_stat), 0);
  EXPECT_TRUE(made_stat.regular);
  EXPECT_EQ(made_stat.size, 0);
  char byte = 0;
  EXPECT_EQ(dry.Pread(again, &byte, 1, 0), 0);
  EXPECT_EQ(dry.Pwrite(made, "data", 4, 0), 4);

  EXPECT_EQ(dry.Close(made), 0);
  EXPECT_EQ(dry.Close(again), 0);
  EXPECT_FALSE(Held(made));
  EXPECT_FALSE(Held(again));
  EXPECT_EQ(PosixFs().Close(real), 0);
  EXPECT_FALSE(board.Exists("NEW.DAT"));
  EXPECT_EQ(dry.CreateNew(board.Path("NEW.DAT")), -EEXIST);  // made, for the rest of the run
  EXPECT_EQ(dry.CreateNew(board.Path("REAL.DAT")), -EEXIST);
}

TEST(DryRunFs, WritesAndDeletionsNeverReachTheDisk) {
  ScratchDirectory board;
  board.Write("REAL.DAT", "real");
  DryRunHostFs dry(PosixFs());

  int fd = dry.OpenForReadingAndWriting(board.Path("REAL.DAT"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(dry.Pwrite(fd, "fake", 4, 0), 4);
  EXPECT_EQ(dry.Sync(fd), 0);
  EXPECT_EQ(dry.Close(fd), 0);
  EXPECT_EQ(dry.Unlink(board.Path("REAL.DAT")), 0);
  HostStat st;
  EXPECT_EQ(dry.Stat(board.Path("REAL.DAT"), st), -ENOENT);
  EXPECT_EQ(dry.OpenForReading(board.Path("REAL.DAT")), -ENOENT);
  EXPECT_EQ(test_support::FileBytes(board.Path("REAL.DAT")), "real");
}

// Each refusal the host gives, through the access check or a failing call, is the dry run's
// answer; the sticky rule is judged from the owners, as the kernel judges it.
TEST(DryRunFs, RefusesWhatTheRealRunWouldBeRefused) {
  const uint32_t me = static_cast<uint32_t>(::geteuid());
  const uint32_t other = me + 1;
  using Operation = std::function<int(DryRunHostFs&, const ScratchDirectory&)>;
  const Operation create = [](DryRunHostFs& dry, const ScratchDirectory& board) {
    return OpenedThenClosed(dry, dry.CreateNew(board.Path("A/NEW.DAT")));
  };
  const Operation open_for_writing = [](DryRunHostFs& dry, const ScratchDirectory& board) {
    return OpenedThenClosed(dry, dry.OpenForWriting(board.Path("A/OLD.DAT")));
  };
  const Operation open_both_ways = [](DryRunHostFs& dry, const ScratchDirectory& board) {
    return OpenedThenClosed(dry, dry.OpenForReadingAndWriting(board.Path("A/OLD.DAT")));
  };
  const Operation remove = [](DryRunHostFs& dry, const ScratchDirectory& board) {
    return dry.Unlink(board.Path("A/OLD.DAT"));
  };
  const Operation list = [](DryRunHostFs& dry, const ScratchDirectory& board) {
    std::vector<HostDirEntry> entries;
    return dry.ListDirectory(board.Path("A"), entries);
  };
  struct Case {
    const char* what;
    Call call;  // fails once with `error`; Call::kCount for none
    int error;
    bool sticky;  // the directory A has the sticky bit
    DryRunUser user;
    Operation operation;
    int result;
  };
  const Case cases[] = {
      {"creation where the directory refuses", Call::CheckAccess, EACCES, false, {me, false}, create, -EACCES},
      {"creation on a read-only medium", Call::CheckAccess, EROFS, false, {me, false}, create, -EROFS},
      {"creation where a file of that name stands", Call::kCount, 0, false, {me, false},
       [](DryRunHostFs& dry, const ScratchDirectory& board) { return dry.CreateNew(board.Path("A/OLD.DAT")); },
       -EEXIST},
      {"write-only open refused", Call::CheckAccess, EACCES, false, {me, false}, open_for_writing, -EACCES},
      {"read-write open refused", Call::CheckAccess, EACCES, false, {me, false}, open_both_ways, -EACCES},
      {"read-write open allowed", Call::kCount, 0, false, {me, false}, open_both_ways, 0},
      {"the host's open fails", Call::Open, EIO, false, {me, false}, open_both_ways, -EIO},
      {"delete where the directory refuses", Call::CheckAccess, EACCES, false, {me, false}, remove, -EACCES},
      {"delete of a file the host cannot look at", Call::Stat, EIO, false, {me, false}, remove, -EIO},
      {"delete allowed", Call::kCount, 0, false, {me, false}, remove, 0},
      {"listing fails", Call::ListDirectory, EIO, false, {me, false}, list, -EIO},
      {"listing refused", Call::ListDirectory, EACCES, false, {me, false}, list, -EACCES},
      {"delete of another's file in another's sticky directory", Call::kCount, 0, true, {other, false}, remove,
       -EPERM},
      {"delete of one's own file in a sticky directory", Call::kCount, 0, true, {me, false}, remove, 0},
      {"delete by a user who may remove any entry", Call::kCount, 0, true, {other, true}, remove, 0},
      {"delete of another's file where no sticky bit is set", Call::kCount, 0, false, {other, false}, remove, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory board;
    board.MakeDirectory("A");
    board.Write("A/OLD.DAT", "old");
    if (c.sticky) {
      ASSERT_EQ(::chmod(board.Path("A").c_str(), 01777), 0);
    }
    FaultyHostFs host(PosixFs());
    if (c.call != Call::kCount) host.Fail(c.call, 1, c.error);
    DryRunHostFs dry(host, c.user);

    EXPECT_EQ(c.operation(dry, board), c.result);
    EXPECT_EQ(test_support::FileBytes(board.Path("A/OLD.DAT")), "old");
    EXPECT_FALSE(board.Exists("A/NEW.DAT"));
  }
}

// The dry run meets the locks the real run would meet and takes none a node could meet; it holds
// the database as a reader, against every run that changes the board.
TEST(DryRunFs, AsksAboutLocksTakesNoneAndClaimsAsAReader) {
  using test_support::HoldingProcess;
  using test_support::LockKind;
  ScratchDirectory board;
  board.Write("FILES.DAT", std::string(676, 'r'));
  const std::string path = board.Path("FILES.DAT");
  DryRunHostFs dry(PosixFs());
  int fd = dry.OpenForReadingAndWriting(path);
  ASSERT_GE(fd, 0);
  {
    HoldingProcess node([&] { return test_support::TakeRangeLock(path, LockKind::Process, F_RDLCK, 0, 338); });
    ASSERT_TRUE(node.Holds());
    EXPECT_EQ(dry.LockForWriting(fd, 0, 338), -EAGAIN);
    EXPECT_EQ(dry.LockForWriting(fd, 338, 338), 0);
    HoldingProcess other([&] { return test_support::TakeRangeLock(path, LockKind::OpenFile, F_WRLCK, 338, 338); });
    EXPECT_TRUE(other.Holds());  // the dry run's "lock" took nothing
    EXPECT_EQ(dry.Unlock(fd, 338, 338), 0);
    EXPECT_EQ(dry.LockForReading(fd, 338, 338), -EAGAIN);  // a node's write lock
    EXPECT_EQ(dry.LockForReading(fd, 0, 338), 0);          // a node's read lock
  }
  {
    // Its read lock takes nothing either.
    ASSERT_EQ(dry.LockForReading(fd, 0, 338), 0);
    HoldingProcess node([&] { return test_support::TakeRangeLock(path, LockKind::Process, F_WRLCK, 0, 338); });
    EXPECT_TRUE(node.Holds());
    EXPECT_EQ(dry.Unlock(fd, 0, 338), 0);
  }
  // A DOS program's DENY WRITE leaves a run that only reads alone; its DENY READ does not.
  for (short type : {F_RDLCK, F_WRLCK}) {
    HoldingProcess dos_program(
        [&] { return test_support::TakeRangeLock(path, LockKind::Process, type, off_t{1} << 32, 1); });
    ASSERT_TRUE(dos_program.Holds());
    EXPECT_EQ(dry.ShareModeDenies(fd, RunClaim::Changing), type == F_WRLCK ? 1 : 0);
  }

  auto claimed_elsewhere = [&](RunClaim claim) {
    return HoldingProcess([&path, claim] { return test_support::TakeRunClaim(path, claim); }).Holds();
  };
  ASSERT_EQ(dry.ClaimForRun(fd, RunClaim::Changing), 0);
  EXPECT_FALSE(claimed_elsewhere(RunClaim::Changing));
  EXPECT_TRUE(claimed_elsewhere(RunClaim::Reading));
  EXPECT_EQ(dry.Close(fd), 0);
  EXPECT_TRUE(claimed_elsewhere(RunClaim::Changing));
  EXPECT_EQ(test_support::FileBytes(path), std::string(676, 'r'));

  // A file that exists only in the dry run has nothing to lock and no other holder.
  int made = dry.CreateNew(board.Path("NEW.DAT"));
  ASSERT_GE(made, 0);
  EXPECT_EQ(dry.LockForWriting(made, 0, 338), 0);
  EXPECT_EQ(dry.LockForReading(made, 0, 338), 0);
  EXPECT_EQ(dry.ClaimForRun(made, RunClaim::Changing), 0);
  EXPECT_EQ(dry.ShareModeDenies(made, RunClaim::Changing), 0);
  EXPECT_EQ(dry.TakeReadLease(made), 0);
  EXPECT_EQ(dry.LeaseBroken(made), 0);
  EXPECT_EQ(dry.Close(made), 0);
  EXPECT_EQ(dry.Unlink(path), 0);
  EXPECT_EQ(dry.OpenForReading(path), -ENOENT);  // nothing left to lease
}

// A lease asked for through the dry run on a handle of the file's own, given back by its close.
int LeaseAnswer(DryRunHostFs& dry, const std::string& path) {
  int fd = dry.OpenForReading(path);
  if (fd < 0) return fd;
  int answer = dry.TakeReadLease(fd);
  dry.Close(fd);
  return answer;
}

// Where the real run would be refused for a writer holding the file, the dry run is too.
TEST(DryRunFs, SeesAWriterAsTheRealRunWould) {
  ScratchDirectory board;
  board.Write("UPLOAD.ZIP", "");
  const std::string path = board.Path("UPLOAD.ZIP");
  DryRunHostFs dry(PosixFs());
  EXPECT_EQ(LeaseAnswer(dry, path), 0);
  test_support::HoldingProcess upload([&] { return test_support::HoldOpenForWriting(path); });
  ASSERT_TRUE(upload.Holds());
  EXPECT_EQ(LeaseAnswer(dry, path), 1);
  int fd = dry.OpenForReadingAndWriting(path);  // the dry run's own handle is for reading only
  ASSERT_GE(fd, 0);
  upload.Release();
  EXPECT_EQ(LeaseAnswer(dry, path), 0);
  EXPECT_EQ(dry.Close(fd), 0);
}


// One directory of the host, at whatever path the test names, with two files in it; every
// directory change is allowed.
class OneListedDirectory final : public HostFsWrapper {
 public:
  explicit OneListedDirectory(std::string directory) : HostFsWrapper(PosixFs()), directory_(std::move(directory)) {}

  int Stat(const std::string& path, HostStat& out) override {
    out = HostStat{};
    out.owner = static_cast<uint32_t>(::geteuid());
    if (path == directory_) {
      out.directory = true;
      return 0;
    }
    for (const char* name : {"OLD.DAT", "KEEP.DAT"}) {
      if (path == HostNamePrefix(directory_) + name) {
        out.regular = true;
        return 0;
      }
    }
    return -ENOENT;
  }
  int CheckAccess(const std::string&, int) override { return 0; }
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) override {
    if (path != directory_) return -ENOENT;
    out = {{"OLD.DAT", HostDirEntry::Kind::Regular}, {"KEEP.DAT", HostDirEntry::Kind::Regular}};
    return 0;
  }

 private:
  std::string directory_;
};

// The dry run's listing of a directory leaves out what it deleted there and shows what it made,
// in the working directory and the root as in any other.
TEST(DryRunFs, ItsListingShowsItsOwnDeletionsAndCreations) {
  struct Case {
    const char* directory;
    const char* prefix;  // how the program names a file in it
  };
  const Case cases[] = {{".", ""}, {"/", "/"}, {"/BOARD/A", "/BOARD/A/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    OneListedDirectory host(c.directory);
    DryRunHostFs dry(host);
    const std::string prefix = c.prefix;
    ASSERT_EQ(dry.Unlink(prefix + "OLD.DAT"), 0);
    int made = dry.CreateNew(prefix + "NEW.DAT");
    ASSERT_GE(made, 0);
    EXPECT_EQ(dry.Close(made), 0);
    std::vector<HostDirEntry> entries;
    ASSERT_EQ(dry.ListDirectory(c.directory, entries), 0);
    std::vector<std::string> names;
    for (const HostDirEntry& entry : entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"KEEP.DAT", "NEW.DAT"}));
  }
}

}  // namespace
}  // namespace vozudo::platform
