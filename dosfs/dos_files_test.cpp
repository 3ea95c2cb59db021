// Tests of the DOS file operations on a real directory: the open fall-backs, creation, the
// read-only attribute, files that are not regular, deletion, 64-bit offsets, and host failures
// injected through a faulty HostFs to show how each becomes a DOS error number.
#include "dosfs/dos_files.h"
#include "dosfs/local_mounts.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "dosfs/dos_errors.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/file_bytes.h"
#include "tests/support/holding_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_for.h"

namespace vozudo::platform {
namespace {

using Call = FaultyHostFs::Call;
namespace e = dos_error;

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() : host_(PosixFs()) {}

  DosFileSystem& Files() {
    if (!files_) files_ = std::make_unique<DosFileSystem>(host_, scratch_.DriveC());
    return *files_;
  }

  struct stat HostStatOf(const std::string& relative) {
    struct stat st {};
    EXPECT_EQ(::stat(scratch_.Path(relative).c_str(), &st), 0) << relative;
    return st;
  }

  ScratchDirectory scratch_;
  FaultyHostFs host_;
  std::unique_ptr<DosFileSystem> files_;
};

TEST_F(FilesTest, OpenRandomMeasuresAnExistingFile) {
  scratch_.Write("data.dat", "0123456789");
  DosFile file;
  ASSERT_EQ(Files().OpenRandom("DATA.DAT", file), 0);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.access, Access::ReadWrite);
  EXPECT_EQ(file.length, 10);
  struct stat st = HostStatOf("data.dat");
  EXPECT_EQ(file.identity, (FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}));

  char buffer[8] = {};
  size_t got = 0;
  ASSERT_EQ(Files().ReadAt(file, 6, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "6789");  // short at the end of the file
  ASSERT_EQ(Files().WriteAt(file, 2, "ab", 2), 0);
  ASSERT_EQ(Files().ReadAt(file, 0, buffer, 4, got), 0);
  EXPECT_EQ(std::string(buffer, got), "01ab");
  EXPECT_EQ(Files().Close(file), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Files().Close(file), 0);  // closing a closed file does nothing
}

TEST_F(FilesTest, MissingFilesAreCreatedEmptyWithNormalAttributes) {
  mode_t mask = ::umask(022);
  ::umask(mask);
  for (auto open : {&DosFileSystem::OpenRandom, &DosFileSystem::OpenReadWrite}) {
    DosFile file;
    ASSERT_EQ((Files().*open)("new.dat", file, nullptr), 0);
    EXPECT_EQ(file.access, Access::ReadWrite);
    EXPECT_EQ(file.length, 0);
    EXPECT_EQ(Files().WriteAt(file, 0, "x", 1), 0);
    EXPECT_EQ(Files().Close(file), 0);
    struct stat st = HostStatOf("NEW.DAT");
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    EXPECT_EQ(st.st_size, 1);
    ASSERT_EQ(Files().Delete("NEW.DAT", {}), 0);
  }
  DosFile file;
  EXPECT_EQ(Files().OpenForReading("new.dat", file), e::kFileNotFound);  // reading creates nothing
  EXPECT_FALSE(scratch_.Exists("NEW.DAT"));
}

TEST_F(FilesTest, TheReadOnlyAttributeHoldsEvenForRoot) {
  scratch_.Write("ro.dat", "abc");
  ASSERT_EQ(::chmod(scratch_.Path("ro.dat").c_str(), 0444), 0);
  DosFile file;
  ASSERT_EQ(Files().OpenRandom("RO.DAT", file), 0);
  EXPECT_EQ(file.access, Access::ReadOnly);
  EXPECT_EQ(file.length, 3);
  EXPECT_EQ(Files().WriteAt(file, 0, "x", 1), e::kPathFileAccessError);  // only a write shows it
  char buffer[3];
  size_t got = 0;
  EXPECT_EQ(Files().ReadAt(file, 0, buffer, 3, got), 0);
  EXPECT_EQ(std::string(buffer, got), "abc");
  EXPECT_EQ(Files().Close(file), 0);

  EXPECT_EQ(Files().OpenReadWrite("RO.DAT", file), e::kPathFileAccessError);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Files().Delete("RO.DAT", {}), e::kPathFileAccessError);
  EXPECT_TRUE(scratch_.Exists("ro.dat"));
  ASSERT_EQ(Files().OpenForReading("RO.DAT", file), 0);
  EXPECT_EQ(file.access, Access::ReadOnly);
  Files().Close(file);

  // Any write bit clears the attribute; without root the owner's own must be there to open it.
  ASSERT_EQ(::chmod(scratch_.Path("ro.dat").c_str(), ::geteuid() == 0 ? 0400 | 0020 : 0600 | 0020), 0);
  ASSERT_EQ(Files().OpenRandom("RO.DAT", file), 0);
  EXPECT_EQ(file.access, Access::ReadWrite);
  Files().Close(file);
}

// Guards a test against waiting forever: a blocked open ends the test binary instead.
class AlarmGuard {
 public:
  explicit AlarmGuard(unsigned seconds) { ::alarm(seconds); }
  ~AlarmGuard() { ::alarm(0); }
};

