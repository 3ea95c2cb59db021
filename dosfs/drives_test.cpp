// Tests of the drive table: mapping drives from the environment, the current drive and its
// directory taken from the working directory, and drives that do not exist.
#include "dosfs/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "dosfs/dos_errors.h"
#include "dosfs/dos_name.h"
#include "tests/support/scratch_directory.h"

namespace vozudo::platform {
namespace {

using Environment = std::map<std::string, std::string>;

// Stands in for getenv: an absent variable gives nullptr, a present one the text held in the map.
// The pointers stay valid because the caller's map outlives the Build call.
std::optional<DriveTable> BuildFrom(const Environment& environment, const std::string& cwd, std::string& problem) {
  return DriveTable::Build(
      cwd,
      [&](const char* name) -> const char* {
        auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
      },
      problem);
}

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Files.Dir is in mixed case so that the tests can see current directories being upper-cased
    // while host roots keep their spelling.
    for (const char* dir : {"c", "c/work", "d", "d/board", "d/board/Files.Dir", "other"}) scratch_.MakeDirectory(dir);
  }
  ScratchDirectory scratch_;
};

// Runs Build on real directories and checks which drive becomes current, its directory, and that
// every other letter stands at its root.
TEST_F(DrivesTest, MapsDrivesAndPlacesTheWorkingDirectory) {
  struct Case {
    const char* what;
    Environment environment;  // values relative to the scratch directory
    std::string cwd;
    char current;
    std::vector<std::string> current_directory;
    char unmapped;  // a drive that must not exist
  };
  // Several cases map C: to "c" although the working directory is elsewhere. Left unmapped, C:
  // would become the working directory itself, the deepest root possible, and being an early
  // letter it would also win the tie with E:, F: or G:.
  const std::vector<Case> cases = {
      {"unmapped C: is the working directory", {}, "d/board", 'C', {}, 'D'},
      {"the deeper root wins", {{"VOZUDO_DRIVE_C", "."}, {"VOZUDO_DRIVE_D", "d"}}, "d/board/Files.Dir", 'D',
       {"BOARD", "FILES.DIR"}, 'E'},
      {"its root", {{"VOZUDO_DRIVE_C", "c"}, {"VOZUDO_DRIVE_D", "d"}}, "d", 'D', {}, 'A'},
      {"mapped C:", {{"VOZUDO_DRIVE_C", "c"}}, "c/work", 'C', {"WORK"}, 'D'},
      {"nested roots, only the outer one holds it", {{"VOZUDO_DRIVE_C", "."}, {"VOZUDO_DRIVE_E", "d/board"}}, "d",
       'C', {"D"}, 'D'},
      {"same root twice: the first letter", {{"VOZUDO_DRIVE_F", "d"}, {"VOZUDO_DRIVE_G", "d"}, {"VOZUDO_DRIVE_C", "c"}},
       "d/board", 'F', {"BOARD"}, 'H'},
      {"an empty variable maps nothing", {{"VOZUDO_DRIVE_C", "c"}, {"VOZUDO_DRIVE_D", ""}, {"VOZUDO_DRIVE_E", "d"}},
       "d", 'E', {}, 'D'},
  };
  for (const auto& c : cases) {
    Environment environment;  // "." is the scratch directory, "" an empty variable
    for (const auto& [name, value] : c.environment) {
      // An empty value must stay empty to reach Build as a set but blank variable; joined to the
      // scratch directory it would become a real mapping.
      environment[name] = value == "." ? scratch_.Root() : value.empty() ? "" : scratch_.Path(value);
    }
    std::string problem;
    auto drives = BuildFrom(environment, scratch_.Path(c.cwd), problem);
    ASSERT_TRUE(drives) << c.what << ": " << problem;
    EXPECT_EQ(drives->CurrentDrive(), c.current) << c.what;
    EXPECT_EQ(drives->CurrentDirectory(c.current), c.current_directory) << c.what;
    EXPECT_FALSE(drives->Exists(c.unmapped)) << c.what;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      // Letters without a drive are asked too: CurrentDirectory gives them an empty list, the same
      // as for a drive at its root.
      if (letter != c.current) {
        EXPECT_TRUE(drives->CurrentDirectory(letter).empty()) << c.what << " " << letter;
      }
    }
  }
}

