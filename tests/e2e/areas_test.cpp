// vozudo --areas: the census of the database's DirIDs, read only, with every DirID shown so that
// no two look alike; its failures are one line on standard error.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "tests/e2e/board_fixture.h"

namespace vozudo::e2e {
namespace {

constexpr uid_t kNobody = 65534;

class AreasBoard : public Board {
 protected:
  // Every name under the board with its bytes: what a run that only reads leaves as it was.
  std::set<std::pair<std::string, std::string>> Contents() const {
    // Names are relative to the board and kept sorted, so two listings compare equal whatever
    // order the iterator gives. Modes and times are not compared.
    std::set<std::pair<std::string, std::string>> found;
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
      std::string relative = fs::relative(entry.path(), Root()).string();
      found.emplace(relative, entry.is_regular_file() ? Read(relative) : std::string("<dir>"));
    }
    return found;
  }
  // Both streams are matched whole, so a second line or part of a census on standard output fails
  // the test.
  void ExpectOneLine(const RunResult& run, const std::string& line) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "vozudo: " + line + "\n");
  }
};

TEST_F(AreasBoard, TheExampleBoardsThreeAreasInTheOrderOfTheirFirstRecord) {
  fs::copy(fs::path(VOZUDO_SOURCE_DIR) / "examples/board", Root(), fs::copy_options::recursive);
  // Taken once, ahead of both runs, so the second run is also held against the untouched copy.
  auto before = Contents();
  for (const char* dry : {"", "1"}) {
    SCOPED_TRACE(std::string("VOZUDO_DRY_RUN=") + dry);
    RunOptions options;
    options.input = Input::DevNull;
    options.env["VOZUDO_DRY_RUN"] = dry;
    RunResult run = Run({"--areas"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              "MISC 4 7844\n"
              "DOOR 2 3777\n"
              "UPLS 4 9164\n"
              "total 10 20785\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(Contents(), before);
  }
}

TEST_F(AreasBoard, OddDirIdsAreShownEscapedAndKeptApart) {
  WriteConfig("C:\\FILES.DAT");
  std::string nul_inside = MakeRecord("C:\\A\\N.ZIP", "A", 7);
  nul_inside[108] = 'B';  // behind the NUL that ends the DirID: not part of it
  nul_inside[109] = 'C';
  // DirIDs that could be confused get lines of their own: "MI" beside "MI" with two spaces, which
  // show as \x20, and MISC beside misc. A quote inside a DirID becomes \x22, so a bare "" can
  // stand for the empty one.
  std::vector<std::string> records = {
      MakeRecord("C:\\A\\1.ZIP", "MISC", 2000000000),
      MakeRecord("C:\\A\\2.ZIP", "", 5),
      MakeRecord("C:\\A\\3.ZIP", "MI  ", 1),
      MakeRecord("C:\\A\\4.ZIP", "MI", 2),
      MakeRecord("C:\\A\\5.ZIP", "MISC", 2000000000),
      MakeRecord("C:\\A\\6.ZIP", std::string("\x01Z\x7F", 3), 3),
      MakeRecord("C:\\A\\7.ZIP", "\xE9T\xFF", -4),
      MakeRecord("C:\\A\\8.ZIP", "a\"\\x", 9),
      MakeRecord("C:\\A\\9.ZIP", "A", 1),
      nul_inside,
      MakeRecord("C:\\A\\10.ZIP", "", 6),
      MakeRecord("C:\\A\\11.ZIP", "misc", 1),
  };
  WriteDatabase(records);
  // A piece of a record at the end is no record, as for the walk.
  WriteText("FILES.DAT", Read("FILES.DAT") + std::string(100, 'Q'));
  auto before = Contents();
  RunResult run = Run({"--areas"});
  EXPECT_EQ(run.status, 0);
  // The two MISC sizes add up to 4000000000, more than a signed 32-bit sum can hold. Later records
  // join the line of their DirID's first: 5 + 6 = 11 for the empty one, 1 + 7 = 8 for A. The -4
  // counts as negative, so the sizes other than MISC's come to 31.
  EXPECT_EQ(run.output,
            "MISC 2 4000000000\n"
            "\"\" 2 11\n"
            "MI\\x20\\x20 1 1\n"
            "MI 1 2\n"
            "\\x01Z\\x7F 1 3\n"
            "\\xE9T\\xFF 1 -4\n"
            "a\\x22\\\\x 1 9\n"
            "A 2 8\n"
            "misc 1 1\n"
            "total 12 4000000031\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(Contents(), before);
}

TEST_F(AreasBoard, AnEmptyDatabaseHasOnlyItsTotals) {
  WriteConfig("C:\\FILES.DAT");
  WriteDatabase({});
  // The database exists with zero bytes, which is a success, unlike the missing one in the next
  // test.
  RunResult run = Run({"--areas"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "total 0 0\n");
  EXPECT_EQ(run.errors, "");
}

TEST_F(AreasBoard, WhatCannotBeReadIsOneLineAndNothingIsCreated) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string line;  // with <root> for the board's directory
    uid_t run_as;
  };
  const std::vector<Case> cases = {
      {"no VOZUDO.CFG", [] {}, "File not found: C:\\\\VOZUDO.CFG (<root>/VOZUDO.CFG)", 0},
      {"no database", [this] { WriteConfig("C:\\FILES.DAT"); },
       "File not found: C:\\\\FILES.DAT (<root>/FILES.DAT)", 0},
      {"no directory for it", [this] { WriteConfig("C:\\GONE\\FILES.DAT"); },
       "Path not found: C:\\\\GONE\\\\FILES.DAT (<root>/GONE/FILES.DAT)", 0},
      {"a directory in its place",
       [this] {
         WriteConfig("C:\\FILES.DAT");
         fs::create_directory(At("FILES.DAT"));
       },
       "Path/File access error: C:\\\\FILES.DAT (<root>/FILES.DAT)", 0},
      {"not readable by the user",
       [this] {
         // Root reads a file whatever its mode, so this case runs as another user; mode 0200 has
         // no read bit at all.
         WriteConfig("C:\\FILES.DAT");
         WriteDatabase({MakeRecord("C:\\A.ZIP", "MISC", 1)});
         ::chmod(At("FILES.DAT").c_str(), 0200);
       },
       "Path/File access error: C:\\\\FILES.DAT (<root>/FILES.DAT)", kNobody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty board, so no file of an earlier one can change its outcome.
    fs::remove_all(Root());
    fs::create_directories(Root());
    c.make();
    // The other user must be able to enter the board whatever the umask is, so that the refusal
    // comes from the mode of FILES.DAT and not from the directory.
    if (c.run_as != 0) ::chmod(Root().c_str(), 0777);
    auto before = Contents();
    RunOptions options;
    options.run_as = c.run_as;
    RunResult run = Run({"--areas"}, options);
    std::string line = c.line;
    // 6 is the length of <root>. The expected line holds the resolved path, with any links on the
    // way to the board followed.
    line.replace(line.find("<root>"), 6, fs::canonical(Root()).string());
    ExpectOneLine(run, line);
    EXPECT_EQ(Contents(), before);
  }
}

// Beside other arguments it is an area list, as it always was.
TEST_F(AreasBoard, OnlyAsTheOneArgument) {
  WriteConfig("C:\\FILES.DAT");
  WriteDatabase({MakeRecord("C:\\A.ZIP", "MISC", 1)});
  RunResult run = Run({"--areas", "MISC"});
  EXPECT_EQ(run.status, 0);
  // The upper-cased command tail and the log mark an ordinary run; the census runs above leave the
  // board as it was.
  EXPECT_NE(run.output.find("/--AREAS MISC"), std::string::npos);
  EXPECT_TRUE(Exists("VOZUDO.LOG"));
}

}  // namespace
}  // namespace vozudo::e2e