TEST_F(FilesTest, WhatIsNotARegularFileIsRefusedAndKept) {
  AlarmGuard guard(20);
  scratch_.MakeDirectory("sub");  // listed, as the root is read to find lower-case names
  ASSERT_EQ(::mkfifo(scratch_.Path("pipe").c_str(), 0666), 0);
  scratch_.MakeDirectory("RAW");  // never listed: its names are tried as they stand
  scratch_.MakeDirectory("RAW/SUB");
  ASSERT_EQ(::mkfifo(scratch_.Path("RAW/PIPE").c_str(), 0666), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = scratch_.Path("RAW/SOCK");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const int descriptors = OpenDescriptors();
  for (const char* name : {"\\RAW\\PIPE", "\\RAW\\SUB", "\\RAW\\SOCK", "SUB", "PIPE", "\\", "C:\\"}) {
    DosFile file;
    EXPECT_EQ(Files().OpenForReading(name, file), e::kPathFileAccessError) << name;
    EXPECT_EQ(Files().OpenRandom(name, file), e::kPathFileAccessError) << name;
    EXPECT_EQ(Files().OpenReadWrite(name, file), e::kPathFileAccessError) << name;
    EXPECT_EQ(Files().Delete(name, {}), e::kPathFileAccessError) << name;
    EXPECT_FALSE(file.IsOpen()) << name;
  }
  for (const char* kept : {"sub", "pipe", "RAW/SUB", "RAW/PIPE", "RAW/SOCK"}) {
    EXPECT_TRUE(scratch_.Exists(kept)) << kept;
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);  // whatever was opened is closed again
  EXPECT_EQ(host_.Count(Call::ListDirectory), 1);  // the root's, for the lower-case names

  // Once the listing has shown them, they are refused before any open.
  int opens = host_.Count(Call::Open);
  DosFile file;
  EXPECT_EQ(Files().OpenRandom("pipe", file), e::kPathFileAccessError);
  EXPECT_EQ(Files().OpenForReading("Sub", file), e::kPathFileAccessError);
  EXPECT_EQ(host_.Count(Call::Open), opens);
  ::close(sock);
}

// A name that ends in a separator is a directory's at best, and it is looked up as every other
// name is: a directory spelled in another case on disk is found in its parent's listing, also
// when nothing has made that parent be read before.
TEST_F(FilesTest, ANameEndingInASeparatorNamesADirectoryInAnyCase) {
  scratch_.MakeDirectory("F");
  scratch_.MakeDirectory("F/sub");
  scratch_.MakeDirectory("F/SAME");
  scratch_.Write("F/plain", "x");
  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {{"\\F\\SUB\\", e::kPathFileAccessError}, {"\\F\\Sub/", e::kPathFileAccessError},
                        {"\\F\\SAME\\", e::kPathFileAccessError}, {"\\F\\PLAIN\\", e::kPathNotFound},
                        {"\\F\\NONE\\", e::kPathNotFound}, {"\\F\\SUB\\NONE\\", e::kPathNotFound}};
  using Operation = int (*)(DosFileSystem&, const char*);
  const Operation calls[] = {
      [](DosFileSystem& files, const char* name) {
        DosFile file;
        return files.OpenForReading(name, file);
      },
      [](DosFileSystem& files, const char* name) {
        DosFile file;
        return files.OpenRandom(name, file);
      },
      [](DosFileSystem& files, const char* name) {
        DosFile file;
        return files.OpenReadWrite(name, file);
      },
      [](DosFileSystem& files, const char* name) { return files.Delete(name, {}); },
  };
  for (const Case& c : cases) {
    for (size_t call = 0; call < std::size(calls); ++call) {
      SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(call));
      files_.reset();  // a first look at F each time
      EXPECT_EQ(calls[call](Files(), c.name), c.error);
    }
  }
  for (const char* kept : {"F/sub", "F/SAME", "F/plain"}) EXPECT_TRUE(scratch_.Exists(kept)) << kept;
  EXPECT_FALSE(scratch_.Exists("F/NONE"));
  EXPECT_EQ(host_.Count(Call::Create), 0);
}

TEST_F(FilesTest, NameAndDriveFailuresComeBeforeTheHostIsAsked) {
  scratch_.Write("plain", "x");
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {"", e::kBadFileNameOrNumber},  {"A*B", e::kBadFileName},       {"LONGFILENAME.TXT", e::kBadFileName},
      {"\\..\\X", e::kBadFileName},   {"Q:X", e::kDeviceUnavailable}, {"Q:\\X", e::kPathNotFound},
      {"\\NODIR\\X", e::kPathNotFound}, {"PLAIN\\X", e::kPathNotFound},
  };
  for (const auto& c : cases) {
    DosFile file;
    EXPECT_EQ(Files().OpenRandom(c.name, file), c.error) << c.name;
    EXPECT_EQ(Files().OpenReadWrite(c.name, file), c.error) << c.name;
    EXPECT_EQ(Files().OpenForReading(c.name, file), c.error) << c.name;
    EXPECT_EQ(Files().Delete(c.name, {}), c.error) << c.name;
  }
  EXPECT_EQ(host_.Count(Call::Create), 0);
}