TEST_F(DrivesTest, UnmappedCIsTheCanonicalWorkingDirectory) {
  std::string problem;
  // The working directory is given through a link, so the root matches d/board only if Build
  // resolves the link before mapping C:.
  ASSERT_EQ(::symlink(scratch_.Path("d/board").c_str(), scratch_.Path("link").c_str()), 0);
  auto drives = BuildFrom({}, scratch_.Path("link"), problem);
  ASSERT_TRUE(drives) << problem;
  EXPECT_TRUE(drives->Exists('C'));
  // Comparing with a plain scratch path holds only while the scratch directory's own path contains
  // no links.
  EXPECT_EQ(drives->HostRoot('C'), scratch_.Path("d/board"));
  EXPECT_EQ(drives->CurrentDrive(), 'C');
  EXPECT_TRUE(drives->CurrentDirectory('C').empty());
}

TEST_F(DrivesTest, MappedRootsAreCanonical) {
  ASSERT_EQ(::symlink(scratch_.Path("d").c_str(), scratch_.Path("dlink").c_str()), 0);
  std::string problem;
  // D: is given through a link and with a trailing '/', while cwd uses the real path. Roots are
  // compared as text, so "dlink" would not hold "d/board" unless it were resolved first.
  auto drives = BuildFrom({{"VOZUDO_DRIVE_C", scratch_.Path("c")}, {"VOZUDO_DRIVE_D", scratch_.Path("dlink/")}},
                          scratch_.Path("d/board"), problem);
  ASSERT_TRUE(drives) << problem;
  EXPECT_EQ(drives->HostRoot('D'), scratch_.Path("d"));
  EXPECT_EQ(drives->CurrentDrive(), 'D');
  EXPECT_EQ(drives->CurrentDirectory('D'), std::vector<std::string>{"BOARD"});
}

// C: is mapped on purpose: without that, Build would put C: on the working directory and there
// would be nothing to refuse.
TEST_F(DrivesTest, RefusesAWorkingDirectoryOnNoDrive) {
  std::string problem;
  EXPECT_FALSE(BuildFrom({{"VOZUDO_DRIVE_C", scratch_.Path("c")}}, scratch_.Path("other"), problem));
  EXPECT_NE(problem.find("lies on no drive"), std::string::npos) << problem;
}

// A medium that is not mounted must not stop a run that never reaches it: its drive exists, and
// a name on it is not found.
TEST_F(DrivesTest, AMappingThatNamesNoDirectoryStillMakesItsDrive) {
  // A plain file and a missing path take the same way through Build: CanonicalDirectory gives an
  // empty text for both, and the absolute path is then mapped as it stands.
  scratch_.Write("plain", "x");
  std::string problem;
  auto drives = BuildFrom({{"VOZUDO_DRIVE_D", scratch_.Path("missing")}, {"VOZUDO_DRIVE_E", scratch_.Path("plain")}},
                          scratch_.Path("d"), problem);
  ASSERT_TRUE(drives) << problem;
  EXPECT_TRUE(drives->Exists('D'));
  EXPECT_EQ(drives->HostRoot('D'), scratch_.Path("missing"));
  EXPECT_EQ(drives->HostRoot('E'), scratch_.Path("plain"));
  // C: is unmapped here and so stands for "d", the only root that holds the working directory.
  EXPECT_EQ(drives->CurrentDrive(), 'C');
}

TEST_F(DrivesTest, RelativeMappingsAreTakenFromTheWorkingDirectory) {
  std::string problem;
  // "gone/../x" names nothing on the host, so its root shows the dots being removed by text alone:
  // "gone" is pushed and popped again, and "x" lands below d/board.
  auto drives = BuildFrom({{"VOZUDO_DRIVE_D", "../.."}, {"VOZUDO_DRIVE_E", "./Files.Dir/"}, {"VOZUDO_DRIVE_F", "gone/../x"}},
                          scratch_.Path("d/board"), problem);
  ASSERT_TRUE(drives) << problem;
  EXPECT_EQ(drives->HostRoot('D'), scratch_.Root());
  EXPECT_EQ(drives->HostRoot('E'), scratch_.Path("d/board/Files.Dir"));
  EXPECT_EQ(drives->HostRoot('F'), scratch_.Path("d/board/x"));
  EXPECT_EQ(drives->CurrentDrive(), 'C');  // unmapped, C: is d/board itself, the deepest root
}

TEST(DriveTable, AbsolutePathsByTheirText) {
  EXPECT_EQ(AbsolutePath("/srv/bbs", "/home"), "/srv/bbs");
  EXPECT_EQ(AbsolutePath("bbs", "/srv"), "/srv/bbs");
  EXPECT_EQ(AbsolutePath("../..", "/srv/bbs/board"), "/srv");
  // Two parts and four "..": the two that find nothing left to remove are ignored, and the empty
  // result becomes "/".
  EXPECT_EQ(AbsolutePath("../../../..", "/srv/bbs"), "/");
  EXPECT_EQ(AbsolutePath("./a//b/.", "/"), "/a/b");
}

