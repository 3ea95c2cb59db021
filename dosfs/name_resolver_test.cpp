// Tests of case-insensitive name resolution on a real directory: lower-case host names found,
// created files upper-case, one directory listing per directory, and a cache that stays true
// while another program adds and removes files.
#include "dosfs/name_resolver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dosfs/dos_errors.h"
#include "dosfs/dos_files.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/scratch_directory.h"

namespace vozudo::platform {
namespace {

using Call = FaultyHostFs::Call;

class ResolutionTest : public ::testing::Test {
 protected:
  ResolutionTest() : host_(PosixFs()) {}

  // Made on first use, so that a test lays out its files before the run starts.
  DosFileSystem& Files() {
    if (!files_) files_ = std::make_unique<DosFileSystem>(host_, scratch_.DriveC());
    return *files_;
  }

  // The whole file read through the DOS name, or "error N".
  std::string Contents(std::string_view name) {
    DosFile file;
    if (int error = Files().OpenForReading(name, file); error != 0) return "error " + std::to_string(error);
    std::string bytes(static_cast<size_t>(file.length), '\0');
    size_t got = 0;
    int error = Files().ReadAt(file, 0, bytes.data(), bytes.size(), got);
    Files().Close(file);
    if (error != 0) return "error " + std::to_string(error);
    bytes.resize(got);
    return bytes;
  }

  int Listings() const { return host_.Count(Call::ListDirectory); }

  ScratchDirectory scratch_;
  FaultyHostFs host_;
  std::unique_ptr<DosFileSystem> files_;
};

TEST_F(ResolutionTest, FindsLowerAndMixedCaseHostNames) {
  scratch_.MakeDirectory("files");
  scratch_.MakeDirectory("files/Misc");
  scratch_.Write("files/Misc/game.zip", "lower");
  scratch_.Write("files/Misc/Other.Arj", "mixed");
  scratch_.Write("files/Misc/\xe9t\xe9.txt", "high");
  struct Case {
    std::string name;
    std::string contents;
  };
  const Case cases[] = {
      {"\\FILES\\MISC\\GAME.ZIP", "lower"},
      {"files/misc/game.zip", "lower"},
      {"\\Files\\MISC\\Other.arj", "mixed"},
      {"\\FILES\\MISC\\\xe9T\xe9.TXT", "high"},
      {"\\FILES\\MISC\\\xc9T\xc9.TXT", "error 53"},  // only a-z fold
      {"\\FILES\\MISC\\GAME.ZI", "error 53"},
      {"\\FILES\\MISCX\\GAME.ZIP", "error 76"},
      {"\\FILES\\MISC\\GAME.ZIP\\X", "error 76"},  // a file is no directory
  };
  for (const auto& c : cases) EXPECT_EQ(Contents(c.name), c.contents) << c.name;
}

// With the emulators' rule, every directory of a path is found by it too; a name found by its own
// bytes reads no directory; two host names that only the rule tells apart are refused (75).
TEST_F(ResolutionTest, FindsTheEmulatorsNamesInEveryDirectoryOfAPath) {
  HostNaming naming(437, Emulator::Both);
  scratch_.MakeDirectory("ärger");
  scratch_.Write("ärger/über.txt", "dosemu2");
  scratch_.Write("ärger/LONGFILENAME.TXT", "long");
  scratch_.Write("ARGER.TXT", "exact");
  scratch_.MakeDirectory("über");
  scratch_.MakeDirectory("ÜBER");
  scratch_.Write("über/X", "one");
  scratch_.Write("ÜBER/X", "other");
  files_ = std::make_unique<DosFileSystem>(host_, scratch_.DriveC(), &naming);
  EXPECT_EQ(Contents("\\ARGER.TXT"), "exact");
  EXPECT_EQ(Listings(), 0);
  struct Case {
    std::string name;
    std::string contents;
  };
  const Case cases[] = {
      {"\\\x8E" "RGER\\\x9A" "BER.TXT", "dosemu2"},
      {"\\\x84" "rger\\\x81" "ber.txt", "dosemu2"},  // a lower-case DOS name
      {"\\\x8E" "RGER\\LONGF~V$.TXT", "long"},
      {"\\\x8E" "RGER\\LONGFI~1.TXT", "long"},
      {"\\\x8E" "RGER\\\x9A" "BEL.TXT", "error 53"},
      {"\\\x9A" "BER\\X", "error 75"},
  };
  for (const auto& c : cases) EXPECT_EQ(Contents(c.name), c.contents) << c.name;
  EXPECT_EQ(Contents("\\\x9A" "BER\\X"), "error 75");
}

TEST_F(ResolutionTest, TakesTheExactNameFirstThenTheFirstInByteOrder) {
  scratch_.MakeDirectory("both");
  scratch_.Write("both/readme.txt", "lower");
  scratch_.Write("both/README.TXT", "exact");
  scratch_.MakeDirectory("folded");
  scratch_.Write("folded/readme.txt", "lower");
  scratch_.Write("folded/ReadMe.txt", "first");
  scratch_.Write("folded/rEADME.TXT", "later");
  EXPECT_EQ(Contents("\\BOTH\\README.TXT"), "exact");
  EXPECT_EQ(Contents("\\FOLDED\\README.TXT"), "first");
}

TEST_F(ResolutionTest, UpperCaseNamesNeedNoDirectoryListing) {
  scratch_.MakeDirectory("FILES");
  scratch_.MakeDirectory("FILES/MISC");
  for (int i = 0; i < 50; ++i) scratch_.Write("FILES/MISC/F" + std::to_string(i) + ".ZIP", std::to_string(i));
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Contents("\\files\\misc\\f" + std::to_string(i) + ".zip"), std::to_string(i));
  }
  EXPECT_EQ(Listings(), 0);
}