// Each call that takes a name tells where it led: the absolute DOS name, or the name as given
// when none could be made of it, and the host path as far as the call got.
TEST_F(FilesTest, ACallTellsTheNamesItTookUp) {
  scratch_.Write("data.dat", "x");
  const std::string data = scratch_.Path("data.dat");
  struct Case {
    std::string name;
    int error;
    std::string dos_name;
    std::string host_path;
  };
  const Case cases[] = {
      {"data.dat", 0, "C:\\DATA.DAT", data},
      {"\\", e::kPathFileAccessError, "C:\\", scratch_.Path("")},
      {"NODIR\\X.DAT", e::kPathNotFound, "C:\\NODIR\\X.DAT", ""},
      {"X.AB.C", e::kBadFileName, "X.AB.C", ""},
      {std::string("A\0B", 3), e::kBadFileName, std::string("A\0B", 3), ""},
      {"Q:X", e::kDeviceUnavailable, "Q:X", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileNames names{"stale", "stale"};
    DosFile file;
    EXPECT_EQ(Files().OpenForReading(c.name, file, &names), c.error);
    Files().Close(file);
    EXPECT_EQ(names.dos_name, c.dos_name);
    EXPECT_EQ(names.host_path, c.host_path);
    FileNames deleted{"stale", "stale"};
    Files().Delete(c.name, {}, &deleted);
    EXPECT_EQ(deleted.dos_name, c.dos_name);
  }
  // The same names kept from call to call, as a run's open files keep theirs, and calls that are
  // told nothing in between: each call tells its own, whatever the one before found.
  scratch_.Write("data.dat", "x");  // deleted above
  FileNames kept;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      DosFile file;
      EXPECT_EQ(Files().OpenToProbe(c.name, file, &kept), c.error);
      Files().Close(file);
      EXPECT_EQ(kept.dos_name, c.dos_name);
      EXPECT_EQ(kept.host_path, c.host_path);
      EXPECT_EQ(Files().OpenForReading(c.name, file), c.error);
      Files().Close(file);
    }
  }
}

// A name found under its own spelling in a directory not read yet, and then removed or made, is
// told as the host path it was: the target after the change is set from the name itself.
TEST_F(FilesTest, ANameChangedInADirectoryNotReadYetTellsItsOwnPath) {
  scratch_.Write("GONE.DAT", "");
  FileNames removed;
  ASSERT_EQ(Files().Delete("GONE.DAT", {}, &removed), 0);
  EXPECT_FALSE(scratch_.Exists("GONE.DAT"));
  EXPECT_EQ(removed.dos_name, "C:\\GONE.DAT");
  EXPECT_EQ(removed.host_path, scratch_.Path("GONE.DAT"));
  FileNames made;
  DosFile file;
  ASSERT_EQ(Files().OpenRandom("SUB\\MADE.DAT", file, &made), e::kPathNotFound);
  scratch_.MakeDirectory("SUB");
  ASSERT_EQ(Files().OpenRandom("SUB\\MADE.DAT", file, &made), 0);
  Files().Close(file);
  EXPECT_TRUE(scratch_.Exists("SUB/MADE.DAT"));
  EXPECT_EQ(made.dos_name, "C:\\SUB\\MADE.DAT");
  EXPECT_EQ(made.host_path, scratch_.Path("SUB/MADE.DAT"));
}

TEST_F(FilesTest, DeleteRemovesOnlyANormalFileNotHeldOpen) {
  scratch_.Write("gone.dat", "");
  scratch_.Write("held.dat", "");
  EXPECT_EQ(Files().Delete("GONE.DAT", {}), 0);
  EXPECT_FALSE(scratch_.Exists("gone.dat"));
  EXPECT_EQ(Files().Delete("GONE.DAT", {}), e::kFileNotFound);
  EXPECT_EQ(Files().Delete("NEVER.DAT", {}), e::kFileNotFound);

  DosFile held;
  ASSERT_EQ(Files().OpenRandom("HELD.DAT", held), 0);
  DosFile other;
  ASSERT_EQ(Files().OpenRandom("OTHER.DAT", other), 0);
  EXPECT_EQ(Files().Delete("HELD.DAT", {other.identity, held.identity}), e::kFileAlreadyOpen);
  EXPECT_TRUE(scratch_.Exists("held.dat"));
  EXPECT_EQ(Files().Delete("HELD.DAT", {other.identity}), 0);
  EXPECT_FALSE(scratch_.Exists("held.dat"));
  Files().Close(held);
  Files().Close(other);
}

TEST_F(FilesTest, OffsetsAndLengthsAreSixtyFourBit) {
  const int64_t beyond = (int64_t{5} << 30) + 7;  // past 4 GiB; the file stays sparse
  DosFile file;
  ASSERT_EQ(Files().OpenRandom("BIG.DAT", file), 0);
  ASSERT_EQ(Files().WriteAt(file, beyond, "tail", 4), 0);
  char buffer[4];
  size_t got = 0;
  ASSERT_EQ(Files().ReadAt(file, beyond, buffer, 4, got), 0);
  EXPECT_EQ(std::string(buffer, got), "tail");
  Files().Close(file);
  ASSERT_EQ(Files().OpenRandom("BIG.DAT", file), 0);
  EXPECT_EQ(file.length, beyond + 4);
  Files().Close(file);
}

TEST_F(FilesTest, OpenRandomExistingLeavesAMissingFileMissing) {
  DosFile file;
  EXPECT_EQ(Files().OpenRandomExisting("NONE.DAT", file), e::kFileNotFound);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(scratch_.Exists("NONE.DAT"));
  EXPECT_EQ(host_.Count(Call::Create), 0);
  EXPECT_EQ(Files().OpenRandomExisting("NODIR\\NONE.DAT", file), e::kPathNotFound);
  scratch_.Write("data.dat", "0123");
  ASSERT_EQ(::chmod(scratch_.Path("data.dat").c_str(), 0444), 0);  // the read-only attribute
  ASSERT_EQ(Files().OpenRandomExisting("DATA.DAT", file), 0);
  EXPECT_EQ(file.access, Access::ReadOnly);  // the fall-backs as OpenRandom's
  EXPECT_EQ(file.length, 4);
  EXPECT_FALSE(file.created);
  Files().Close(file);
}

