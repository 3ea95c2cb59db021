// A board run under a DOS emulator: names with letters above ASCII stored as UTF-8 host names, and
// long host names listed under the emulators' aliases, are found and checked, never missed, and
// nothing is made beside them; in a dry run and with the read-ahead the same.
#include <regex>

#include "tests/e2e/board_fixture.h"
#include "tests/support/tree_snapshot.h"

namespace vozudo::e2e {
namespace {

using test_support::TreeSnapshot;

class EmulatorBoard : public Board {
 protected:
  // über.txt as DOSEMU2 stores DOS ÜBER.TXT, ÄRGER.TXT as DOSBox-X stores it (grown since it was
  // listed), and a long name that the database lists under DOSBox's alias and DOSEMU2's.
  void MakeBoard() {
    WriteConfig("C:\\FILES.DAT");
    WriteFileOfSize("FILES/über.txt", 100);
    WriteFileOfSize("FILES/ÄRGER.TXT", 60);
    WriteFileOfSize("FILES/longfilename.txt", 70);
    WriteFileOfSize("FILES/LongFileName.txt", 80);
    WriteDatabase({MakeRecord("C:\\FILES\\\x9A" "BER.TXT", "MISC", 100),
                   MakeRecord("C:\\FILES\\\x8E" "RGER.TXT", "MISC", 50),
                   MakeRecord("C:\\FILES\\LONGF~@_.TXT", "MISC", 80),
                   MakeRecord("C:\\FILES\\LONGF~A7.TXT", "MISC", 70)});
  }
  std::string DosboxAliasRecord() { return MakeRecord("C:\\FILES\\LONGFI~1.TXT", "MISC", 70); }
};

std::vector<std::string> ListLines(const std::string& output) {
  std::vector<std::string> lines;
  for (size_t at = output.find(" C:\\"); at != std::string::npos; at = output.find(" C:\\", at + 1)) {
    lines.push_back(output.substr(at + 1, output.find("\r\n", at) - at - 1));
  }
  return lines;
}

TEST_F(EmulatorBoard, TheirNamesAreFoundCheckedAndCorrected) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"a run", {}},
      {"a run with the read-ahead", {{"VOZUDO_READAHEAD", "on"}}},
      {"a run in code page 437 named", {{"VOZUDO_CODEPAGE", "cp437"}, {"VOZUDO_EMULATOR", "both"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(At("FILES"));
    fs::remove(At("VOZUDO.LOG"));
    MakeBoard();
    // DOSBox's alias of the first long name read: whichever the host lists first.
    std::string first_long;
    for (const auto& entry : fs::directory_iterator(At("FILES"))) {
      std::string name = entry.path().filename().string();
      if (first_long.empty() && (name == "longfilename.txt" || name == "LongFileName.txt")) first_long = name;
    }
    const std::string database_before = Read("FILES.DAT");
    WriteDatabase({database_before.substr(0, 4 * 338), DosboxAliasRecord()});
    RunOptions options;
    options.env = c.env;
    RunResult run = Run({"MISC"}, options);
    ASSERT_EQ(run.status, 0) << run.output << run.errors;

    std::string database = Read("FILES.DAT");
    ASSERT_EQ(database.size(), 5 * 338u);
    EXPECT_TRUE(database.substr(0, 338) == database_before.substr(0, 338));
    EXPECT_TRUE(database.substr(338, 338) == MakeRecord("C:\\FILES\\\x8E" "RGER.TXT", "MISC", 60));
    EXPECT_TRUE(database.substr(2 * 338, 2 * 338) == database_before.substr(2 * 338, 2 * 338));
    int32_t alias_length = first_long == "longfilename.txt" ? 70 : 80;
    std::string alias_record = MakeRecord("C:\\FILES\\LONGFI~1.TXT", "MISC", alias_length);
    EXPECT_TRUE(database.substr(4 * 338) == alias_record);

    // The files as they were, and nothing beside them.
    std::map<std::string, std::string> tree = TreeSnapshot(At("FILES"));
    std::vector<std::string> names;
    for (const auto& [name, what] : tree) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"LongFileName.txt", "longfilename.txt", "ÄRGER.TXT", "über.txt"}));

    // The log keeps the database's bytes, and holds only the corrections.
    std::vector<std::string> log = LogLines();
    std::vector<std::string> expected = {"  ** C:\\FILES\\\x8E" "RGER.TXT[MISC] size-Orig: 50  New: 60"};
    if (alias_length != 70) expected.push_back("  ** C:\\FILES\\LONGFI~1.TXT[MISC] size-Orig: 70  New: 80");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end() - 1), expected);
    EXPECT_EQ(ListLines(run.output).size(), 5u);
    EXPECT_NE(run.output.find(ListLine("C:\\FILES\\\x9A" "BER.TXT", 100, "MISC", "\xFB")), std::string::npos);
    EXPECT_NE(run.output.find(ListLine("C:\\FILES\\LONGF~A7.TXT", 70, "MISC", "\xFB")), std::string::npos);
    EXPECT_EQ(run.output.find("File Missing"), std::string::npos);
  }
}