TEST_F(ResolutionTest, ReadsEachDirectoryOnceForManyNames) {
  scratch_.MakeDirectory("files");
  scratch_.MakeDirectory("files/misc");
  const int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) scratch_.Write("files/misc/f" + std::to_string(i) + ".zip", std::to_string(i));
  for (const char* dir : {"", "files", "files/misc"}) scratch_.AgeDirectory(dir);
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_EQ(Contents("\\FILES\\MISC\\F" + std::to_string(i) + ".ZIP"), std::to_string(i));
  }
  for (int i = 0; i < 200; ++i) {  // names that are not there, in a directory that did not change
    ASSERT_EQ(Contents("\\FILES\\MISC\\N" + std::to_string(i) + ".ZIP"), "error 53");
  }
  EXPECT_EQ(Listings(), 3);  // the root, FILES and MISC
}

TEST_F(ResolutionTest, ReadsAgainADirectoryListedRightAfterAChange) {
  scratch_.MakeDirectory("files");
  scratch_.Write("files/a.dat", "a");
  const timespec listed = scratch_.DirectoryTime("files");
  ASSERT_EQ(Contents("\\FILES\\A.DAT"), "a");
  const int before = Listings();
  // Another program adds a file within the same tick of a coarse directory clock: the time
  // stays, but a listing read so soon after a change is not trusted to tell a name is missing.
  scratch_.Write("files/b.dat", "b");
  scratch_.SetDirectoryTime("files", listed);
  EXPECT_EQ(Contents("\\FILES\\B.DAT"), "b");
  EXPECT_EQ(Listings(), before + 1);
}

