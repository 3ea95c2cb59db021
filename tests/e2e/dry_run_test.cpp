// A dry run shows what a run would do, on the same screen, and changes no byte on disk.
#include "tests/e2e/board_fixture.h"
#include "tests/support/tree_snapshot.h"

namespace vozudo::e2e {
namespace {

using test_support::TreeSnapshot;

// The list lines of a stream-mode run: the text after each progress counter up to its line end.
std::vector<std::string> ListLines(const std::string& output) {
  std::vector<std::string> lines;
  // The search resumes one character past the last hit, and `at + 1` drops the leading space. With
  // a hit at 10 and the line end at 50, the piece is the 39 characters from 11 to 49.
  for (size_t at = output.find(" C:\\"); at != std::string::npos; at = output.find(" C:\\", at + 1)) {
    lines.push_back(output.substr(at + 1, output.find("\r\n", at) - at - 1));
  }
  return lines;
}

class DryRunBoard : public Board {
 protected:
  // Gives MISC one record per outcome: SAME agrees, GREW is 20 against 25 bytes, EMPTY has no
  // bytes, GONE has no file, VARY is recorded as 0 against 7. OTHER belongs to DOOR, so five of
  // the six records are due in the list.
  void MakeBoard(const std::string& dir) {
    WriteText(dir + "/VOZUDO.CFG", "x\r\nC:\\FILES.DAT\r\n");
    WriteFileOfSize(dir + "/A/SAME.ZIP", 10);
    WriteFileOfSize(dir + "/A/grew.zip", 25);
    WriteFileOfSize(dir + "/A/EMPTY.ZIP", 0);
    WriteFileOfSize(dir + "/A/VARY.ZIP", 7);
    WriteText(dir + "/VOZUDO.LOG", "an old run\r\n\x1A");
    WriteDatabase({MakeRecord("C:\\A\\SAME.ZIP", "MISC", 10), MakeRecord("C:\\A\\GREW.ZIP", "MISC", 20),
                   MakeRecord("C:\\A\\EMPTY.ZIP", "MISC", 5), MakeRecord("C:\\A\\GONE.ZIP", "MISC", 5),
                   MakeRecord("C:\\A\\VARY.ZIP", "MISC", 0), MakeRecord("C:\\A\\OTHER.ZIP", "DOOR", 1)},
                  dir + "/FILES.DAT");
  }
};

TEST_F(DryRunBoard, ChangesNothingAndListsWhatARealRunWould) {
  MakeBoard("dry");
  MakeBoard("real");
  std::map<std::string, std::string> before = TreeSnapshot(At("dry"));

  RunOptions dry;
  dry.cwd = At("dry");
  dry.env = {{"VOZUDO_DRY_RUN", "1"}};
  RunResult dry_run = Run({"MISC"}, dry);
  RunOptions real;
  real.cwd = At("real");
  RunResult real_run = Run({"MISC"}, real);

  EXPECT_EQ(dry_run.status, 0);
  EXPECT_EQ(real_run.status, 0);
  EXPECT_TRUE(TreeSnapshot(At("dry")) == before) << "the dry run changed the board";
  EXPECT_NE(TreeSnapshot(At("real")), TreeSnapshot(At("dry")));  // the same board, really run, does change
  std::vector<std::string> lines = ListLines(dry_run.output);
  EXPECT_EQ(lines, ListLines(real_run.output));
  // Fatal, because the next lines index the list, which follows record order: entry 1 is GREW and
  // entry 3 is GONE.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[1].find("File Size= 25"), std::string::npos);
  EXPECT_NE(lines[3].find("File Missing"), std::string::npos);
  EXPECT_NE(dry_run.output.find("Completed..."), std::string::npos);
  EXPECT_NE(dry_run.output.find("Dry run"), std::string::npos);
  EXPECT_EQ(real_run.output.find("Dry run"), std::string::npos);
}

TEST_F(DryRunBoard, KeepsTheFailuresOfARealRun) {
  MakeBoard("dry");
  ::chmod(At("dry/FILES.DAT").c_str(), 0444);  // the first correction cannot be written
  // Taken after the chmod, so that the comparison covers only what the run does.
  std::map<std::string, std::string> before = TreeSnapshot(At("dry"));
  RunOptions dry;
  dry.cwd = At("dry");
  dry.env = {{"VOZUDO_DRY_RUN", "1"}};
  RunResult run = Run({"MISC"}, dry);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(ReportPattern("Path/File access error")), std::string::npos) << run.output;
  EXPECT_TRUE(TreeSnapshot(At("dry")) == before);
}

}  // namespace
}  // namespace vozudo::e2e
