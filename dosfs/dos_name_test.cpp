// Tests of making DOS names absolute: drive, current directory, dots, forbidden characters,
// 8.3 shaping, the length limit and drives that do not exist.
#include "dosfs/dos_name.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dosfs/dos_errors.h"

namespace vozudo::platform {
namespace {

// C: is current with BOARD\FILES as its directory; D: exists at its root; no other drive does.
DriveTable BoardDrives() {
  DriveTable drives;
  drives.Map('C', "/host/c");
  drives.Map('D', "/host/d");
  EXPECT_TRUE(drives.PlaceWorkingDirectory("/host/c/board/files"));
  return drives;
}

struct NameCase {
  std::string name;
  int error;
  std::string text;  // when error is 0
};

void ExpectCases(const std::vector<NameCase>& cases) {
  DriveTable drives = BoardDrives();
  for (const auto& c : cases) {
    DosName out;
    int error = MakeAbsolute(c.name, drives, out);
    EXPECT_EQ(error, c.error) << "name: " << c.name;
    if (error == 0 && c.error == 0) {
      EXPECT_EQ(out.Text(), c.text) << "name: " << c.name;
    }
  }
}

TEST(MakeAbsolute, CompletesDriveAndCurrentDirectory) {
  ExpectCases({
      {"GAME.ZIP", 0, "C:\\BOARD\\FILES\\GAME.ZIP"},
      {"game.zip", 0, "C:\\BOARD\\FILES\\GAME.ZIP"},
      {"\\GAME.ZIP", 0, "C:\\GAME.ZIP"},
      {"/GAME.ZIP", 0, "C:\\GAME.ZIP"},
      {"sub/deeper\\x.dat", 0, "C:\\BOARD\\FILES\\SUB\\DEEPER\\X.DAT"},
      {"C:X", 0, "C:\\BOARD\\FILES\\X"},
      {"c:x", 0, "C:\\BOARD\\FILES\\X"},
      {"C:", 0, "C:\\BOARD\\FILES"},
      {"C:\\", 0, "C:\\"},
      {"\\", 0, "C:\\"},
      {"D:X", 0, "D:\\X"},  // another drive's current directory is its root
      {"d:/dir/x", 0, "D:\\DIR\\X"},
  });
}

TEST(MakeAbsolute, DotsAndEmptyComponents) {
  ExpectCases({
      {".\\X", 0, "C:\\BOARD\\FILES\\X"},
      {"..\\X", 0, "C:\\BOARD\\X"},
      {"..\\..\\X", 0, "C:\\X"},
      {"..", 0, "C:\\BOARD"},
      {"..\\..\\..\\X", dos_error::kBadFileName, ""},
      {"\\..", dos_error::kBadFileName, ""},
      {"\\A\\..\\..\\X", dos_error::kBadFileName, ""},
      {"\\A\\.\\B\\..\\C", 0, "C:\\A\\C"},
      {"\\\\DIR\\\\\\X", 0, "C:\\DIR\\X"},
      {"DIR\\", 0, "C:\\BOARD\\FILES\\DIR"},
      {"\\DIR//", 0, "C:\\DIR"},
      {"...", dos_error::kBadFileName, ""},
      {"....", dos_error::kBadFileName, ""},
      {"\\A\\...\\B", dos_error::kBadFileName, ""},
      {".HIDDEN", dos_error::kBadFileName, ""},
      {"..X", dos_error::kBadFileName, ""},
      {"A.B.C", dos_error::kBadFileName, ""},
      {"X..", dos_error::kBadFileName, ""},
      {"DIR.X.Y\\FILE", dos_error::kBadFileName, ""},
      {"NAME.", 0, "C:\\BOARD\\FILES\\NAME"},
  });
}

// A "." or ".." at the end of a name is shaped as anywhere else: the name may still be a file's.
TEST(MakeAbsolute, DotsAtTheEnd) {
  ExpectCases({
      {"\\A\\X\\.", 0, "C:\\A\\X"},
      {"\\A\\X\\.\\.", 0, "C:\\A\\X"},
      {"\\A\\X/.", 0, "C:\\A\\X"},
      {"X\\.", 0, "C:\\BOARD\\FILES\\X"},
      {"\\A\\X\\..", 0, "C:\\A"},
      {"\\A\\X\\..\\.", 0, "C:\\A"},
      {"\\A\\X\\Y\\..\\..", 0, "C:\\A"},
      {"\\A\\..", 0, "C:\\"},
      {"X\\..", 0, "C:\\BOARD\\FILES"},
      {".", 0, "C:\\BOARD\\FILES"},
      {"C:.", 0, "C:\\BOARD\\FILES"},
      {"C:..", 0, "C:\\BOARD"},
      {"\\A\\..\\..", dos_error::kBadFileName, ""},
      {"\\A\\X\\...", dos_error::kBadFileName, ""},
  });
}

TEST(EndsInSeparator, OnlyATrailingSeparatorNamesNoFile) {
  struct Case {
    const char* name;
    bool ends;
  };
  const Case cases[] = {
      {"C:\\A\\X\\", true}, {"C:\\A\\X/", true},     {"\\", true},          {"C:\\A\\X\\.\\", true},
      {"C:\\A\\..\\", true}, {"C:\\A\\X", false},     {"C:\\A\\X\\.", false}, {"C:\\A\\X\\..", false},
      {".", false},          {"..", false},           {"C:", false},         {"C:.", false},
      {"NAME.", false},      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EndsInSeparator(c.name), c.ends) << c.name;
}

TEST(MakeAbsolute, ShapesComponentsToEightDotThree) {
  ExpectCases({
      {"\\LONGFILENAME", 0, "C:\\LONGFILE.NAME"},
      {"\\longfilenames", 0, "C:\\LONGFILE.NAME"},
      {"\\ABCDEFGHI", 0, "C:\\ABCDEFGH.I"},
      {"\\ABCDEFGH", 0, "C:\\ABCDEFGH"},
      {"\\GAME.ZIPX", 0, "C:\\GAME.ZIP"},
      {"\\GAME.ZIPXYZ", 0, "C:\\GAME.ZIP"},
      {"\\ABCDEFGH.TXT", 0, "C:\\ABCDEFGH.TXT"},
      {"\\LONGDIRECTORY\\FILE", 0, "C:\\LONGDIRE.CTOR\\FILE"},
      {"\\LONGFILENAME.TXT", dos_error::kBadFileName, ""},
      {"\\ABCDEFGHI.TXT", dos_error::kBadFileName, ""},
      {"\\LONGFILENAMEXYZ.TXT", dos_error::kBadFileName, ""},  // dropped characters still hold the dot
  });
}

TEST(MakeAbsolute, RefusesEveryForbiddenCharacter) {
  DriveTable drives = BoardDrives();
  std::string forbidden = "*?\"+,:;<=>[]|";
  for (int c = 1; c < 0x20; ++c) forbidden.push_back(static_cast<char>(c));
  for (char c : forbidden) {
    for (const std::string& name : {std::string("AB") + c + "C", std::string("\\DIR") + c + "\\FILE",
                                    std::string("C:\\X\\") + c}) {
      DosName out;
      EXPECT_EQ(MakeAbsolute(name, drives, out), dos_error::kBadFileName) << "byte " << static_cast<int>(c);
    }
  }
  DosName out;
  EXPECT_EQ(MakeAbsolute(std::string("A\0B", 3), drives, out), dos_error::kBadFileName);
}

TEST(MakeAbsolute, PassesOtherCharactersUnchanged) {
  ExpectCases({
      {"\\A B", 0, "C:\\A B"},
      {"\\!#$%&'()", 0, "C:\\!#$%&'()"},
      {"\\-@^_`{}~", 0, "C:\\-@^_`{}~"},
      {"\\\x7f", 0, "C:\\\x7f"},
      {"\\\x81\xe9z\xff", 0, "C:\\\x81\xe9Z\xff"},  // bytes from 80h pass, a-z is upper-cased
  });
}

TEST(MakeAbsolute, AllowsColonOnlyAfterADriveLetter) {
  ExpectCases({
      {"C::X", dos_error::kBadFileName, ""},
      {"1:X", dos_error::kBadFileName, ""},
      {"\xe9:X", dos_error::kBadFileName, ""},
      {":X", dos_error::kBadFileName, ""},
      {"X\\C:", dos_error::kBadFileName, ""},
      {"C:\\D:", dos_error::kBadFileName, ""},
  });
}

TEST(MakeAbsolute, DrivesThatDoNotExist) {
  ExpectCases({
      {"Q:X", dos_error::kDeviceUnavailable, ""},
      {"q:x", dos_error::kDeviceUnavailable, ""},
      {"Q:", dos_error::kDeviceUnavailable, ""},
      {"Q:..\\X", dos_error::kDeviceUnavailable, ""},
      {"Q:\\X", dos_error::kPathNotFound, ""},
      {"Q:/X", dos_error::kPathNotFound, ""},
      {"Q:\\", dos_error::kPathNotFound, ""},
      // the name rules come first
      {"Q:A*B", dos_error::kBadFileName, ""},
      {"Q:\\A*B", dos_error::kBadFileName, ""},
      {"Q:A.B.C", dos_error::kBadFileName, ""},
      {"Q:\\..\\X", dos_error::kBadFileName, ""},
      {"", dos_error::kBadFileNameOrNumber, ""},
  });
}

// "C:\" then `count` components of eight letters, then "\" and `last`.
std::string LongName(int count, const std::string& last) {
  std::string name = "C:";
  for (int i = 0; i < count; ++i) name += "\\ABCDEFGH";
  return name + "\\" + last;
}

TEST(MakeAbsolute, LimitsTheAbsoluteNameTo129Characters) {
  ASSERT_EQ(LongName(13, "ABCDEFG.T").size(), 129u);
  ExpectCases({
      {LongName(13, "ABCDEFG.T"), 0, LongName(13, "ABCDEFG.T")},
      {LongName(13, "ABCDEFGH.T"), dos_error::kBadFileName, ""},
      {LongName(13, "ABCDEFGHIJKL"), dos_error::kBadFileName, ""},  // 13 characters once shaped
      {LongName(12, "ABCDEFGH.TXT" + std::string(20, 'A')), 0, LongName(12, "ABCDEFGH.TXT")},  // shaped first
      // a long text that ".." brings back under the limit
      {LongName(13, "X\\..\\..\\ABCDEFG.T"), 0, LongName(12, "ABCDEFG.T")},
  });
  // The current directory counts: 15 characters of "C:\BOARD\FILES\" in front.
  std::string tail = "ABCDEFGH";
  for (int i = 1; i < 12; ++i) tail += "\\ABCDEFGH";
  ExpectCases({
      {tail, 0, "C:\\BOARD\\FILES\\" + tail},
      {tail + "\\ABCDEFG", dos_error::kBadFileName, ""},
      {"\\" + tail + "\\ABCDEFG", 0, "C:\\" + tail + "\\ABCDEFG"},
  });
}

// A name already in its absolute shape is taken as it stands; a lower-case drive letter sends the
// same name through the whole pass, which must come to the same: for names near that shape, with
// every kind of byte, components of every length around 8.3, and drives that do not exist.
TEST(MakeAbsolute, NamesAlreadyShapedComeOutAsTheWholePassMakesThem) {
  DriveTable drives = BoardDrives();
  std::mt19937 random(20260107);
  const std::string bytes = std::string("AZ09_-!~ ") + "aZz.\\\\/*:\x01\x7f\x80\xe9";
  for (int trial = 0; trial < 20000; ++trial) {
    std::string rest;
    for (size_t length = random() % 30; rest.size() < length;) {
      if (random() % 3 == 0) {
        rest.push_back(bytes[random() % bytes.size()]);
      } else {
        rest.push_back(static_cast<char>('A' + random() % 26));
      }
    }
    char drive = "CDQ"[random() % 3];
    std::string shaped = std::string{drive, ':', '\\'} + rest;
    std::string lowered = std::string{static_cast<char>(drive - 'A' + 'a'), ':', '\\'} + rest;
    DosPath fast, whole;
    int error = MakeAbsolute(shaped, drives, fast);
    ASSERT_EQ(error, MakeAbsolute(lowered, drives, whole)) << shaped;
    if (error == 0) {
      ASSERT_EQ(fast.Text(), whole.Text()) << shaped;
      ASSERT_EQ(fast.drive, whole.drive) << shaped;
    }
  }
  const char* exact[] = {"C:\\GAME.ZIP", "C:\\DIR.EXT\\FILE", "C:\\ABCDEFGH.TXT", "D:\\A\\B.C", "C:\\\xe9T\xe9.TXT"};
  for (const char* name : exact) {
    DosPath out;
    ASSERT_EQ(MakeAbsolute(name, drives, out), 0) << name;
    EXPECT_EQ(out.Text(), name);
    EXPECT_EQ(out.DirectoryText(), std::string_view(name).substr(0, std::string_view(name).rfind('\\')));
  }
}

// Every byte at every place of a long run of digits and letters, where the shaped name is read
// eight bytes at a time: the name comes out as the whole pass makes it, or is refused as it is.
TEST(MakeAbsolute, EveryByteInARunOfKeptBytesIsJudgedAsTheWholePassJudgesIt) {
  DriveTable drives = BoardDrives();
  const std::string runs[] = {"ABCDEFGH\\IJKLMNOP", "0123\\ABCDEFGH.XYZ", "DIR\\A1B2C3D4.E5F"};
  for (const std::string& run : runs) {
    for (size_t at = 0; at < run.size(); ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string rest = run;
        rest[at] = static_cast<char>(byte);
        DosPath fast, whole;
        int error = MakeAbsolute("C:\\" + rest, drives, fast);
        ASSERT_EQ(error, MakeAbsolute("c:\\" + rest, drives, whole)) << rest;
        if (error == 0) {
          ASSERT_EQ(fast.Text(), whole.Text()) << rest;
        }
      }
    }
  }
}

// One DosPath taken for name after name, as the walk takes it, keeps what it learnt of the last
// name's directory: whatever came before, each name comes out as it does in a DosPath of its own,
// for names in the same directory, above it, below it, beside it, in a drive that does not
// exist, with a directory part just short of the one before, and with faults anywhere.
TEST(MakeAbsolute, APathTakenForNameAfterNameMakesEachAsAFreshOneDoes) {
  DriveTable drives = BoardDrives();
  std::mt19937 random(20270103);
  const std::vector<std::string> directories = {
      "C:\\",        "C:\\FILES\\", "C:\\FILES\\AREA1\\", "C:\\FILES\\AREA12\\", "C:\\FILE\\",    "D:\\FILES\\",
      "Q:\\FILES\\", "c:\\FILES\\", "C:\\FILES",          "C:\\FILES\\\\",       "C:\\FI*ES\\", "C:\\ABCDEFGHI\\"};
  const std::vector<std::string> tails = {"GAME.ZIP",       "A",           "ABCDEFGH.TXT", "ABCDEFGHI", "GAME.ZIPX",
                                          "G*.ZIP",         "SUB\\GAME.ZIP", "..\\GAME.ZIP", "game.zip",  "GAME.",
                                          ".ZIP",           "\\",          ""};
  DosPath reused;
  for (int trial = 0; trial < 20000; ++trial) {
    std::string name = directories[random() % directories.size()] + tails[random() % tails.size()];
    if (random() % 4 == 0 && !name.empty()) name.pop_back();
    DosPath fresh;
    int error = MakeAbsolute(name, drives, fresh);
    ASSERT_EQ(MakeAbsolute(name, drives, reused), error) << name;
    if (error == 0) {
      ASSERT_EQ(reused.Text(), fresh.Text()) << name;
      ASSERT_EQ(reused.drive, fresh.drive) << name;
    }
  }
}

TEST(MakeAbsolute, KeepsComponentsSeparately) {
  DriveTable drives = BoardDrives();
  DosName out;
  ASSERT_EQ(MakeAbsolute("d:\\files\\game.zipx", drives, out), 0);
  EXPECT_EQ(out.drive, 'D');
  EXPECT_EQ(out.components, (std::vector<std::string>{"FILES", "GAME.ZIP"}));
  ASSERT_EQ(MakeAbsolute("C:\\", drives, out), 0);
  EXPECT_TRUE(out.components.empty());
}

}  // namespace
}  // namespace vozudo::platform