TEST_F(FilesTest, ARecordLockIsWaitedForAMomentThenRefused) {
  scratch_.Write("files.dat", std::string(676, 'r'));
  DosFile file;
  ASSERT_EQ(Files().OpenRandom("FILES.DAT", file), 0);
  const ByteRange record{338, 338};
  bool held = false;

  host_.Fail("files.dat", Call::Lock, 1, EAGAIN, 3);  // let go after three tries
  EXPECT_EQ(Files().Lock(file, record, LockKind::Writing, held), 0);
  EXPECT_TRUE(held);
  EXPECT_EQ(host_.Count(Call::Lock), 4);
  Files().Unlock(file, record);

  // No lock to be had at all: the write goes on without one.
  for (int error : {EBADF, ENOLCK, EINVAL}) {
    int before = host_.Count(Call::Lock);
    host_.Fail("files.dat", Call::Lock, 1, error);
    EXPECT_EQ(Files().Lock(file, record, LockKind::Writing, held), 0) << error;
    EXPECT_FALSE(held) << error;
    EXPECT_EQ(host_.Count(Call::Lock), before + 1) << error;
  }

  host_.Fail("files.dat", Call::Lock, 1, EAGAIN, 1 << 30);  // never let go
  EXPECT_EQ(Files().Lock(file, record, LockKind::Writing, held), e::kPermissionDenied);
  EXPECT_FALSE(held);
  EXPECT_GT(host_.Count(Call::Lock), 8);
  Files().Close(file);
}

// A removal's read lock and a DOS program's share mode are waited for as a write lock is.
TEST_F(FilesTest, AReadLockAndAShareModeAreWaitedForAMomentThenRefused) {
  scratch_.Write("files.dat", std::string(676, 'r'));
  DosFile file;
  ASSERT_EQ(Files().OpenRandom("FILES.DAT", file), 0);
  const ByteRange record{338, 338};
  bool held = false;
  host_.Fail("files.dat", Call::Lock, 1, EAGAIN, 3);
  EXPECT_EQ(Files().Lock(file, record, LockKind::Reading, held), 0);
  EXPECT_TRUE(held);
  EXPECT_EQ(host_.Count(Call::Lock), 4);
  Files().Unlock(file, record);
  host_.Fail("files.dat", Call::Lock, 1, EAGAIN, 1 << 30);
  EXPECT_EQ(Files().Lock(file, record, LockKind::Reading, held), e::kPermissionDenied);
  EXPECT_FALSE(held);

  EXPECT_EQ(Files().WaitForShareMode(file), 0);
  host_.Fail("files.dat", Call::Share, 1, EAGAIN, 2);  // the DOS program closes the file
  EXPECT_EQ(Files().WaitForShareMode(file), 0);
  EXPECT_EQ(host_.Count(Call::Share), 4);
  host_.Fail("files.dat", Call::Share, 1, EINVAL);
  EXPECT_EQ(Files().WaitForShareMode(file), 0);  // the host cannot tell: the run goes on
  host_.Fail("files.dat", Call::Share, 1, EAGAIN, 1 << 30);
  EXPECT_EQ(Files().WaitForShareMode(file), e::kPermissionDenied);
  Files().Close(file);
}

// Whether the database's path still names the open file, and its length then.
TEST_F(FilesTest, APathStillNamesTheOpenFileUntilAnotherIsPutInItsPlace) {
  scratch_.Write("files.dat", std::string(676, 'r'));
  const std::string path = scratch_.Path("files.dat");
  DosFile file;
  ASSERT_EQ(Files().OpenRandom("FILES.DAT", file), 0);
  int64_t length = 0;
  EXPECT_TRUE(Files().StillNamed(file, path, &length));
  EXPECT_EQ(length, 676);
  ASSERT_EQ(::truncate(path.c_str(), 338), 0);
  EXPECT_TRUE(Files().StillNamed(file, path, &length));
  EXPECT_EQ(length, 338);
  scratch_.Write("files.new", std::string(676, 'n'));
  ASSERT_EQ(::rename(scratch_.Path("files.new").c_str(), path.c_str()), 0);
  EXPECT_FALSE(Files().StillNamed(file, path, &length));
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_FALSE(Files().StillNamed(file, path));
  Files().Close(file);
}

