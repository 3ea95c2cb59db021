// What an operator meets around the run itself: --help and --version, the values of
// VOZUDO_DRY_RUN, the line on standard error for cron at every end that must be noticed, drive
// mappings that are relative or name no directory, and names that cannot be files.
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "tests/e2e/board_fixture.h"

namespace vozudo::e2e {
namespace {

class OperatorBoard : public Board {
 protected:
  // A board in the board's root: one record that needs a correction, one in order.
  void MakeBoard() {
    WriteConfig("C:\\FILES.DAT");
    WriteFileOfSize("A/GREW.ZIP", 25);
    WriteFileOfSize("A/SAME.ZIP", 10);
    WriteDatabase({MakeRecord("C:\\A\\GREW.ZIP", "MISC", 20), MakeRecord("C:\\A\\SAME.ZIP", "MISC", 10)});
  }
  std::string Database() const { return MakeRecord("C:\\A\\GREW.ZIP", "MISC", 20) + MakeRecord("C:\\A\\SAME.ZIP", "MISC", 10); }
  // A start refused for `name`=`value`: exit status 1, nothing on standard output, the one line
  // that says what the setting takes on standard error, and the board as it was.
  void ExpectRefused(const std::string& name, const std::string& value, const std::string& takes,
                     const std::string& database) {
    SCOPED_TRACE(name + "=" + value);
    RunOptions options;
    options.env[name] = value;
    RunResult run = Run({"MISC"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "vozudo: " + name + "=" + value + " is not understood: " + takes + "\n");
    EXPECT_FALSE(Exists("VOZUDO.LOG"));
    EXPECT_EQ(Read("FILES.DAT"), database);
  }
};

TEST_F(OperatorBoard, HelpAndVersionReadAndChangeNothing) {
  const std::string help =
      "To use VOZUDO use the following syntax on the command line:\n"
      "\n"
      "           VOZUDO DirID\n"
      "\n"
      "Multiple Dir ID's may be checked by seperating the DIR ID to be\n"
      "scanned with a '/' character. For example: VOZUDO MISC/DOOR/UPLS\n"
      "\n"
      "vozudo --areas lists the database's DirIDs with their records and sizes\n"
      "VOZUDO_CODEPAGE: the board's DOS code page, 437 (unset), 850, 852, 858, 865 or 866\n"
      "VOZUDO_EMULATOR: dosemu2 or dosbox-x, whose host names the board has (unset: either's)\n"
      "The whole reference: man vozudo\n";
  const std::string version = "vozudo 1.0.0\nchecks a bulletin board's file database against the files on disk\n";
  for (const auto& [argument, text] : {std::pair{"--help", help}, std::pair{"--version", version}}) {
    SCOPED_TRACE(argument);
    RunResult run = Run({argument});  // no VOZUDO.CFG at all
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, text);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(fs::is_empty(Root()));
  }
  // Anything else on the command line is an IdList as it always was.
  MakeBoard();
  RunResult run = Run({"--help", "MISC"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("/--HELP MISC"), std::string::npos);
  EXPECT_TRUE(Exists("VOZUDO.LOG"));
}

TEST_F(OperatorBoard, DryRunValues) {
  struct Case {
    const char* value;
    bool dry;
  };
  const Case cases[] = {{"1", true},  {"yes", true},  {"TRUE", true},   {"On", true},  {"", false},
                        {"0", false}, {"no", false},  {"False", false}, {"OFF", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("VOZUDO_DRY_RUN=") + c.value);
    fs::remove_all(Root());
    fs::create_directories(Root());
    MakeBoard();
    RunOptions options;
    options.env["VOZUDO_DRY_RUN"] = c.value;
    RunResult run = Run({"MISC"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("Completed..."), std::string::npos);
    EXPECT_EQ(run.output.find("Dry run") != std::string::npos, c.dry);
    EXPECT_EQ(Exists("VOZUDO.LOG"), !c.dry);
    EXPECT_EQ(Read("FILES.DAT") == Database(), c.dry);
    EXPECT_EQ(run.errors, c.dry ? "vozudo: dry run: 2 records checked in MISC: 1 size to correct; nothing on disk was changed\n"
                                : "vozudo: 2 records checked in MISC: 1 size corrected\n");
  }
}

TEST_F(OperatorBoard, AnUnknownDryRunValueStopsBeforeAnything) {
  MakeBoard();
  for (const char* value : {"maybe", "1 ", "y", "dry"}) {
    SCOPED_TRACE(value);
    RunOptions options;
    options.env["VOZUDO_DRY_RUN"] = value;
    RunResult run = Run({"MISC"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(run.errors.rfind("vozudo: VOZUDO_DRY_RUN=", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find("yes"), std::string::npos) << run.errors;
    EXPECT_FALSE(Exists("VOZUDO.LOG"));
    EXPECT_TRUE(Read("FILES.DAT") == Database());
  }
}

// Refused as a bad VOZUDO_DRY_RUN is; the values it takes run as usual.
TEST_F(OperatorBoard, ReadAheadValues) {
  MakeBoard();
  for (const char* value : {"on", "OFF", "Auto", ""}) {
    SCOPED_TRACE(std::string("VOZUDO_READAHEAD=") + value);
    fs::remove(At("VOZUDO.LOG"));
    RunOptions options;
    options.env["VOZUDO_READAHEAD"] = value;
    options.env["VOZUDO_DRY_RUN"] = "1";  // the board stays as it is for the next value
    RunResult run = Run({"MISC"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("Completed..."), std::string::npos);
  }
  for (const char* value : {"1", "yes", "on ", "automatic"}) {
    ExpectRefused("VOZUDO_READAHEAD", value,
                  "on or off, or auto or empty for the default (on when the cache is cold)", Database());
  }
}

// What iconv makes of code page 437 bytes: the reference for a stream whose codes all lie above
// 127 or are plain ASCII (iconv keeps codes below 32 as they are, where the screen shows glyphs).
std::string IconvCp437ToUtf8(const std::string& bytes) {
  iconv_t convert = ::iconv_open("UTF-8", "CP437");
  if (convert == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv knows no CP437";
    return "";
  }
  std::string in = bytes, out(bytes.size() * 3, '\0');
  char* from = in.data();
  char* to = out.data();
  size_t from_left = in.size(), to_left = out.size();
  EXPECT_NE(::iconv(convert, &from, &from_left, &to, &to_left), static_cast<size_t>(-1));
  ::iconv_close(convert);
  out.resize(out.size() - to_left);
  return out;
}

// VOZUDO_CHARSET: UTF-8 for the stream, screen and report alike, or the code page 437 bytes;
// refused as a bad VOZUDO_DRY_RUN is.
TEST_F(OperatorBoard, CharsetValues) {
  MakeBoard();
  WriteFileOfSize("A/\x81" "BER.ZIP", 3);  // a name with a letter above ASCII
  WriteDatabase({MakeRecord("C:\\A\\GREW.ZIP", "MISC", 20), MakeRecord("C:\\A\\\x81" "BER.ZIP", "MISC", 3)});
  const std::string database = Read("FILES.DAT");
  RunOptions dry;
  dry.env["VOZUDO_DRY_RUN"] = "1";  // the board stays as it is from one value to the next
  RunResult reference = Run({"MISC"}, dry);
  ASSERT_EQ(reference.status, 0);
  ASSERT_NE(reference.output.find("\xCD\xCD\xCD"), std::string::npos);
  ASSERT_NE(reference.output.find("\x81" "BER.ZIP"), std::string::npos);
  const std::string utf8 = IconvCp437ToUtf8(reference.output);
  EXPECT_NE(utf8.find("\xC3\xBC" "BER.ZIP"), std::string::npos);  // the name's letter as the terminal shows it
  EXPECT_NE(utf8.find("\r\n"), std::string::npos) << "line ends stay CR LF";

  struct Case {
    const char* value;
    bool in_utf8;
  };
  const Case cases[] = {{"utf-8", true}, {"UTF-8", true}, {"Utf8", true}, {"cp437", false}, {"CP437", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("VOZUDO_CHARSET=") + c.value);
    RunOptions options = dry;
    options.env["VOZUDO_CHARSET"] = c.value;
    RunResult run = Run({"MISC"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, c.in_utf8 ? utf8 : reference.output);
    EXPECT_EQ(run.errors, reference.errors);
  }

  // The report of a failure is part of the stream.
  fs::rename(At("A"), At("B"));
  RunResult failed = Run({"MISC"});
  ASSERT_EQ(failed.status, 1);
  RunOptions failing_in_utf8;
  failing_in_utf8.env["VOZUDO_CHARSET"] = "utf-8";
  RunResult failed_in_utf8 = Run({"MISC"}, failing_in_utf8);
  EXPECT_EQ(failed_in_utf8.status, 1);
  EXPECT_EQ(failed_in_utf8.output, IconvCp437ToUtf8(failed.output));
  EXPECT_NE(failed_in_utf8.output.find(ReportPattern("Path not found")), std::string::npos);
  EXPECT_EQ(failed_in_utf8.errors, failed.errors);
  fs::rename(At("B"), At("A"));
  fs::remove(At("VOZUDO.LOG"));

  for (const char* value : {"latin1", "utf-16", "utf-8 ", "437", "ascii"}) {
    ExpectRefused("VOZUDO_CHARSET", value,
                  "utf-8 for the output to a file or a pipe in UTF-8; cp437 or empty for code page 437", database);
  }
}

// cron mails standard error: one line at each end that must be noticed, and after a completed
// real run only its news; standard output stays exactly the screen and the report.
TEST_F(OperatorBoard, OneLineOnStandardErrorAtEachEndThatMustBeNoticed) {
  MakeBoard();
  RunResult completed = Run({"MISC"});
  EXPECT_EQ(completed.status, 0);
  EXPECT_EQ(completed.errors, "vozudo: 2 records checked in MISC: 1 size corrected\n");

  RunOptions no_input;
  no_input.input = Input::DevNull;
  RunResult ended = Run({"MISC"}, no_input);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.errors, "vozudo: standard input ended at record 1 of 2: the rest was not checked\n");

  RunOptions key;
  key.input = Input::Bytes;
  key.input_bytes = "x";
  RunResult stopped = Run({"MISC"}, key);
  EXPECT_EQ(stopped.status, 0);
  EXPECT_EQ(stopped.errors, "vozudo: the walk was stopped by a key at record 1 of 2: the rest was not checked\n");

  fs::remove_all(At("A"));  // gone with its files: the probe of record 1 meets no directory
  RunResult failed = Run({"MISC"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.output.find(ReportPattern("Path not found") + "0001:0302"), std::string::npos);
  EXPECT_EQ(failed.errors, "vozudo: Path not found at record 1 of 2: C:\\\\A\\\\GREW.ZIP\n");

  fs::create_directories(At("A"));
  WriteConfig("C:\\FILES.DAX");
  RunResult created = Run({"MISC"});
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(created.errors, "vozudo: the file database C:\\\\FILES.DAX did not exist and was created empty\n");
  EXPECT_TRUE(Exists("FILES.DAX"));

  WriteConfig("C:\\FILES.DAY");
  RunOptions dry;
  dry.env["VOZUDO_DRY_RUN"] = "1";
  RunResult foreseen = Run({"MISC"}, dry);
  EXPECT_EQ(foreseen.status, 0);
  EXPECT_EQ(foreseen.errors,
            "vozudo: the file database C:\\\\FILES.DAY does not exist (a real run creates it empty)\n"
            "vozudo: dry run: nothing on disk was changed\n");
  EXPECT_FALSE(Exists("FILES.DAY"));
}

// A completed run tells its news in one line: the records checked in the areas asked for, and the
// log's lines by kind, each count with its noun in the singular or the plural. A dry run's line
// carries what a real run would log. A run with nothing to log says nothing (a dry run only that
// it was one).
TEST_F(OperatorBoard, ACompletedRunTellsItsNewsAndOnlyThen) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int64_t>> files;  // under A, with their lengths
    std::vector<std::string> records;
    const char* areas;
    std::string real;  // the real run's standard error
    std::string dry;   // the dry run's
    size_t log_entries;
  };
  const Case cases[] = {
      {"nothing to change", {{"SAME.ZIP", 10}}, {MakeRecord("C:\\A\\SAME.ZIP", "MISC", 10)}, "MISC", "",
       "vozudo: dry run: nothing on disk was changed\n", 0},
      {"corrections",
       {{"GREW.ZIP", 25}, {"SHRANK.ZIP", 5}, {"SAME.ZIP", 10}},
       {MakeRecord("C:\\A\\GREW.ZIP", "MISC", 20), MakeRecord("C:\\A\\SHRANK.ZIP", "MISC", 9),
        MakeRecord("C:\\A\\SAME.ZIP", "MISC", 10), MakeRecord("C:\\A\\ELSE.ZIP", "OTHR", 1)},
       "MISC", "vozudo: 3 records checked in MISC: 2 sizes corrected\n",
       "vozudo: dry run: 3 records checked in MISC: 2 sizes to correct; nothing on disk was changed\n", 2},
      {"missing files",
       {{"EMPTY.ZIP", 0}},
       {MakeRecord("C:\\A\\GONE.ZIP", "MISC", 7), MakeRecord("C:\\A\\EMPTY.ZIP", "UPLS", 7)},
       "misc/upls", "vozudo: 2 records checked in MISC/UPLS: 2 files missing\n",
       "vozudo: dry run: 2 records checked in MISC/UPLS: 2 files missing; nothing on disk was changed\n", 2},
      {"one of each",
       {{"GREW.ZIP", 25}, {"HUGE.ISO", int64_t{3} << 30}},
       {MakeRecord("C:\\A\\GREW.ZIP", "MISC", 20), MakeRecord("C:\\A\\HUGE.ISO", "MISC", 1000),
        MakeRecord("C:\\A\\GONE.ZIP", "MISC", 7)},
       "MISC", "vozudo: 3 records checked in MISC: 1 size corrected, 1 file too large to record, 1 file missing\n",
       "vozudo: dry run: 3 records checked in MISC: 1 size to correct, 1 file too large to record, 1 file missing; "
       "nothing on disk was changed\n",
       3},
      {"one record", {}, {MakeRecord("C:\\A\\GONE.ZIP", "MISC", 7)}, "MISC",
       "vozudo: 1 record checked in MISC: 1 file missing\n",
       "vozudo: dry run: 1 record checked in MISC: 1 file missing; nothing on disk was changed\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool dry : {true, false}) {  // the dry run first: the real one changes the board
      fs::remove_all(Root());
      fs::create_directories(At("A"));
      WriteConfig("C:\\FILES.DAT");
      for (const auto& [name, length] : c.files) {
        WriteText("A/" + name, "");
        ASSERT_EQ(::truncate(At("A/" + name).c_str(), length), 0);
      }
      WriteDatabase(c.records);
      RunOptions options;
      if (dry) options.env["VOZUDO_DRY_RUN"] = "1";
      RunResult run = Run({c.areas}, options);
      EXPECT_EQ(run.status, 0);
      EXPECT_NE(run.output.find("Completed..."), std::string::npos);
      EXPECT_EQ(run.errors, dry ? c.dry : c.real);
      if (!dry) {
        EXPECT_EQ(LogLines().size(), c.log_entries + 2);  // the counts are the log's lines
      }
    }
  }
}

TEST_F(OperatorBoard, AFailureNamesTheHostPathItResolvedTo) {
  MakeBoard();
  ASSERT_EQ(::chmod(At("FILES.DAT").c_str(), 0444), 0);  // read-only: opened for reading only
  RunResult run = Run({"MISC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(ReportPattern("Path/File access error") + "0001:0328"), std::string::npos);
  EXPECT_EQ(run.errors, "vozudo: Path/File access error at record 1 of 2: C:\\\\FILES.DAT (" +
                            fs::canonical(At("FILES.DAT")).string() + ")\n");
}

// The line names a path the name rules refuse as the record or the configuration holds it, and
// shows its control bytes escaped; the configuration's own failures name VOZUDO.CFG.
TEST_F(OperatorBoard, TheLineNamesTheFileAsItIsHeld) {
  const std::string config = fs::canonical(Root()).string() + "/VOZUDO.CFG";
  struct Case {
    const char* what;
    std::string record_path;  // empty: the configuration's line 2 is `database`
    std::string database;
    std::string errors;
  };
  const Case cases[] = {
      {"record with a second dot", "X.AB.C", "C:\\FILES.DAT", "vozudo: Bad file name at record 1 of 1: X.AB.C\n"},
      {"record with a control byte", "C:\\A\x01" "B\\\x1b[2J", "C:\\FILES.DAT",
       "vozudo: Bad file name at record 1 of 1: C:\\\\A\\x01B\\\\\\x1B[2J\n"},
      {"configuration with a second dot", "", "X.AB.C", "vozudo: Bad file name: X.AB.C\n"},
      {"configuration on a missing drive", "", "Q:FILES.DAT", "vozudo: Device unavailable: Q:FILES.DAT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConfig(c.database);
    WriteDatabase({MakeRecord(c.record_path, "MISC", 5)});
    RunResult run = Run({"MISC"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.errors);
  }

  WriteText("VOZUDO.CFG", "only one line\r\n");
  RunResult ended = Run({"MISC"});
  EXPECT_EQ(ended.status, 1);
  EXPECT_NE(ended.output.find(ReportPattern("Input past end of file")), std::string::npos) << ended.output;
  EXPECT_EQ(ended.errors, "vozudo: Input past end of file: C:\\\\VOZUDO.CFG (" + config + ")\n");
}

TEST_F(OperatorBoard, DriveMappings) {
  // A relative mapping is taken from the working directory.
  WriteText("board/VOZUDO.CFG", "x\r\nC:\\FILES.DAT\r\n");
  WriteFileOfSize("d/AREA/GREW.ZIP", 25);
  WriteDatabase({MakeRecord("D:\\AREA\\GREW.ZIP", "MISC", 20), MakeRecord("E:\\GONE.ZIP", "MISC", 5)},
                "board/FILES.DAT");
  RunOptions options;
  options.cwd = At("board");
  options.env["VOZUDO_DRIVE_D"] = "../d";
  options.env["VOZUDO_DRIVE_E"] = At("not-mounted").string();  // names no directory: the run still goes on
  RunResult run = Run({"MISC"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(ListLine("D:\\AREA\\GREW.ZIP", 20, "MISC", "File Size= 25")), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(ReportPattern("Path not found") + "0001:0302"), std::string::npos);
  EXPECT_TRUE(Read("board/FILES.DAT").substr(0, 338) == MakeRecord("D:\\AREA\\GREW.ZIP", "MISC", 25));
  EXPECT_FALSE(Exists("not-mounted"));
}

// A name that ends in a separator stands for a directory: never created, opened or deleted. It is
// looked up without regard to case, as any name is (F is never read before: its "sub" is found
// only in its listing).
TEST_F(OperatorBoard, ANameEndingInASeparatorIsNoFile) {
  WriteConfig("C:\\FILES.DAT");
  fs::create_directories(At("SUB"));
  fs::create_directories(At("F/sub"));
  struct Case {
    const char* path;
    const char* message;
  };
  const Case cases[] = {{"C:\\NODIR\\", "Path not found"}, {"C:\\SUB\\", "Path/File access error"},
                        {"C:\\SUB\\.", "Path/File access error"}, {"C:\\NODIR/", "Path not found"},
                        {"C:\\F\\SUB\\", "Path/File access error"}, {"C:\\F\\Sub/", "Path/File access error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    WriteDatabase({MakeRecord(c.path, "MISC", 5)});
    RunResult run = Run({"MISC"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(ReportPattern(c.message) + "0001:0302"), std::string::npos) << run.output;
    EXPECT_FALSE(Exists("NODIR"));
    EXPECT_TRUE(fs::is_directory(At("SUB")));
    EXPECT_TRUE(fs::is_directory(At("F/sub")));
    EXPECT_EQ(Read("VOZUDO.LOG").find("missing"), std::string::npos);
  }
}

// A "." or ".." at the end is shaped as anywhere else in the name: "X\." is the file X, and
// "X\.." the directory that holds X, refused as any directory is.
TEST_F(OperatorBoard, DotsAtTheEndOfANameFollowTheNameRules) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("A/GREW.ZIP", 25);
  WriteFileOfSize("A/EMPTY.ZIP", 0);
  WriteDatabase({MakeRecord("C:\\A\\GREW.ZIP\\.", "MISC", 20), MakeRecord("C:\\A\\EMPTY.ZIP\\.\\.", "MISC", 5)});
  RunResult run = Run({"MISC"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(ListLine("C:\\A\\GREW.ZIP\\.", 20, "MISC", "File Size= 25")), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(ListLine("C:\\A\\EMPTY.ZIP\\.\\.", 5, "MISC", "File Missing")), std::string::npos);
  EXPECT_TRUE(Read("FILES.DAT").substr(0, 338) == MakeRecord("C:\\A\\GREW.ZIP\\.", "MISC", 25));
  EXPECT_FALSE(Exists("A/EMPTY.ZIP"));
  EXPECT_TRUE(Exists("A/GREW.ZIP"));

  fs::remove(At("VOZUDO.LOG"));
  for (const char* path : {"C:\\A\\GREW.ZIP\\..", "C:\\A\\..", "C:\\A\\GREW.ZIP\\X\\..\\.."}) {
    SCOPED_TRACE(path);
    WriteDatabase({MakeRecord(path, "MISC", 5)});
    RunResult refused = Run({"MISC"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find(ReportPattern("Path/File access error") + "0001:0302"), std::string::npos)
        << refused.output;
    EXPECT_TRUE(fs::is_directory(At("A")));
    EXPECT_TRUE(Exists("A/GREW.ZIP"));
    EXPECT_EQ(Read("VOZUDO.LOG").find("missing"), std::string::npos);
  }
}

TEST_F(OperatorBoard, ADanglingConfigurationLinkIsNoFile) {
  ASSERT_EQ(::symlink("nowhere.cfg", At("VOZUDO.CFG").c_str()), 0);
  RunResult run = Run({});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(ReportPattern("File not found") + "0001:0021"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace vozudo::e2e