// Uses Map and PlaceWorkingDirectory directly, which work on text only, so none of these host
// paths has to exist.
TEST(DriveTable, PlacesTheWorkingDirectoryOnWholeComponents) {
  struct Case {
    std::string cwd;
    bool placed;
    char current;
    std::vector<std::string> directory;
  };
  DriveTable drives;
  drives.Map('C', "/srv/bbs");
  drives.Map('D', "/srv/bbs/files/");  // a trailing separator is not part of the root
  // "/" holds every absolute path, so the only cases refused below are the relative and the empty
  // one.
  drives.Map('Z', "/");
  EXPECT_EQ(drives.HostRoot('D'), "/srv/bbs/files");
  EXPECT_EQ(drives.HostRoot('Z'), "/");
  const std::vector<Case> cases = {
      {"/srv/bbs", true, 'C', {}},
      {"/srv/bbs/work/today", true, 'C', {"WORK", "TODAY"}},
      {"/srv/bbs/files", true, 'D', {}},
      {"/srv/bbs/files/misc", true, 'D', {"MISC"}},
      {"/srv/bbs/filesx", true, 'C', {"FILESX"}},  // not below D:'s root
      {"/srv/bbsx", true, 'Z', {"SRV", "BBSX"}},
      {"/", true, 'Z', {}},
      {"/srv/bbs/a-b/\xe9t\xc9/Mixed.Case", true, 'C', {"A-B", "\xe9T\xc9", "MIXED.CASE"}},
      {"relative/path", false, 'C', {}},
      {"", false, 'C', {}},
  };
  for (const auto& c : cases) {
    // Each case places its directory in a fresh copy, so no result can come from the case before
    // it.
    DriveTable table = drives;
    EXPECT_EQ(table.PlaceWorkingDirectory(c.cwd), c.placed) << c.cwd;
    // After a refusal the drive and directory are not compared; those fields of the case are only
    // fillers.
    if (!c.placed) continue;
    EXPECT_EQ(table.CurrentDrive(), c.current) << c.cwd;
    EXPECT_EQ(table.CurrentDirectory(c.current), c.directory) << c.cwd;
  }
}

TEST(DriveTable, OnlyMappedLettersExist) {
  DriveTable drives;
  drives.Map('C', "/srv");
  EXPECT_TRUE(drives.Exists('C'));
  // '@' and '[' are the characters just before 'A' and just after 'Z' in ASCII, so they catch a
  // range check that is off by one.
  for (char letter : {'A', 'B', 'D', 'Z', '@', '[', '1'}) EXPECT_FALSE(drives.Exists(letter)) << letter;
  // D is a valid letter without a mapping, so this reads its own empty entry in the table, not the
  // fallback for characters that are no letter.
  EXPECT_EQ(drives.HostRoot('D'), "");
}

TEST(DriveTable, NamesOnTheCurrentDriveUseItsDirectory) {
  DriveTable drives;
  drives.Map('C', "/srv/c");
  drives.Map('D', "/srv/d");
  // Makes D: current at BOARD and leaves C: at its root, so a name completed against the wrong
  // drive shows up in the text.
  ASSERT_TRUE(drives.PlaceWorkingDirectory("/srv/d/board"));
  struct Case {
    std::string name;
    int error;
    std::string text;
  };
  // "C:LOG" goes to the root of C:, as only the current drive has a directory below its root. On
  // the missing E: the error depends on the form: a relative name gives kDeviceUnavailable, an
  // absolute one kPathNotFound.
  const std::vector<Case> cases = {
      {"LOG", 0, "D:\\BOARD\\LOG"},
      {"C:LOG", 0, "C:\\LOG"},
      {"\\LOG", 0, "D:\\LOG"},
      {"E:LOG", dos_error::kDeviceUnavailable, ""},
      {"E:\\LOG", dos_error::kPathNotFound, ""},
  };
  for (const auto& c : cases) {
    DosName out;
    EXPECT_EQ(MakeAbsolute(c.name, drives, out), c.error) << c.name;
    // The text is compared only on success, since a failed MakeAbsolute does not fill out.
    if (c.error == 0) {
      EXPECT_EQ(out.Text(), c.text) << c.name;
    }
  }
}

}  // namespace
}  // namespace vozudo::platform