TEST_F(FilesTest, AClaimIsRefusedByAnotherRunsAndIsAReadersOnAFileOpenForReading) {
  scratch_.Write("files.dat", std::string(338, 'r'));
  const std::string path = scratch_.Path("files.dat");
  auto claimed_elsewhere = [&](RunClaim claim) {
    return test_support::HoldingProcess([&path, claim] { return test_support::TakeRunClaim(path, claim); }).Holds();
  };
  DosFile file;
  ASSERT_EQ(Files().OpenRandom("FILES.DAT", file), 0);
  ASSERT_EQ(Files().ClaimForRun(file), 0);
  EXPECT_FALSE(claimed_elsewhere(RunClaim::Reading));
  {
    DosFile second;
    ASSERT_EQ(Files().OpenRandom("FILES.DAT", second), 0);
    EXPECT_EQ(Files().ClaimForRun(second), e::kPermissionDenied);
    Files().Close(second);
  }
  Files().Close(file);

  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(Files().OpenRandom("FILES.DAT", file), 0);
  ASSERT_EQ(file.access, Access::ReadOnly);
  ASSERT_EQ(Files().ClaimForRun(file), 0);
  EXPECT_TRUE(claimed_elsewhere(RunClaim::Reading));
  EXPECT_FALSE(claimed_elsewhere(RunClaim::Changing));
  Files().Close(file);

  for (int error : {ENOLCK, EINVAL, EBADF}) {
    ASSERT_EQ(Files().OpenRandom("FILES.DAT", file), 0);
    host_.Fail("files.dat", Call::Claim, 1, error);
    EXPECT_EQ(Files().ClaimForRun(file), 0) << error;  // no lock to be had: the run goes on unheld
    Files().Close(file);
  }
}

TEST_F(FilesTest, ALeasedOpenMeasuresUnderTheLeaseAndTellsOfAWriter) {
  scratch_.Write("upload.zip", "PK");
  const std::string path = scratch_.Path("upload.zip");
  FileNames names;
  DosFile file;
  bool writer = true;
  ASSERT_EQ(Files().OpenLeased("UPLOAD.ZIP", {}, file, writer, &names), 0);
  EXPECT_FALSE(writer);
  EXPECT_EQ(file.access, Access::ReadOnly);
  EXPECT_EQ(file.length, 2);
  EXPECT_EQ(names.dos_name, "C:\\UPLOAD.ZIP");
  EXPECT_EQ(names.host_path, path);
  // Held, the lease keeps every writer out until the handle is closed.
  {
    pid_t upload = ::fork();
    if (upload == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(file.fd);  // the lease's own open file, which another's open must not share
      _exit(test_support::HoldOpenForWriting(path, "\3\4") ? 0 : 1);
    }
    ASSERT_GT(upload, 0);
    EXPECT_TRUE(test_support::WaitFor([&] { return Files().LeaseBroken(file); }, test_support::kChildBound));
    EXPECT_EQ(test_support::FileBytes(path), "PK");
    Files().Close(file);
    int wait_status = 0;
    ASSERT_TRUE(test_support::WaitChild(upload, wait_status));
    EXPECT_EQ(test_support::FileBytes(path), std::string("PK\3\4"));
  }
  {
    test_support::HoldingProcess upload([&] { return test_support::HoldOpenForWriting(path, "\5\6"); });
    ASSERT_TRUE(upload.Holds());
    ASSERT_EQ(Files().OpenLeased("UPLOAD.ZIP", {}, file, writer), 0);
    EXPECT_TRUE(writer);
    EXPECT_EQ(file.length, 6);  // measured all the same
    Files().Close(file);

    // The run's own files, which it may hold for writing itself, are never a writer so.
    DosFile own;
    ASSERT_EQ(Files().OpenRandom("UPLOAD.ZIP", own), 0);
    ASSERT_EQ(Files().OpenLeased("UPLOAD.ZIP", {own.identity}, file, writer), 0);
    EXPECT_FALSE(writer);
    Files().Close(file);
    Files().Close(own);
  }
  EXPECT_EQ(Files().OpenLeased("NONE.ZIP", {}, file, writer), e::kFileNotFound);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Files().OpenLeased("NODIR\\NONE.ZIP", {}, file, writer), e::kPathNotFound);
  EXPECT_EQ(host_.Count(Call::Create), 0);
}

// The probe learns that a file is missing without making one; what the creation would have met
// and can be told beforehand (no right to add an entry) it meets all the same.
TEST_F(FilesTest, AProbeCreatesNothingAndForeseesARefusedCreation) {
  DosFile file;
  EXPECT_EQ(Files().OpenToProbe("NONE.ZIP", file), e::kFileNotFound);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(scratch_.Exists("NONE.ZIP"));
  EXPECT_EQ(Files().OpenToProbe("NODIR\\NONE.ZIP", file), e::kPathNotFound);
  struct Case {
    int error;
    int expected;
  };
  for (const Case& c : {Case{EACCES, e::kPathFileAccessError}, Case{EROFS, e::kPermissionDenied},
                        Case{EPERM, e::kPathFileAccessError}}) {
    host_.Fail(Call::CheckAccess, host_.Count(Call::CheckAccess) + 1, c.error);
    EXPECT_EQ(Files().OpenToProbe("NONE.ZIP", file), c.expected) << c.error;
  }
  EXPECT_EQ(host_.Count(Call::Create), 0);
  scratch_.Write("some.zip", "PK");
  ASSERT_EQ(Files().OpenToProbe("SOME.ZIP", file), 0);
  EXPECT_EQ(file.access, Access::ReadWrite);  // the fall-backs as OpenRandom's
  EXPECT_EQ(file.length, 2);
  Files().Close(file);
}

