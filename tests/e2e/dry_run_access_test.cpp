// A dry run by a user without root foresees what that user's real run meets: where the real run
// would create, write or delete and the user may not, the dry run ends with the same report at
// the same record, and still changes nothing.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/board_fixture.h"
#include "tests/support/tree_snapshot.h"

namespace vozudo::e2e {
namespace {

constexpr uid_t kNobody = 65534;  // a user that owns nothing here

// What a stream-mode run came to: its list lines (the record reached) and its report; the screen
// around them differs only by the dry run's notice.
std::vector<std::string> Outcome(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = output.find("\r\n"); end != std::string::npos; end = output.find("\r\n", start)) {
    std::string line = output.substr(start, end - start);
    if (line.find("C:\\") != std::string::npos || line.find(" in module VOZUDO10 at address ") != std::string::npos) {
      lines.push_back(line.substr(line.find_first_not_of("0123456789 ")));  // without the progress counter
    }
    start = end + 2;
  }
  return lines;
}

class DryRunAccess : public Board {
 protected:
  void SetUp() override {
    Board::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  }

  // Two boards alike, one for the dry run and one for the real run, every file and directory the
  // user's to read and write. `arrange` takes away one permission in each.
  void MakeBoards(const std::vector<std::string>& records, const std::function<void(const std::string&)>& arrange) {
    ASSERT_EQ(::chmod(Root().c_str(), 0755), 0);
    for (const std::string dir : {"dry", "real"}) {
      WriteText(dir + "/VOZUDO.CFG", "x\r\nC:\\FILES.DAT\r\n");
      WriteFileOfSize(dir + "/A/SAME.ZIP", 10);
      WriteFileOfSize(dir + "/A/GREW.ZIP", 25);
      WriteFileOfSize(dir + "/B/EMPTY.ZIP", 0);
      WriteFileOfSize(dir + "/C/KEEP", 1);
      WriteDatabase(records, dir + "/FILES.DAT");
      for (const auto& entry : fs::recursive_directory_iterator(At(dir))) {
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
      }
      ASSERT_EQ(::chmod(At(dir).c_str(), 0777), 0);
      arrange(dir);
    }
  }

  RunResult RunAsNobody(const std::string& dir, bool dry) {
    RunOptions options;
    options.cwd = At(dir);
    options.run_as = kNobody;
    if (dry) options.env["VOZUDO_DRY_RUN"] = "1";
    return Run({"MISC"}, options);
  }
};

TEST_F(DryRunAccess, ForeseesEachRefusalOfTheRealRun) {
  const std::vector<std::string> records = {MakeRecord("C:\\A\\SAME.ZIP", "MISC", 10),
                                            MakeRecord("C:\\A\\GREW.ZIP", "MISC", 20),
                                            MakeRecord("C:\\B\\EMPTY.ZIP", "MISC", 5),
                                            MakeRecord("C:\\C\\GONE.ZIP", "MISC", 5)};
  struct Case {
    const char* what;
    std::function<void(const std::string&)> arrange;
    const char* report;  // the report both runs end with
  };
  const Case cases[] = {
      {"a log the user may not write",
       [this](const std::string& dir) {
         WriteText(dir + "/VOZUDO.LOG", "old\r\n");
         ::chmod(At(dir + "/VOZUDO.LOG").c_str(), 0644);  // root's, not the user's
       },
       "Path/File access error in module VOZUDO10 at address 0001:0105"},
      {"a log the user may not create",
       [this](const std::string& dir) { ::chmod(At(dir).c_str(), 0755); },
       "Path/File access error in module VOZUDO10 at address 0001:0105"},
      {"an empty file in a directory where the user may not delete",
       [this](const std::string& dir) { ::chmod(At(dir + "/B").c_str(), 0755); },
       "Path/File access error in module VOZUDO10 at address 0001:033B"},
      {"an empty file of another user in a sticky directory the user may write",
       [this](const std::string& dir) { ::chmod(At(dir + "/B").c_str(), 01777); },
       "Path/File access error in module VOZUDO10 at address 0001:033B"},
      {"a missing file in a directory where the user may not create",
       [this](const std::string& dir) { ::chmod(At(dir + "/C").c_str(), 0755); },
       "Path/File access error in module VOZUDO10 at address 0001:0302"},
      {"a database the user may not write",
       [this](const std::string& dir) { ::chmod(At(dir + "/FILES.DAT").c_str(), 0644); },
       "Path/File access error in module VOZUDO10 at address 0001:0328"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(At("dry"));
    fs::remove_all(At("real"));
    MakeBoards(records, c.arrange);
    std::map<std::string, std::string> before = test_support::TreeSnapshot(At("dry"));

    RunResult dry = RunAsNobody("dry", true);
    RunResult real = RunAsNobody("real", false);
    EXPECT_EQ(real.status, 1) << real.output;
    EXPECT_NE(real.output.find(c.report), std::string::npos) << real.output;
    EXPECT_EQ(dry.status, real.status);
    EXPECT_EQ(Outcome(dry.output), Outcome(real.output));
    EXPECT_EQ(test_support::TreeSnapshot(At("dry")), before);
  }
}

}  // namespace
}  // namespace vozudo::e2e