TEST_F(ResolutionTest, CreatesFilesUnderTheirUpperCaseName) {
  scratch_.MakeDirectory("files");
  scratch_.Write("files/old.dat", "old");
  scratch_.AgeDirectory("files");
  ASSERT_EQ(Contents("\\FILES\\OLD.DAT"), "old");  // the listing of files is in use now
  const int listings = Listings();
  for (const char* name : {"\\files\\new.dat", "\\Files\\LongFileName"}) {
    DosFile file;
    ASSERT_EQ(Files().OpenRandom(name, file), 0) << name;
    EXPECT_EQ(file.length, 0);
    EXPECT_EQ(file.access, Access::ReadWrite);
    EXPECT_EQ(Files().Close(file), 0);
  }
  EXPECT_TRUE(scratch_.Exists("files/NEW.DAT"));
  EXPECT_FALSE(scratch_.Exists("files/new.dat"));
  EXPECT_TRUE(scratch_.Exists("files/LONGFILE.NAME"));
  // The program's own creations are known without reading the directory again.
  EXPECT_EQ(Contents("\\FILES\\NEW.DAT"), "");
  EXPECT_EQ(Listings(), listings);

  DosFile file;  // in a directory that was never listed too
  ASSERT_EQ(Files().OpenRandom("\\top.dat", file), 0);
  Files().Close(file);
  EXPECT_TRUE(scratch_.Exists("TOP.DAT"));
  EXPECT_FALSE(scratch_.Exists("top.dat"));
}

TEST_F(ResolutionTest, OwnCreationsAndDeletionsCauseNoNewListing) {
  scratch_.MakeDirectory("files");
  for (int i = 0; i < 100; ++i) scratch_.Write("files/f" + std::to_string(i), "x");
  scratch_.AgeDirectory("files");
  ASSERT_EQ(Contents("\\FILES\\F0"), "x");
  const int listings = Listings();
  for (int i = 0; i < 50; ++i) {  // what the run does with a listed file that is missing
    std::string name = "\\FILES\\MISSING" + std::to_string(i);
    DosFile file;
    ASSERT_EQ(Files().OpenRandom(name, file), 0);
    ASSERT_EQ(Files().Close(file), 0);
    ASSERT_EQ(Files().Delete(name, {}), 0);
    ASSERT_EQ(Contents(name), "error 53");
  }
  EXPECT_EQ(Listings(), listings);
  EXPECT_FALSE(scratch_.Exists("files/MISSING0"));
}

// A missing name in a read directory: one look at the directory's time finds the listing true,
// and the creation that follows at once needs no second one; one more adopts the new time.
TEST_F(ResolutionTest, CreatingAMissingNameLooksAtTheDirectoryTwice) {
  scratch_.MakeDirectory("files");
  scratch_.Write("files/a.dat", "a");
  scratch_.AgeDirectory("files");
  ASSERT_EQ(Contents("\\FILES\\NONE.DAT"), "error 53");  // the directory is read
  const int stats = host_.Count(Call::Stat);
  const int listings = Listings();
  DosFile file;
  ASSERT_EQ(Files().OpenRandom("\\FILES\\NEW.DAT", file), 0);
  Files().Close(file);
  EXPECT_EQ(host_.Count(Call::Stat) - stats, 2);
  EXPECT_EQ(Listings(), listings);
  EXPECT_TRUE(scratch_.Exists("files/NEW.DAT"));
  // Another program's change right after ours is still seen.
  scratch_.Write("files/other.dat", "o");
  EXPECT_EQ(Contents("\\FILES\\OTHER.DAT"), "o");
}

// A directory changed just before the run cannot vouch for its first listing, which is read once
// more at the next miss; the times that our own changes give it vouch as in an aged directory.
TEST_F(ResolutionTest, OwnChangesInAFreshDirectoryCauseNoListingEach) {
  scratch_.MakeDirectory("files");
  for (int i = 0; i < 100; ++i) scratch_.Write("files/f" + std::to_string(i), "x");
  ASSERT_EQ(Contents("\\FILES\\F0"), "x");
  for (int i = 0; i < 50; ++i) {
    std::string name = "\\FILES\\MISSING" + std::to_string(i);
    DosFile file;
    ASSERT_EQ(Files().OpenRandom(name, file), 0);
    ASSERT_EQ(Files().Close(file), 0);
    ASSERT_EQ(Files().Delete(name, {}), 0);
  }
  // The root's listing, the directory's first, and the two that its fresh time asks for: at the
  // first miss, and at the next one, after which only our own changes have touched it.
  EXPECT_LE(Listings(), 4);
  // Another program's file is still seen: its change moves the directory's time.
  scratch_.Write("files/other.dat", "o");
  EXPECT_EQ(Contents("\\FILES\\OTHER.DAT"), "o");
}

