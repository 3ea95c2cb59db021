// Tests of the dry run's file system in this process: the files it pretends to make hold
// descriptors no real file can share, and nothing it is asked to change reaches the disk.
#include "platform/dry_run_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_directory.h"

namespace vozudo::platform {
namespace {

bool Held(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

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

}  // namespace
}  // namespace vozudo::platform