// Where one look-up tells what the opens would (a readable file of the run's own on a local file
// system), the probe takes the length from it and leaves nothing open; any other file is opened as
// before, with the fall-backs, and measured through its descriptor.
TEST_F(FilesTest, OnALocalFileSystemAProbeMeasuresAFileOfItsOwnWithoutOpeningIt) {
  LocalMounts mounts;
  if (mounts.LocalMountOf(PosixFs(), scratch_.Path("x")) == 0) GTEST_SKIP() << "not a local file system";
  scratch_.Write("some.zip", "PKZIP");
  scratch_.MakeDirectory("dir");
  DosFileSystem real(PosixFs(), scratch_.DriveC());
  DosFile file;
  ASSERT_EQ(real.OpenToProbe("SOME.ZIP", file), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.length, 5);
  struct stat st = HostStatOf("some.zip");
  EXPECT_EQ(file.identity, (FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}));
  // A directory is no file to the look-up either: it gives what the opens give.
  EXPECT_EQ(real.OpenToProbe("DIR", file), e::kPathFileAccessError);
  EXPECT_FALSE(file.IsOpen());
  // A dangling link is looked up in vain, then tried as before.
  ASSERT_EQ(::symlink("nowhere", scratch_.Path("gone.zip").c_str()), 0);
  EXPECT_EQ(real.OpenToProbe("GONE.ZIP", file), e::kPathFileAccessError);
  EXPECT_FALSE(file.IsOpen());
  // A file the owner may not read is opened as before (the write-only open is granted).
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(scratch_.Path("some.zip").c_str(), 0200), 0);
    ASSERT_EQ(real.OpenToProbe("SOME.ZIP", file), 0);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.access, Access::WriteOnly);
    EXPECT_EQ(file.length, 5);
    real.Close(file);
  }
}

// A host whose mount table holds the scratch directory's L as the one local file system, below a
// network root, and whose every look-up names that local mount: only the table tells where a
// file may be measured by its look-up.
class LocalOnlyBelowL final : public HostFsWrapper {
 public:
  explicit LocalOnlyBelowL(const std::string& local) : HostFsWrapper(PosixFs()), local_(local) {}
  int ListMounts(std::vector<HostMount>& out) override {
    out = {{1, "/", "nfs4"}, {7, local_, "ext4"}};
    return 0;
  }
  int StatWithMount(const std::string& path, HostStat& out) override {
    int result = PosixFs().Stat(path, out);
    out.mount_id = 7;
    return result;
  }

 private:
  std::string local_;
};

// The mount of the directory asked about last serves the names after it in that directory only:
// names in directories on other mounts, met in turn, and a directory found gone and then under
// another spelling on another mount, are each judged by their own.
TEST_F(FilesTest, AProbesMountIsThatOfItsOwnDirectory) {
  for (const char* directory : {"L", "N", "M"}) {
    scratch_.MakeDirectory(directory);
    for (const char* name : {"A.ZIP", "B.ZIP"}) scratch_.Write(std::string(directory) + "/" + name, "PK");
  }
  scratch_.Write("A.ZIP", "PK");
  LocalOnlyBelowL host(scratch_.Path("L"));
  DosFileSystem files(host, scratch_.DriveC());
  struct Case {
    const char* name;
    bool opened;
  };
  for (const Case& c : {Case{"L\\A.ZIP", false}, Case{"L\\B.ZIP", false}, Case{"N\\A.ZIP", true},
                        Case{"L\\A.ZIP", false}, Case{"N\\B.ZIP", true}, Case{"M\\A.ZIP", true},
                        Case{"L\\B.ZIP", false}, Case{"A.ZIP", true}, Case{"L\\A.ZIP", false}}) {
    DosFile file;
    ASSERT_EQ(files.OpenToProbe(c.name, file), 0) << c.name;
    EXPECT_EQ(file.IsOpen(), c.opened) << c.name;
    EXPECT_EQ(file.length, 2) << c.name;
    files.Close(file);
  }
  // L goes, and its names are found again under l, which is on the network mount.
  ASSERT_EQ(::rename(scratch_.Path("L").c_str(), scratch_.Path("l").c_str()), 0);
  DosFile file;
  ASSERT_EQ(files.OpenToProbe("L\\A.ZIP", file), 0);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.length, 2);
  files.Close(file);
}

// One host failure injected into an operation on an existing upper-case file DATA.DAT, where
// the first Open is the read-write attempt, the second write-only and the third read-only.
struct FaultCase {
  const char* what;
  std::vector<std::pair<int, int>> open_faults;  // (call number, errno)
  int error;
  Access access;  // when error is 0
};

