// Real faults under a run: a full disk, a read-only file system, no free file handle. Each ends
// with the program's own report and exit status 1, keeps what was written, and leaves the
// database as it was but for the records rewritten before the fault.
#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/e2e/board_fixture.h"

namespace vozudo::e2e {
namespace {

// A board on its own small tmpfs, in a private mount namespace of the test process.
class FaultBoard : public Board {
 protected:
  void SetUp() override {
    Board::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private tmpfs mount";
    static bool in_private_namespace = false;
    if (!in_private_namespace) {
      if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "unshare(CLONE_NEWNS) refused: " << std::strerror(errno);
      if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) GTEST_SKIP() << "cannot make / private";
      in_private_namespace = true;
    }
  }
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    Board::TearDown();
  }

  // Mounts a tmpfs of `kilobytes` on the board's subdirectory `relative`.
  void MountTmpfs(const std::string& relative, int kilobytes) {
    fs::create_directories(At(relative));
    std::string options = "size=" + std::to_string(kilobytes) + "k";
    ASSERT_EQ(::mount("tmpfs", At(relative).c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
    mounts_.push_back(At(relative).string());
  }
  void RemountReadOnly(const std::string& relative) {
    ASSERT_EQ(::mount("tmpfs", At(relative).c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  }
  // Fills the file system under `relative` until no block is left.
  void FillUp(const std::string& relative) {
    int fd = ::open(At(relative + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }

  // A board in the tmpfs mounted on "b", its configuration naming C:\FILES.DAT.
  void MountBoard() {
    MountTmpfs("b", 64);
    WriteText("b/VOZUDO.CFG", "x\r\nC:\\FILES.DAT\r\n");
  }
  RunResult RunInBoard(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = At("b");
    return Run(args, options);
  }

  static size_t CountReports(const std::string& output, const std::string& message) {
    size_t count = 0;
    for (size_t at = output.find(ReportPattern(message)); at != std::string::npos;
         at = output.find(ReportPattern(message), at + 1)) {
      ++count;
    }
    return count;
  }

 private:
  std::vector<std::string> mounts_;
};

std::string LongPath(int i) { return "C:\\AREA\\SUBDIR\\FILE" + std::to_string(100 + i) + ".ZIP"; }

TEST_F(FaultBoard, DiskFullWhenTheLogIsWrittenOutAtTheEnd) {
  MountBoard();
  WriteFileOfSize("b/GREW.ZIP", 20);
  WriteDatabase({MakeRecord("C:\\GREW.ZIP", "MISC", 10)}, "b/FILES.DAT");
  FillUp("b");
  RunResult run = RunInBoard({"MISC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(CountReports(run.output, "Disk full"), 1u) << run.output;
  EXPECT_NE(run.output.find("Completed..."), std::string::npos);
  EXPECT_TRUE(Read("b/FILES.DAT") == MakeRecord("C:\\GREW.ZIP", "MISC", 20));  // the rewrite stays
  EXPECT_EQ(Read("b/VOZUDO.LOG"), "");  // the buffer's bytes were lost with the failed write
}

TEST_F(FaultBoard, DiskFullWhenTheLogBufferFillsMidWalk) {
  MountBoard();
  std::vector<std::string> records;
  for (int i = 0; i < 12; ++i) {
    WriteFileOfSize("b/AREA/SUBDIR/FILE" + std::to_string(100 + i) + ".ZIP", 20);
    records.push_back(MakeRecord(LongPath(i), "MISC", 10));
  }
  WriteDatabase(records, "b/FILES.DAT");
  FillUp("b");
  RunResult run = RunInBoard({"MISC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(CountReports(run.output, "Disk full"), 1u) << run.output;
  EXPECT_EQ(run.output.find("Completed..."), std::string::npos);
  // 44 bytes of header and 62 bytes a line: the eighth line overflows the buffer.
  std::string database = Read("b/FILES.DAT");
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(database.substr(i * 338, 338) == MakeRecord(LongPath(i), "MISC", i < 8 ? 20 : 10));
  }
  EXPECT_EQ(Read("b/VOZUDO.LOG"), "");
}

// A correction writes the four bytes of the size field in place, which takes no room: on a full
// disk it goes through even where the record's other bytes lie in a hole, and the hole stays.
// (A write of the size field that the disk refuses is in the FUSE tests, RewriteCutShort.)
TEST_F(FaultBoard, ACorrectionOnAFullDiskTakesNoRoom) {
  MountBoard();
  WriteText("b/VOZUDO.LOG", "an earlier run\r\n");
  WriteFileOfSize("b/GREW.ZIP", 20);
  // Record 37 starts 120 bytes before a page boundary; the page behind it is a hole, which a
  // write of the whole record would have needed a new block for.
  std::string bytes;
  for (int i = 0; i < 36; ++i) bytes += MakeRecord("C:\\OTHER.ZIP", "XXXX", 1);
  std::string last = MakeRecord("C:\\GREW.ZIP", "MISC", 10);
  bytes += last.substr(0, 120);
  WriteText("b/FILES.DAT", bytes);
  ASSERT_EQ(::truncate(At("b/FILES.DAT").c_str(), 37 * 338), 0);
  std::string expected = Read("b/FILES.DAT");
  expected.replace(36 * 338, 120, MakeRecord("C:\\GREW.ZIP", "MISC", 20).substr(0, 120));
  FillUp("b");
  RunResult run = RunInBoard({"MISC"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(CountReports(run.output, "Disk full"), 0u) << run.output;
  EXPECT_NE(run.output.find("Completed..."), std::string::npos);
  EXPECT_TRUE(Read("b/FILES.DAT") == expected);
  struct stat st {};
  ASSERT_EQ(::stat(At("b/FILES.DAT").c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, st.st_size);  // the hole is still one
  std::string log = Read("b/VOZUDO.LOG");
  EXPECT_EQ(log.substr(0, 16), "an earlier run\r\n");
  EXPECT_NE(log.find("  ** C:\\GREW.ZIP[MISC] size-Orig: 10  New: 20\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("--- End of log ---"), std::string::npos);
}

TEST_F(FaultBoard, ReadOnlyFileSystem) {
  // C: (the board's directory) is writable; D: holds the database and files on a read-only mount.
  MountTmpfs("d", 256);
  WriteText("VOZUDO.CFG", "x\r\nD:\\FILES.DAT\r\n");
  WriteFileOfSize("d/SAME.ZIP", 10);
  WriteFileOfSize("d/GREW.ZIP", 30);
  std::vector<std::string> records = {MakeRecord("D:\\SAME.ZIP", "MISC", 10), MakeRecord("D:\\GREW.ZIP", "MISC", 10)};
  WriteDatabase(records, "d/FILES.DAT");
  RemountReadOnly("d");
  RunOptions options;
  options.env = {{"VOZUDO_DRIVE_D", At("d").string()}};
  RunResult run = Run({"MISC"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(ListLine("D:\\SAME.ZIP", 10, "MISC", "\xFB")), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(ReportPattern("Path/File access error")), std::string::npos) << run.output;
  EXPECT_TRUE(Read("d/FILES.DAT") == records[0] + records[1]);
  EXPECT_EQ(LogLines().size(), 1u);

  // A missing file cannot be created on the read-only medium.
  fs::remove(At("VOZUDO.LOG"));
  WriteText("VOZUDO.CFG", "x\r\nC:\\FILES.DAT\r\n");
  WriteDatabase({MakeRecord("D:\\GONE.ZIP", "MISC", 10)});
  RunResult missing = Run({"MISC"}, options);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find(ReportPattern("Permission denied")), std::string::npos) << missing.output;
}

TEST_F(FaultBoard, LogOnAReadOnlyFileSystem) {
  MountBoard();
  WriteDatabase({}, "b/FILES.DAT");
  RemountReadOnly("b");
  RunResult run = RunInBoard({"MISC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(ReportPattern("Permission denied")), std::string::npos) << run.output;
  EXPECT_FALSE(Exists("b/VOZUDO.LOG"));
}

TEST_F(Board, NoFreeFileHandle) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("A.ZIP", 10);
  WriteDatabase({MakeRecord("C:\\A.ZIP", "MISC", 10)});
  struct Case {
    int limit;
    bool walks;  // the database opens, the probe does not
  };
  for (Case c : {Case{5, true}, Case{4, false}}) {
    SCOPED_TRACE(c.limit);
    fs::remove(At("VOZUDO.LOG"));
    RunOptions options;
    options.max_open_files = c.limit;
    RunResult run = Run({"MISC"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(ReportPattern("Path/File access error")), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Total Records:") != std::string::npos, c.walks);
    EXPECT_EQ(LogLines().size(), 1u);
    EXPECT_TRUE(Read("FILES.DAT") == MakeRecord("C:\\A.ZIP", "MISC", 10));
  }
}

TEST_F(Board, OutOfMemoryIsReportedNotACrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's run-time reserves more address space than the limit allows";
#endif
  // A second line of 60 MB cannot be held in 40 MB of address space.
  WriteText("VOZUDO.CFG", "x\r\n" + std::string(60'000'000, 'A') + "\r\n");
  RunOptions options;
  options.max_address_space = 40'000'000;
  RunResult run = Run({"MISC"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output.find(ReportPattern("Out of memory")), 0u) << run.output.substr(0, 200);
}

}  // namespace
}  // namespace vozudo::e2e