TEST_F(ResolutionTest, SeesFilesThatAnotherProgramAdds) {
  scratch_.MakeDirectory("files");
  scratch_.Write("files/a.dat", "a");
  scratch_.AgeDirectory("files");
  ASSERT_EQ(Contents("\\FILES\\A.DAT"), "a");
  ASSERT_EQ(Contents("\\FILES\\B.DAT"), "error 53");
  scratch_.Write("files/b.dat", "b");  // the directory's time moves on
  EXPECT_EQ(Contents("\\FILES\\B.DAT"), "b");

  // A change by another program just before one of ours is not hidden by ours.
  scratch_.AgeDirectory("files");
  ASSERT_EQ(Contents("\\FILES\\C.DAT"), "error 53");  // listing read again, not racy
  scratch_.Write("files/c.dat", "c");
  ASSERT_EQ(Files().Delete("\\FILES\\A.DAT", {}), 0);
  EXPECT_EQ(Contents("\\FILES\\C.DAT"), "c");
}

TEST_F(ResolutionTest, SeesFilesThatAnotherProgramRemovesOrRenames) {
  scratch_.MakeDirectory("files");
  scratch_.Write("files/a.dat", "a");
  scratch_.Write("files/b.dat", "b");
  scratch_.AgeDirectory("files");
  ASSERT_EQ(Contents("\\FILES\\A.DAT"), "a");

  ASSERT_EQ(::unlink(scratch_.Path("files/a.dat").c_str()), 0);
  EXPECT_EQ(Contents("\\FILES\\A.DAT"), "error 53");
  DosFile file;
  ASSERT_EQ(Files().OpenRandom("\\FILES\\A.DAT", file), 0);  // created anew, empty
  EXPECT_EQ(file.length, 0);
  Files().Close(file);
  EXPECT_TRUE(scratch_.Exists("files/A.DAT"));

  // A rename that leaves the directory's time as it was: the failed open reads the directory again.
  const timespec aged = scratch_.DirectoryTime("files");
  ASSERT_EQ(::rename(scratch_.Path("files/b.dat").c_str(), scratch_.Path("files/B.dat").c_str()), 0);
  scratch_.SetDirectoryTime("files", aged);
  EXPECT_EQ(Contents("\\FILES\\B.DAT"), "b");
  EXPECT_EQ(Files().Delete("\\FILES\\B.DAT", {}), 0);
  EXPECT_FALSE(scratch_.Exists("files/B.dat"));
}

// Another program's change made inside one of ours: after the look at the directory's time that
// our change begins with, before the host call of it.
class RacingHostFs final : public HostFsWrapper {
 public:
  using HostFsWrapper::HostFsWrapper;
  std::function<void()> before_call;  // run once, at the next creation or removal

  int CreateNew(const std::string& path) override {
    Race();
    return HostFsWrapper::CreateNew(path);
  }
  int Unlink(const std::string& path) override {
    Race();
    return HostFsWrapper::Unlink(path);
  }

 private:
  void Race() {
    if (before_call) std::exchange(before_call, nullptr)();
  }
};