TEST_F(FilesTest, OpenRandomFallsBackWhileAccessIsRefused) {
  const FaultCase cases[] = {
      {"no fault", {}, 0, Access::ReadWrite},
      {"read-write refused", {{1, EACCES}}, 0, Access::WriteOnly},
      {"read-write and write-only refused", {{1, EACCES}, {2, EPERM}}, 0, Access::ReadOnly},
      {"read-only media", {{1, EROFS}, {2, EROFS}}, 0, Access::ReadOnly},
      {"held for writing by another program", {{1, ETXTBSY}, {2, ETXTBSY}}, 0, Access::ReadOnly},
      {"refused at every step", {{1, EACCES}, {2, EACCES}, {3, EACCES}}, e::kPathFileAccessError, Access::ReadOnly},
      {"locked at every step", {{1, EBUSY}, {2, EAGAIN}, {3, EBUSY}}, e::kPermissionDenied, Access::ReadOnly},
      {"the last refusal tells", {{1, EBUSY}, {2, EBUSY}, {3, EACCES}}, e::kPathFileAccessError, Access::ReadOnly},
      {"locked at the last step", {{1, EACCES}, {2, EACCES}, {3, EAGAIN}}, e::kPermissionDenied, Access::ReadOnly},
      {"a device fault ends the fall-backs", {{1, EACCES}, {2, EIO}}, e::kDeviceIoError, Access::ReadOnly},
      {"device I/O error", {{1, EIO}}, e::kDeviceIoError, Access::ReadOnly},
      {"device timeout", {{1, ETIMEDOUT}}, e::kDeviceTimeout, Access::ReadOnly},
      {"no medium", {{1, ENOMEDIUM}}, e::kDiskNotReady, Access::ReadOnly},
      {"wrong medium", {{1, EMEDIUMTYPE}}, e::kDiskMediaError, Access::ReadOnly},
      {"no such device", {{1, ENODEV}}, e::kDeviceUnavailable, Access::ReadOnly},
      {"no free handle", {{1, EMFILE}}, e::kPathFileAccessError, Access::ReadOnly},
      {"no free handle in the system", {{1, ENFILE}}, e::kPathFileAccessError, Access::ReadOnly},
      {"a directory gone meanwhile", {{1, ENOTDIR}}, e::kPathNotFound, Access::ReadOnly},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    scratch.Write("DATA.DAT", "data");
    FaultyHostFs host(PosixFs());
    for (const auto& [nth, error] : c.open_faults) host.Fail(Call::Open, nth, error);
    DriveTable drives;
    drives.Map('C', scratch.Root());
    DosFileSystem files(host, std::move(drives));
    DosFile file;
    EXPECT_EQ(files.OpenRandom("\\DATA.DAT", file), c.error) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(file.access, c.access) << c.what;
      EXPECT_EQ(file.length, 4) << c.what;
      files.Close(file);
    } else {
      EXPECT_FALSE(file.IsOpen()) << c.what;
    }
    EXPECT_EQ(host.Count(Call::Create), 0) << c.what;
  }
}

// Faults of one kind of call, for one operation each.
struct CallFault {
  const char* what;
  Call call;
  int error;     // FaultyHostFs::kShort for half a transfer
  int expected;  // DOS error number
};