TEST_F(EmulatorBoard, ADryRunListsWhatTheRunWouldAndChangesNothing) {
  MakeBoard();
  const std::map<std::string, std::string> before = TreeSnapshot(Root());
  for (const char* read_ahead : {"off", "on"}) {
    SCOPED_TRACE(read_ahead);
    RunOptions dry;
    dry.env = {{"VOZUDO_DRY_RUN", "1"}, {"VOZUDO_READAHEAD", read_ahead}};
    RunResult run = Run({"MISC"}, dry);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(TreeSnapshot(Root()) == before) << "the dry run changed the board";
    std::vector<std::string> lines = ListLines(run.output);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], ListLine("C:\\FILES\\\x9A" "BER.TXT", 100, "MISC", "\xFB"));
    EXPECT_EQ(lines[1], ListLine("C:\\FILES\\\x8E" "RGER.TXT", 50, "MISC", "File Size= 60"));
    EXPECT_EQ(lines[2], ListLine("C:\\FILES\\LONGF~@_.TXT", 80, "MISC", "\xFB"));
    EXPECT_EQ(lines[3], ListLine("C:\\FILES\\LONGF~A7.TXT", 70, "MISC", "\xFB"));
  }
}

// Two host files that only the emulators' forms tell apart: nothing is written or deleted for the
// record, and the run stops naming it and the first of them.
TEST_F(EmulatorBoard, TwoHostFilesForOneNameStopTheRunUntouched) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("FILES/über.txt", 0);
  WriteFileOfSize("FILES/ÜBER.TXT", 5);
  WriteDatabase({MakeRecord("C:\\FILES\\\x9A" "BER.TXT", "MISC", 9)});
  const std::map<std::string, std::string> before = TreeSnapshot(At("FILES"));
  const std::string database = Read("FILES.DAT");
  RunResult run = Run({"MISC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(ReportPattern("Path/File access error")), std::string::npos) << run.output;
  // Bytes outside printable ASCII escaped, as on every such line.
  EXPECT_EQ(run.errors, "vozudo: Path/File access error at record 1 of 1: C:\\\\FILES\\\\\\x9ABER.TXT (" +
                            Root().string() + "/FILES/\\xC3\\xBCber.txt)\n");
  EXPECT_TRUE(TreeSnapshot(At("FILES")) == before);
  EXPECT_TRUE(Read("FILES.DAT") == database);
  // Named as the emulator that runs the board, the run finds the one its programs see.
  RunOptions dosbox;
  dosbox.env = {{"VOZUDO_EMULATOR", "dosbox-x"}};
  RunResult found = Run({"MISC"}, dosbox);
  EXPECT_EQ(found.status, 0) << found.output << found.errors;
  EXPECT_TRUE(Read("FILES.DAT") == MakeRecord("C:\\FILES\\\x9A" "BER.TXT", "MISC", 5));
  EXPECT_TRUE(Exists("FILES/über.txt"));
}

// Cyrillic names in code page 866, as each emulator stores them.
TEST_F(EmulatorBoard, CodePage866) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("FILES/отчет.txt", 10);
  WriteFileOfSize("FILES/ПРИКАЗ.DOC", 20);
  WriteDatabase({MakeRecord("C:\\FILES\\\x8E\x92\x97\x85\x92.TXT", "MISC", 10),
                 MakeRecord("C:\\FILES\\\x8F\x90\x88\x8A\x80\x87.DOC", "MISC", 20)});
  RunOptions options;
  options.env = {{"VOZUDO_CODEPAGE", "866"}, {"VOZUDO_DRY_RUN", "1"}};
  RunResult run = Run({"MISC"}, options);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output.find("File Missing"), std::string::npos);
  // The stream in UTF-8: the board's names in its code page, the program's own characters as ever.
  options.env["VOZUDO_CHARSET"] = "utf-8";
  RunResult in_utf8 = Run({"MISC"}, options);
  EXPECT_EQ(in_utf8.status, 0) << in_utf8.errors;
  EXPECT_NE(in_utf8.output.find("C:\\FILES\\ОТЧЕТ.TXT"), std::string::npos) << in_utf8.output;
  EXPECT_NE(in_utf8.output.find("C:\\FILES\\ПРИКАЗ.DOC"), std::string::npos);
  EXPECT_NE(in_utf8.output.find("\u221A"), std::string::npos);  // the check mark
  EXPECT_NE(in_utf8.output.find("\u2550\u2550\u2550"), std::string::npos);  // the frame
  options.env.erase("VOZUDO_CHARSET");
  // In code page 437 the same bytes are other letters, and neither file is there.
  options.env.erase("VOZUDO_CODEPAGE");
  RunResult in_437 = Run({"MISC"}, options);
  EXPECT_EQ(in_437.status, 0) << in_437.errors;
  EXPECT_EQ(ListLines(in_437.output).size(), 2u);
  EXPECT_NE(in_437.output.find("File Missing"), std::string::npos);
}

TEST_F(EmulatorBoard, SettingsOutsideTheirValuesAreRefused) {
  MakeBoard();
  const std::map<std::string, std::string> before = TreeSnapshot(Root());
  struct Case {
    const char* name;
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"VOZUDO_CODEPAGE", "1252",
       "vozudo: VOZUDO_CODEPAGE=1252 is not understood: the board's DOS code page, 437, 850, 852, 858, 865 or 866; "
       "empty for 437\n"},
      {"VOZUDO_CODEPAGE", "cp 437",
       "vozudo: VOZUDO_CODEPAGE=cp 437 is not understood: the board's DOS code page, 437, 850, 852, 858, 865 or "
       "866; empty for 437\n"},
      {"VOZUDO_EMULATOR", "dosemu",
       "vozudo: VOZUDO_EMULATOR=dosemu is not understood: dosemu2 or dosbox-x for the emulator that runs the board; "
       "both or empty for either\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunOptions options;
    options.env = {{c.name, c.value}};
    RunResult run = Run({"MISC"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.expected);
    EXPECT_TRUE(TreeSnapshot(Root()) == before);
  }
}

}  // namespace
}  // namespace vozudo::e2e