// Our create that meets the name made meanwhile, or our delete that meets it gone, is another
// program's change: the time it gave the directory is not taken for ours, so the listing read
// again at once still cannot vouch for a change in that same tick of the directory's clock.
TEST(NameResolver, AChangeOfAnotherProgramMetByOursLeavesTheDirectoryTimeUnadopted) {
  struct Case {
    const char* what;
    bool deleting;
  };
  for (const Case& c : {Case{"create meets the name made", false}, Case{"delete meets the name gone", true}}) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    scratch.MakeDirectory("files");
    scratch.Write("files/a.dat", "a");
    if (c.deleting) scratch.Write("files/x.dat", "");
    scratch.AgeDirectory("files");
    RacingHostFs host(PosixFs());
    DosFileSystem files(host, scratch.DriveC());
    DosFile file;
    ASSERT_EQ(files.OpenForReading("\\FILES\\A.DAT", file), 0);  // the directory is read
    files.Close(file);
    ASSERT_EQ(files.OpenForReading("\\FILES\\NONE.DAT", file), dos_error::kFileNotFound);

    // The other program's change leaves the directory a time ahead of the clock (a file server's,
    // say), so that a listing read after it is too fresh to vouch however slowly the test runs.
    timespec ahead{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &ahead), 0);
    ahead.tv_sec += 3600;
    if (c.deleting) {
      host.before_call = [&] {
        ASSERT_EQ(::unlink(scratch.Path("files/x.dat").c_str()), 0);
        scratch.SetDirectoryTime("files", ahead);
      };
      EXPECT_EQ(files.Delete("\\FILES\\X.DAT", {}), dos_error::kFileNotFound);
    } else {
      host.before_call = [&] {
        scratch.Write("files/X.DAT", "x");
        scratch.SetDirectoryTime("files", ahead);
      };
      ASSERT_EQ(files.OpenRandom("\\FILES\\X.DAT", file), 0);
      EXPECT_EQ(file.length, 1);  // opened as the other program left it
      files.Close(file);
    }
    // The other program's next file, in the same tick of the directory's time.
    scratch.Write("files/other.dat", "o");
    scratch.SetDirectoryTime("files", ahead);
    EXPECT_EQ(files.OpenForReading("\\FILES\\OTHER.DAT", file), 0);
    files.Close(file);
  }
}

TEST_F(ResolutionTest, ADirectoryRemovedDuringTheRunIsPathNotFound) {
  scratch_.MakeDirectory("files");
  scratch_.Write("files/a.dat", "a");
  ASSERT_EQ(Contents("\\FILES\\A.DAT"), "a");
  ASSERT_EQ(::unlink(scratch_.Path("files/a.dat").c_str()), 0);
  ASSERT_EQ(::rmdir(scratch_.Path("files").c_str()), 0);
  DosFile file;
  EXPECT_EQ(Files().OpenRandom("\\FILES\\B.DAT", file), dos_error::kPathNotFound);
  EXPECT_EQ(Files().OpenRandom("\\FILES\\A.DAT", file), dos_error::kPathNotFound);
  EXPECT_FALSE(scratch_.Exists("FILES"));
  scratch_.MakeDirectory("Files");  // back under another spelling: found again
  EXPECT_EQ(Files().OpenRandom("\\FILES\\A.DAT", file), 0);
  Files().Close(file);
  EXPECT_TRUE(scratch_.Exists("Files/A.DAT"));
}

TEST(NameResolver, LocatesDirectoriesAndGuessesUntilAListingIsNeeded) {
  ScratchDirectory scratch;
  scratch.MakeDirectory("DIR");
  scratch.MakeDirectory("DIR/sub");
  scratch.Write("DIR/sub/x.dat", "x");
  scratch.Write("DIR/file", "f");
  DriveTable drives;
  drives.Map('C', scratch.Root());
  FaultyHostFs host(PosixFs());
  NameResolver resolver(host, drives);

  auto locate = [&](std::vector<std::string> components, NameResolver::Resolved& target) {
    return resolver.Resolve(DosName{'C', std::move(components)}.Path(), target);
  };
  NameResolver::Resolved target;
  ASSERT_EQ(locate({"DIR", "SUB", "X.DAT"}, target), 0);
  EXPECT_EQ(target.state, NameResolver::Resolved::State::Guess);  // SUB needed DIR's listing, X.DAT none yet
  EXPECT_EQ(target.host_path, scratch.Path("DIR/sub/X.DAT"));
  EXPECT_EQ(resolver.DirectoryReads(), 1u);
  ASSERT_EQ(resolver.Refresh(target), 0);
  EXPECT_EQ(target.state, NameResolver::Resolved::State::Listed);
  EXPECT_EQ(target.host_path, scratch.Path("DIR/sub/x.dat"));
  EXPECT_EQ(target.kind, HostDirEntry::Kind::Regular);

  ASSERT_EQ(locate({"DIR", "SUB", "Y.DAT"}, target), 0);
  EXPECT_EQ(target.state, NameResolver::Resolved::State::Missing);
  EXPECT_EQ(target.host_path, scratch.Path("DIR/sub/Y.DAT"));

  ASSERT_EQ(locate({}, target), 0);
  EXPECT_EQ(target.kind, HostDirEntry::Kind::Directory);
  EXPECT_EQ(target.host_path, scratch.Root());

  EXPECT_EQ(locate({"NODIR", "X"}, target), dos_error::kPathNotFound);
  EXPECT_EQ(locate({"DIR", "FILE", "X"}, target), dos_error::kPathNotFound);
  EXPECT_EQ(locate({"DIR", "SUB", "X.DAT", "Y"}, target), dos_error::kPathNotFound);
}