TEST(HostFaults, EachOperationMapsItsFailures) {
  using Operation = int (*)(DosFileSystem&);
  struct Case {
    CallFault fault;
    Operation operation;
    const char* keeps;  // a file the failed operation must leave, or nullptr
  };
  auto open_random = [](DosFileSystem& files) {
    DosFile file;
    int error = files.OpenRandom("\\DATA.DAT", file);
    files.Close(file);
    return error;
  };
  auto open_log = [](DosFileSystem& files) {
    DosFile file;
    int error = files.OpenReadWrite("\\DATA.DAT", file);
    files.Close(file);
    return error;
  };
  auto open_config = [](DosFileSystem& files) {
    DosFile file;
    int error = files.OpenForReading("\\DATA.DAT", file);
    files.Close(file);
    return error;
  };
  auto create_random = [](DosFileSystem& files) {
    DosFile file;
    int error = files.OpenRandom("\\NEW.DAT", file);
    files.Close(file);
    return error;
  };
  auto create_log = [](DosFileSystem& files) {
    DosFile file;
    int error = files.OpenReadWrite("\\NEW.DAT", file);
    files.Close(file);
    return error;
  };
  auto write = [](DosFileSystem& files) {
    DosFile file;
    if (files.OpenRandom("\\DATA.DAT", file) != 0) return -1;
    int error = files.WriteAt(file, 0, "0123456789", 10);
    files.Close(file);
    return error;
  };
  auto sync = [](DosFileSystem& files) {
    DosFile file;
    if (files.OpenRandom("\\DATA.DAT", file) != 0) return -1;
    int error = files.Sync(file);
    files.Close(file);
    return error;
  };
  auto read = [](DosFileSystem& files) {
    DosFile file;
    if (files.OpenRandom("\\DATA.DAT", file) != 0) return -1;
    char buffer[4];
    size_t got = 0;
    int error = files.ReadAt(file, 0, buffer, sizeof buffer, got);
    files.Close(file);
    return error;
  };
  auto close = [](DosFileSystem& files) {
    DosFile file;
    if (files.OpenRandom("\\DATA.DAT", file) != 0) return -1;
    int error = files.Close(file);
    return file.IsOpen() ? -2 : error;  // closed whatever the host said
  };
  auto remove = [](DosFileSystem& files) { return files.Delete("\\DATA.DAT", {}); };
  auto lower = [](DosFileSystem& files) {
    DosFile file;
    int error = files.OpenForReading("\\LOWER\\FILE.DAT", file);
    files.Close(file);
    return error;
  };

  const Case cases[] = {
      {{"log locked", Call::Open, EBUSY, e::kPermissionDenied}, open_log, "DATA.DAT"},
      {{"log refused", Call::Open, EACCES, e::kPathFileAccessError}, open_log, "DATA.DAT"},
      {{"log on read-only media", Call::Open, EROFS, e::kPathFileAccessError}, open_log, "DATA.DAT"},
      {{"log device fault", Call::Open, EIO, e::kDeviceIoError}, open_log, "DATA.DAT"},
      {{"config refused", Call::Open, EACCES, e::kPathFileAccessError}, open_config, nullptr},
      {{"config locked", Call::Open, EBUSY, e::kPermissionDenied}, open_config, nullptr},
      {{"config no handle", Call::Open, EMFILE, e::kPathFileAccessError}, open_config, nullptr},
      {{"config other", Call::Open, EINVAL, e::kFileNotFound}, open_config, nullptr},
      {{"config device timeout", Call::Open, ETIMEDOUT, e::kDeviceTimeout}, open_config, nullptr},
      {{"directory full", Call::Create, ENOSPC, e::kTooManyFiles}, create_random, nullptr},
      {{"quota", Call::Create, EDQUOT, e::kTooManyFiles}, create_random, nullptr},
      {{"too many links", Call::Create, EMLINK, e::kTooManyFiles}, create_random, nullptr},
      {{"creation write-protected", Call::Create, EROFS, e::kPermissionDenied}, create_random, nullptr},
      {{"creation refused", Call::Create, EACCES, e::kPathFileAccessError}, create_random, nullptr},
      {{"creation device fault", Call::Create, EIO, e::kDeviceIoError}, create_random, nullptr},
      {{"creation, directory gone", Call::Create, ENOENT, e::kPathNotFound}, create_random, nullptr},
      {{"log directory full", Call::Create, ENOSPC, e::kTooManyFiles}, create_log, nullptr},
      {{"log creation refused", Call::Create, EPERM, e::kPathFileAccessError}, create_log, nullptr},
      {{"disk full", Call::Pwrite, ENOSPC, e::kDiskFull}, write, nullptr},
      {{"quota full", Call::Pwrite, EDQUOT, e::kDiskFull}, write, nullptr},
      {{"short write", Call::Pwrite, FaultyHostFs::kShort, e::kDiskFull}, write, nullptr},
      {{"write device fault", Call::Pwrite, EIO, e::kDeviceFault}, write, nullptr},
      {{"write cut short, then a device fault", Call::Pwrite, FaultyHostFs::kShortThen + EIO, e::kDeviceFault}, write,
       nullptr},
      {{"write cut short, then refused", Call::Pwrite, FaultyHostFs::kShortThen + EACCES, e::kPathFileAccessError},
       write, nullptr},
      {{"sync device fault", Call::Sync, EIO, e::kDeviceFault}, sync, nullptr},
      {{"sync, stored late and full", Call::Sync, ENOSPC, e::kDiskFull}, sync, nullptr},
      {{"write to a read-only handle", Call::Pwrite, EBADF, e::kPathFileAccessError}, write, nullptr},
      {{"write locked", Call::Pwrite, EAGAIN, e::kPermissionDenied}, write, nullptr},
      {{"write-protected", Call::Pwrite, EROFS, e::kPermissionDenied}, write, nullptr},
      {{"read device fault", Call::Pread, EIO, e::kDeviceIoError}, read, nullptr},
      {{"read cut short, then a device fault", Call::Pread, FaultyHostFs::kShortThen + EIO, e::kDeviceIoError}, read,
       nullptr},
      {{"read locked", Call::Pread, EAGAIN, e::kPermissionDenied}, read, nullptr},
      {{"read refused", Call::Pread, EBADF, e::kPathFileAccessError}, read, nullptr},
      {{"read, medium gone", Call::Pread, ENOMEDIUM, e::kDiskNotReady}, read, nullptr},
      {{"close device fault", Call::Close, EIO, e::kDeviceIoError}, close, nullptr},
      {{"close, stored late and full", Call::Close, ENOSPC, e::kDiskFull}, close, nullptr},
      {{"fstat device fault", Call::Fstat, EIO, e::kDeviceIoError}, open_random, "DATA.DAT"},
      {{"delete refused", Call::Unlink, EACCES, e::kPathFileAccessError}, remove, "DATA.DAT"},
      {{"delete not permitted", Call::Unlink, EPERM, e::kPathFileAccessError}, remove, "DATA.DAT"},
      {{"delete write-protected", Call::Unlink, EROFS, e::kPermissionDenied}, remove, "DATA.DAT"},
      {{"delete busy", Call::Unlink, EBUSY, e::kPermissionDenied}, remove, "DATA.DAT"},
      {{"delete device fault", Call::Unlink, EIO, e::kDeviceIoError}, remove, "DATA.DAT"},
      {{"listing device fault", Call::ListDirectory, EIO, e::kDeviceIoError}, lower, nullptr},
      {{"listing refused", Call::ListDirectory, EACCES, e::kPathFileAccessError}, lower, nullptr},
      {{"directory unreadable", Call::Stat, EACCES, e::kPathFileAccessError}, lower, nullptr},
  };
  const int descriptors = OpenDescriptors();
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    scratch.Write("DATA.DAT", "data");
    scratch.MakeDirectory("lower");
    scratch.Write("lower/file.dat", "lower");
    FaultyHostFs host(PosixFs());
    host.Fail(c.fault.call, 1, c.fault.error);
    DriveTable drives;
    drives.Map('C', scratch.Root());
    DosFileSystem files(host, std::move(drives));
    EXPECT_EQ(c.operation(files), c.fault.expected) << c.fault.what;
    EXPECT_GE(host.Count(c.fault.call), 1) << c.fault.what;
    if (c.keeps != nullptr) {
      EXPECT_TRUE(scratch.Exists(c.keeps)) << c.fault.what;
    }
    if (c.fault.call == Call::Create) {
      EXPECT_FALSE(scratch.Exists("NEW.DAT")) << c.fault.what;
    }
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.fault.what << ": a descriptor was left open";
  }
}

}  // namespace
}  // namespace vozudo::platform