// Goes into a directory for the test's length and back out again.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) : before_(CanonicalDirectory(".")) {
    ok_ = ::chdir(path.c_str()) == 0;
  }
  ~WorkingDirectory() {
    if (ok_) {
      EXPECT_EQ(::chdir(before_.c_str()), 0);
    }
  }
  bool Ok() const { return ok_; }

 private:
  std::string before_;
  bool ok_ = false;
};

// Under a drive whose root is the working directory, names are given to the host from there;
// every other drive keeps its whole paths.
TEST(NameResolver, NamesBelowTheWorkingDirectoryFromThere) {
  ScratchDirectory scratch;
  scratch.MakeDirectory("board");
  scratch.MakeDirectory("board/files");
  scratch.Write("board/files/game.zip", "g");
  scratch.MakeDirectory("other");
  std::string board = CanonicalDirectory(scratch.Path("board"));
  std::string other = CanonicalDirectory(scratch.Path("other"));
  WorkingDirectory inside(board);
  ASSERT_TRUE(inside.Ok());
  std::string problem;
  auto built = DriveTable::Build(
      board, [&](const char* name) { return std::string_view(name) == "VOZUDO_DRIVE_D" ? other.c_str() : nullptr; },
      problem);
  ASSERT_TRUE(built) << problem;
  const DriveTable& drives = *built;
  FaultyHostFs host(PosixFs());
  NameResolver resolver(host, drives);

  NameResolver::Resolved target;
  ASSERT_EQ(resolver.Resolve(DosName{'C', {"FILES", "GAME.ZIP"}}.Path(), target), 0);
  EXPECT_EQ(target.host_path, "files/GAME.ZIP");  // a guess: the directory is not read yet
  ASSERT_EQ(resolver.Refresh(target), 0);
  EXPECT_EQ(target.state, NameResolver::Resolved::State::Listed);
  EXPECT_EQ(target.host_path, "files/game.zip");
  ASSERT_EQ(resolver.Resolve(DosName{'C', {}}.Path(), target), 0);
  EXPECT_EQ(target.host_path, ".");
  ASSERT_EQ(resolver.Resolve(DosName{'D', {"NEW.DAT"}}.Path(), target), 0);
  EXPECT_EQ(target.host_path, other + "/NEW.DAT");

  // And the files are found and made there, whatever the names look like.
  DosFileSystem files(host, drives);
  DosFile file;
  ASSERT_EQ(files.OpenRandom("C:\\FILES\\GAME.ZIP", file), 0);
  EXPECT_EQ(file.length, 1);
  files.Close(file);
  ASSERT_EQ(files.OpenRandom("\\NEW.DAT", file), 0);
  files.Close(file);
  EXPECT_TRUE(scratch.Exists("board/NEW.DAT"));
}

// A table built for a directory the process does not stand in gives the host whole paths: a
// file made on drive C: lands in the board, never where the process happens to be.
TEST(NameResolver, ATableBuiltForAnotherDirectoryNamesItsFilesWhole) {
  ScratchDirectory scratch;
  scratch.MakeDirectory("board");
  scratch.MakeDirectory("elsewhere");
  std::string board = CanonicalDirectory(scratch.Path("board"));
  WorkingDirectory inside(scratch.Path("elsewhere"));
  ASSERT_TRUE(inside.Ok());
  std::string problem;
  auto built = DriveTable::Build(board, [](const char*) -> const char* { return nullptr; }, problem);
  ASSERT_TRUE(built) << problem;
  EXPECT_EQ(built->WorkingDirectory(), "");
  FaultyHostFs host(PosixFs());
  NameResolver resolver(host, *built);
  NameResolver::Resolved target;
  ASSERT_EQ(resolver.Resolve(DosName{'C', {}}.Path(), target), 0);
  EXPECT_EQ(target.host_path, board);

  DosFileSystem files(host, *built);
  DosFile file;
  ASSERT_EQ(files.OpenRandom("DATA.DAT", file), 0);
  ASSERT_EQ(files.WriteAt(file, 2, "ab", 2), 0);
  files.Close(file);
  EXPECT_TRUE(scratch.Exists("board/DATA.DAT"));
  EXPECT_FALSE(scratch.Exists("elsewhere/DATA.DAT"));
}


// The one policy for where an entry lies: the guess only while the directory is unlisted, the
// listed name after it was not there or in a listed directory, an ambiguous one never.
TEST(LookForEntry, TriesTheGuessThenTheListedNameOnly) {
  enum class Listing : uint8_t { Holds, Lacks, Ambiguous, NotToBeHad };
  struct Case {
    const char* what;
    bool listed;
    bool guess_there;
    Listing listing;
    EntryLook look;
    std::vector<std::string> tries;
    bool found_listed;  // the listing was asked
  };
  const std::vector<Case> cases = {
      {"unlisted, the guess is there", false, true, Listing::Holds, EntryLook::Tried, {"README.TXT"}, false},
      {"unlisted, the listed name after a miss", false, false, Listing::Holds, EntryLook::Tried,
       {"README.TXT", "readme.txt"}, true},
      {"unlisted, not listed either", false, false, Listing::Lacks, EntryLook::NotListed, {"README.TXT"}, true},
      {"unlisted, ambiguous", false, false, Listing::Ambiguous, EntryLook::Ambiguous, {"README.TXT"}, true},
      {"unlisted, no listing", false, false, Listing::NotToBeHad, EntryLook::Unlisted, {"README.TXT"}, true},
      {"listed, no guess", true, true, Listing::Holds, EntryLook::Tried, {"readme.txt"}, true},
      {"listed, not listed", true, true, Listing::Lacks, EntryLook::NotListed, {}, true},
      {"listed, ambiguous", true, true, Listing::Ambiguous, EntryLook::Ambiguous, {}, true},
      {"listed, no listing", true, true, Listing::NotToBeHad, EntryLook::Unlisted, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> tries;
    bool found_listed = false;
    auto try_name = [&](std::string_view name, const FoundName* entry) {
      tries.emplace_back(name);
      // The guess comes without an entry, the listed name with its own.
      EXPECT_EQ(entry == nullptr, tries.size() == 1 && !c.listed);
      if (entry != nullptr) {
        EXPECT_EQ(entry->kind, HostDirEntry::Kind::Regular);
      }
      return entry == nullptr && !c.guess_there;
    };
    auto find_listed = [&](std::optional<FoundName>& found) {
      found_listed = true;
      if (c.listing == Listing::NotToBeHad) return false;
      if (c.listing != Listing::Lacks) {
        found = FoundName{"readme.txt", HostDirEntry::Kind::Regular, c.listing == Listing::Ambiguous};
      }
      return true;
    };
    EXPECT_EQ(LookForEntry(c.listed, "README.TXT", try_name, find_listed), c.look);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(found_listed, c.found_listed);
  }
}

}  // namespace
}  // namespace vozudo::platform
