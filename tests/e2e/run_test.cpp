// End-to-end runs of the built program on temporary boards: configuration, usage, the walk, the
// entry check's cases, the records on disk, the log and the exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "screen/screen_layout.h"
#include "tests/e2e/board_fixture.h"

namespace vozudo::e2e {
namespace {

// Kept as std::string so that the row can be joined with + in FrameAndHeader. The char is a raw
// byte above 0x7F, so screen comparisons here are on bytes and not on UTF-8 text.
const std::string kRule(80, '\xCD');
const std::string kBlankRow(80, ' ');
// The run of spaces after Status is part of the expected stream, because SmallRunStreamBytes
// compares the whole output with ==. Trimming it breaks that test.
const std::string kColumnHeader =
    "Filename/Path                             Size   DIRID  Status             ";

// Builds the part of standard output that comes before the record count. id_list is passed in the
// form the program prints, upper-cased with a leading slash: the argument "misc" shows as "/MISC".
std::string FrameAndHeader(const std::string& id_list) {
  std::string out;
  for (int i = 0; i < 10; ++i) out += kBlankRow + "\r\n";
  for (int i = 0; i < 3; ++i) out += kRule + "\r\n";
  // No line end follows this text, so in the stream the title comes directly after "abort" on the
  // same line.
  out += "Press any key to abort";
  out += "VORN File Verify v1.0\r\n";
  out += std::string(screen::kByline) + "\r\n";
  out += kBlankRow + "\r\nScanning File ID's:\r\n" + kBlankRow + "\r\n" + id_list + "\r\n" + kColumnHeader + "\r\n";
  return out;
}

// Compared as a whole, so spelling, spacing and the closing blank line must all match the
// program's text byte for byte.
const std::string kUsage =
    "To use VOZUDO use the following syntax on the command line:\r\n"
    "\r\n"
    "           VOZUDO DirID\r\n"
    "\r\n"
    "Multiple Dir ID's may be checked by seperating the DIR ID to be\r\n"
    "scanned with a '/' character. For example: VOZUDO MISC/DOOR/UPLS\r\n"
    "\r\n";

TEST_F(Board, UsageNeedsTheConfigurationAndTouchesNothingElse) {
  WriteConfig("C:\\FILES.DAT");
  // Arguments made up of spaces count as no arguments: an empty list, one blank argument and two
  // blank arguments all lead to the usage text with status 0.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"   "}, {" ", " "}}) {
    RunResult run = Run(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kUsage);
  }
  // The configuration names FILES.DAT, yet a usage run must create neither the log nor the
  // database. A normal run does create a missing database, as
  // MissingDatabaseIsCreatedEmptyAndCountsZero shows.
  EXPECT_FALSE(Exists("VOZUDO.LOG"));
  EXPECT_FALSE(Exists("FILES.DAT"));
}

TEST_F(Board, MissingConfigurationIsReportedEvenForUsage) {
  RunResult run = Run({});
  EXPECT_EQ(run.status, 1);
  // regex_match has to cover the entire output, so nothing may be printed before or after the
  // report. The address is left as a pattern of two groups of four hex digits.
  EXPECT_TRUE(std::regex_match(run.output, std::regex("\r\nFile not found in module VOZUDO10 at address "
                                                      "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << run.output;
}

// Two lines must be readable from the configuration, and the second one names the database. The
// runs have no arguments, so a configuration that is accepted shows itself by the usage text.
TEST_F(Board, ConfigurationLineRules) {
  struct Case {
    std::string bytes;
    std::string expected;  // "" when the run gets through to the usage text
  };
  // In "first\nsecond\n" everything counts as one line, so reading the second line hits the end of
  // the data. The literal "\x1A" "first" is split because a hex escape takes as many hex digits as
  // follow, and the f of "first" is one; the g of "garbage" is not.
  const Case cases[] = {
      {"", "Input past end of file"},
      {"only one line\r\n", "Input past end of file"},
      {"first\nsecond\n", "Input past end of file"},  // LF alone ends no line
      {"first\r\nC:\\FILES.DAT", ""},                  // no line end after line 2
      {"first\r\nC:\\FILES.DAT\r\n\x1Agarbage", ""},
      {"\x1A" "first\r\nsecond\r\n", "Input past end of file"},  // Ctrl-Z ends the data at once
  };
  for (const Case& c : cases) {
    WriteText("VOZUDO.CFG", c.bytes);
    RunResult run = Run({});
    if (c.expected.empty()) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.output, kUsage);
    } else {
      EXPECT_EQ(run.status, 1);
      // Position 0 means that the report is the first thing printed; finding it further on would
      // mean that some screen text had already gone out.
      EXPECT_EQ(run.output.find(ReportPattern(c.expected)), 0u) << run.output;
    }
  }
}

TEST_F(Board, ConfigurationThatIsADirectoryIsAnAccessError) {
  fs::create_directories(At("VOZUDO.CFG"));
  RunResult run = Run({"MISC"});
  EXPECT_EQ(run.status, 1);
  // Something does exist under the name, so the message differs from the "File not found" given
  // when the configuration is absent.
  EXPECT_EQ(run.output.find(ReportPattern("Path/File access error")), 0u) << run.output;
}

// Pins the complete stream of a run with one match, one record outside the selection and one size
// difference. The first and third records name the same file, with 1000 and 999 bytes recorded
// against 1000 on disk.
TEST_F(Board, SmallRunStreamBytes) {
  WriteConfig("c:\\files.dat");
  WriteFileOfSize("FILES/GAME.ZIP", 1000);
  WriteDatabase({MakeRecord("C:\\FILES\\GAME.ZIP", "MISC", 1000), MakeRecord("C:\\FILES\\X.ZIP", "DOOR", 5),
                 MakeRecord("C:\\FILES\\GAME.ZIP", "MISC", 999)});
  RunResult run = Run({"misc"});
  EXPECT_EQ(run.status, 0);
  std::string expected = FrameAndHeader("/MISC");
  expected += "Total Records:      3\r\n";
  expected += " 1 " + ListLine("C:\\FILES\\GAME.ZIP", 1000, "MISC", "\xFB") + "\r\n";
  // The number of a skipped record is still printed. Record 2 belongs to DOOR, so " 2 " stands
  // alone and " 3 " with its list line follows on the same line.
  expected += " 2  3 " + ListLine("C:\\FILES\\GAME.ZIP", 999, "MISC", "File Size= 1000") + "\r\n";
  expected += "Completed...\r\n";
  EXPECT_EQ(run.output, expected);
}

// Every row of the entry check: what stays on disk, what the log says, what the screen lists.
TEST_F(Board, EntryCheckCases) {
  struct Case {
    std::string name;
    int32_t recorded;
    long length;  // -1: no file at the path
    bool deleted;
    int32_t rewritten_to;  // 0: record unchanged
    std::string status;
    std::string log;  // "" for no line
  };
  // A recorded size of 0 accepts a file of any length, and -1 against 5000 bytes is not reported
  // as a difference either. A file of length 0 is deleted and logged as missing whatever was
  // recorded; for VARY0.ZIP the screen still says "Variable File Size". Records of missing files
  // stay in the database as they were.
  const std::vector<Case> cases = {
      {"SAME.ZIP", 100, 100, false, 0, "\xFB", ""},
      {"GREW.ZIP", 1000, 2000, false, 2000, "File Size= 2000",
       "  ** C:\\A\\GREW.ZIP[MISC] size-Orig: 1000  New: 2000"},
      {"EMPTY.ZIP", 300, 0, true, 0, "File Missing", "  ** C:\\A\\EMPTY.ZIP of MISC is missing"},
      {"GONE.ZIP", 300, -1, true, 0, "File Missing", "  ** C:\\A\\GONE.ZIP of MISC is missing"},
      {"VARY.ZIP", 0, 5000, false, 0, "Variable File Size", ""},
      {"VARY0.ZIP", 0, 0, true, 0, "Variable File Size", "  ** C:\\A\\VARY0.ZIP of MISC is missing"},
      {"NEG.ZIP", -1, 5000, false, 0, "\xFB", ""},
      {"NEG0.ZIP", -1, -1, true, 0, "File Missing", "  ** C:\\A\\NEG0.ZIP of MISC is missing"},
  };
  WriteConfig("C:\\FILES.DAT");
  std::vector<std::string> records;
  for (const Case& c : cases) {
    records.push_back(MakeRecord("C:\\A\\" + c.name, "MISC", c.recorded));
    if (c.length >= 0) WriteFileOfSize("A/" + c.name, static_cast<size_t>(c.length));
  }
  WriteDatabase(records);
  RunResult run = Run({"MISC"});
  ASSERT_EQ(run.status, 0) << run.output;

  std::string database = Read("FILES.DAT");
  // The database must keep its length of 338 bytes per record: the run changes records in place
  // and neither drops nor adds one. The substr calls below depend on this.
  ASSERT_EQ(database.size(), records.size() * 338);
  std::vector<std::string> expected_log;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Exists("A/" + c.name), !c.deleted);
    // For GREW.ZIP the expected record is built afresh with 2000 instead of 1000, which also
    // proves that the other bytes of the record survive the rewrite.
    std::string expected_record =
        c.rewritten_to ? MakeRecord("C:\\A\\" + c.name, "MISC", c.rewritten_to) : records[i];
    EXPECT_TRUE(database.substr(i * 338, 338) == expected_record);
    // The list line carries the size from before the correction: GREW.ZIP is listed with 1000, and
    // the new length appears in the status text alone.
    EXPECT_NE(run.output.find(ListLine("C:\\A\\" + c.name, c.recorded, "MISC", c.status)), std::string::npos);
    if (!c.log.empty()) expected_log.push_back(c.log);
  }
  std::vector<std::string> log = LogLines();
  // The two extra lines are the header and the trailer. Five cases log something, so seven lines
  // are expected. This is an ASSERT because front(), back() and the iterator range below need both
  // lines to be there.
  ASSERT_EQ(log.size(), expected_log.size() + 2);
  EXPECT_TRUE(std::regex_match(log.front(), std::regex("VORN File Verify Log - "
                                                       "(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])-20[0-9]{2} "
                                                       "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
      << log.front();
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end() - 1), expected_log);
  EXPECT_EQ(log.back(), "--- End of log ---");
}

// The record's ID is looked up inside the upper-cased argument, not compared for equality. "MIS",
// "MI" and "M" are found within "MISC", and an empty ID is found in any text. The record's own ID
// is not upper-cased, so "misc" is not selected.
TEST_F(Board, SelectionIsAPlainSearchOfTheIdList) {
  WriteConfig("C:\\FILES.DAT");
  const std::vector<std::pair<std::string, bool>> dir_ids = {
      {"MISC", true}, {"MIS", true}, {"MI", true}, {"M", true}, {"", true}, {"DOOR", false}, {"misc", false}};
  std::vector<std::string> records;
  for (size_t i = 0; i < dir_ids.size(); ++i) {
    // The index in the name makes every list line different, so a hit for "MISC" cannot pass for a
    // hit on another record.
    std::string name = "F" + std::to_string(i) + ".ZIP";
    WriteFileOfSize(name, 10);
    records.push_back(MakeRecord("C:\\" + name, dir_ids[i].first, 10));
  }
  WriteDatabase(records);
  RunResult run = Run({"/Misc"});
  ASSERT_EQ(run.status, 0);
  for (size_t i = 0; i < dir_ids.size(); ++i) {
    std::string line = ListLine("C:\\F" + std::to_string(i) + ".ZIP", 10, dir_ids[i].first, "\xFB");
    EXPECT_EQ(run.output.find(line) != std::string::npos, dir_ids[i].second) << dir_ids[i].first;
  }
}

TEST_F(Board, TrailingBytesOfTheDatabaseStayUntouched) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("A.ZIP", 20);
  std::string record = MakeRecord("C:\\A.ZIP", "MISC", 10);
  // 337 bytes are one short of a record, so the file of 675 bytes holds one whole record. The
  // wrong size in that record forces a write, which must leave the tail alone.
  WriteText("FILES.DAT", record + std::string(337, '\x55'));
  RunResult run = Run({"MISC"});
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("Total Records:      1"), std::string::npos);
  EXPECT_TRUE(Read("FILES.DAT") == MakeRecord("C:\\A.ZIP", "MISC", 20) + std::string(337, '\x55'));
}

TEST_F(Board, MissingDatabaseIsCreatedEmptyAndCountsZero) {
  WriteConfig("C:\\NEW.DAT");
  RunResult run = Run({"MISC"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Exists("NEW.DAT"));
  EXPECT_EQ(fs::file_size(At("NEW.DAT")), 0u);
  // The count is followed directly by "Completed...", so no record line is printed for the new,
  // empty database.
  EXPECT_NE(run.output.find("Total Records:      0\r\nCompleted...\r\n"), std::string::npos);
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(Board, DatabaseOpenFailures) {
  struct Case {
    std::string path;
    std::string message;
  };
  // "Q:FILES.DAT" and "Q:\\FILES.DAT" fail differently: the drive without a backslash is reported
  // as a device, the rooted form as a missing path. "LONGFILENAME" has twelve characters in front
  // of the dot and is refused, as are a wildcard and a step above the root.
  const Case cases[] = {
      {"", "Bad file name or number"},
      {"C:\\NODIR\\FILES.DAT", "Path not found"},
      {"C:\\FILES*.DAT", "Bad file name"},
      {"C:\\LONGFILENAME.DAT", "Bad file name"},
      {"Q:FILES.DAT", "Device unavailable"},
      {"Q:\\FILES.DAT", "Path not found"},
      {"C:\\..\\FILES.DAT", "Bad file name"},
      {"C:\\SUB", "Path/File access error"},  // a directory
  };
  fs::create_directories(At("SUB"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    WriteConfig(c.path);
    // The log is appended to from run to run, so it is removed here to make the line count below
    // apply to this case alone. fs::remove accepts a file that does not exist, as in the first
    // round.
    fs::remove(At("VOZUDO.LOG"));
    RunResult run = Run({"MISC"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(ReportPattern(c.message)), std::string::npos) << run.output;
    std::vector<std::string> log = LogLines();
    EXPECT_EQ(log.size(), 1u);  // the header, no trailer
  }
}

// A database that cannot be written can still be read: OK.ZIP agrees with its record and is
// listed, and the failure comes when BIG.ZIP needs 10 changed to 20. File mode bits do not bind
// root, so the test presumes an ordinary user.
TEST_F(Board, ReadOnlyDatabaseFailsAtTheFirstCorrection) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("OK.ZIP", 10);
  WriteFileOfSize("BIG.ZIP", 20);
  std::vector<std::string> records = {MakeRecord("C:\\OK.ZIP", "MISC", 10), MakeRecord("C:\\BIG.ZIP", "MISC", 10)};
  WriteDatabase(records);
  ::chmod(At("FILES.DAT").c_str(), 0444);
  RunResult run = Run({"MISC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(ListLine("C:\\OK.ZIP", 10, "MISC", "\xFB")), std::string::npos);
  EXPECT_NE(run.output.find(ReportPattern("Path/File access error")), std::string::npos) << run.output;
  EXPECT_TRUE(Read("FILES.DAT") == records[0] + records[1]);
  // The correction never reached the database, so the log does not claim it.
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(Board, FatalErrorMidWalkKeepsWhatWasDone) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("GREW.ZIP", 50);
  // A missing file is an ordinary finding, but a missing directory ends the run. The fourth record
  // has a wrong size as well, 11 against 50, so it would be changed if the walk went on past the
  // third.
  std::vector<std::string> records = {MakeRecord("C:\\GREW.ZIP", "MISC", 10),
                                      MakeRecord("C:\\GONE.ZIP", "MISC", 10),
                                      MakeRecord("C:\\NODIR\\X.ZIP", "MISC", 10),
                                      MakeRecord("C:\\GREW.ZIP", "MISC", 11)};
  WriteDatabase(records);
  RunResult run = Run({"MISC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(ReportPattern("Path not found")), std::string::npos);
  std::string database = Read("FILES.DAT");
  EXPECT_TRUE(database.substr(0, 338) == MakeRecord("C:\\GREW.ZIP", "MISC", 50));
  EXPECT_TRUE(database.substr(338) == records[1] + records[2] + records[3]);
  std::vector<std::string> log = LogLines();
  // The header and two findings, with no trailer, because the run ended in an error. Findings made
  // before the error stay in the log.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "  ** C:\\GREW.ZIP[MISC] size-Orig: 10  New: 50");
  EXPECT_EQ(log[2], "  ** C:\\GONE.ZIP of MISC is missing");
}

TEST_F(Board, ListedPathsThatAreNotFiles) {
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"", "Bad file name or number"},
      {"C:\\A?.ZIP", "Bad file name"},
      {"C:\\A.B.C", "Bad file name"},
      {"C:\\DIR", "Path/File access error"},
      {"C:\\FIFO", "Path/File access error"},
      {"Q:X.ZIP", "Device unavailable"},
      {"C:\\VOZUDO.LOG", "File already open"},  // the new log is still empty on disk
  };
  fs::create_directories(At("DIR"));
  // Opening a FIFO for reading can block until a writer appears, so this case also checks that the
  // run reports an error instead of hanging.
  ASSERT_EQ(::mkfifo(At("FIFO").c_str(), 0644), 0);
  WriteConfig("C:\\FILES.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Without this, the log from the previous case would have content when the last case lists
    // VOZUDO.LOG itself, and that case counts on a log that is empty on disk.
    fs::remove(At("VOZUDO.LOG"));
    WriteDatabase({MakeRecord(c.path, "MISC", 10)});
    RunResult run = Run({"MISC"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(ReportPattern(c.message)), std::string::npos) << run.output;
  }
  // Entries that are not regular files must survive, although the walk deletes files of length 0.
  EXPECT_TRUE(fs::is_directory(At("DIR")));
  EXPECT_TRUE(fs::is_fifo(At("FIFO")));
}

// On POSIX systems deleting a file depends on the permissions of its directory, not on the mode of
// the file. The host alone would let RO0.ZIP go, so the refusal has to come from the run's own
// handling.
TEST_F(Board, ReadOnlyListedFileIsMeasuredButNotDeleted) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("RO.ZIP", 30);
  WriteFileOfSize("RO0.ZIP", 0);
  ::chmod(At("RO.ZIP").c_str(), 0444);
  ::chmod(At("RO0.ZIP").c_str(), 0444);
  WriteDatabase({MakeRecord("C:\\RO.ZIP", "MISC", 30), MakeRecord("C:\\RO0.ZIP", "MISC", 30)});
  RunResult run = Run({"MISC"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(ListLine("C:\\RO.ZIP", 30, "MISC", "\xFB")), std::string::npos);
  EXPECT_NE(run.output.find(ReportPattern("Path/File access error")), std::string::npos);
  EXPECT_TRUE(Exists("RO0.ZIP"));
  EXPECT_EQ(LogLines().size(), 1u);  // the deletion failed, so no missing line
}

// The host names are lower or mixed case and the records are not. The second record also uses
// forward slashes, and its undotted "longfilename" has to find "LongFile.Name", which has its dot
// after the eighth character.
TEST_F(Board, NamesResolveWithoutRegardToCase) {
  WriteConfig("c:\\board\\files.dat");
  WriteFileOfSize("board/files/misc/game.zip", 77);
  WriteFileOfSize("board/files/misc/LongFile.Name", 5);
  WriteDatabase({MakeRecord("C:\\BOARD\\FILES\\MISC\\GAME.ZIP", "MISC", 70),
                 MakeRecord("c:/board/files/misc/longfilename", "MISC", 5),
                 MakeRecord("C:\\BOARD\\FILES\\MISC\\NEW.ZIP", "MISC", 9)},
                "board/files.dat");
  RunResult run = Run({"MISC"});
  ASSERT_EQ(run.status, 0) << run.output;
  // The size is stored in four bytes at offset 13, lowest byte first: 0x4D is 77, the real length,
  // in place of 70. The length 4 is passed to std::string because the literal contains zero bytes
  // and would otherwise be cut at the first one.
  EXPECT_EQ(Read("board/files.dat").substr(13, 4), std::string("\x4D\0\0\0", 4));
  EXPECT_NE(run.output.find(ListLine("c:/board/files/misc/longfilename", 5, "MISC", "\xFB")), std::string::npos);
  EXPECT_FALSE(Exists("board/files/misc/NEW.ZIP"));
  std::vector<std::string> log = LogLines();
  // Header, the correction from 70 to 77, the missing NEW.ZIP and the trailer, so the missing line
  // is at index 2.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], "  ** C:\\BOARD\\FILES\\MISC\\NEW.ZIP of MISC is missing");
}

TEST_F(Board, DrivesMapOntoHostDirectories) {
  fs::create_directories(At("c-drive/BBS"));
  fs::create_directories(At("d-drive/UPLOADS"));
  WriteText("c-drive/BBS/VOZUDO.CFG", "x\r\nD:\\FILES.DAT\r\n");
  WriteFileOfSize("d-drive/UPLOADS/A.ZIP", 12);
  // "..\\LOCAL.ZIP" is relative to the working directory c-drive/BBS and so leads to
  // c-drive/LOCAL.ZIP, although the database that lists it is on D:.
  WriteDatabase({MakeRecord("D:\\UPLOADS\\A.ZIP", "UPLS", 10), MakeRecord("..\\LOCAL.ZIP", "UPLS", 3)},
                "d-drive/FILES.DAT");
  WriteFileOfSize("c-drive/LOCAL.ZIP", 3);
  RunOptions options;
  options.cwd = At("c-drive/BBS");
  options.env = {{"VOZUDO_DRIVE_C", At("c-drive").string()}, {"VOZUDO_DRIVE_D", At("d-drive").string()}};
  RunResult run = Run({"UPLS"}, options);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Exists("c-drive/BBS/VOZUDO.LOG"));
  EXPECT_EQ(Read("d-drive/FILES.DAT").substr(13, 4), std::string("\x0C\0\0\0", 4));
  EXPECT_NE(run.output.find(ListLine("..\\LOCAL.ZIP", 3, "UPLS", "\xFB")), std::string::npos);

  // The drive mappings in options.env are kept for this second run; just the working directory
  // changes. The run then fails with nothing on standard output.
  options.cwd = Root();  // on no drive once C: is mapped elsewhere
  RunResult outside = Run({"UPLS"}, options);
  EXPECT_EQ(outside.status, 1);
  EXPECT_EQ(outside.output, "");
}

TEST_F(Board, RedirectedInputStopsTheWalk) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("A.ZIP", 10);
  WriteDatabase({MakeRecord("C:\\A.ZIP", "MISC", 10)});

  RunOptions key;
  key.input = Input::Bytes;
  key.input_bytes = "x";
  RunResult aborted = Run({"MISC"}, key);
  EXPECT_EQ(aborted.status, 0);
  // "Aborting..." follows the count with no list line between them, so waiting input is noticed
  // before the first record is checked. An aborted run still ends with status 0 and a complete
  // log.
  EXPECT_NE(aborted.output.find("Total Records:      1\r\n\r\nAborting...\r\n"), std::string::npos) << aborted.output;
  EXPECT_EQ(LogLines().size(), 2u);

  // The aborted run left two lines in the log, and the next run would append to them.
  fs::remove(At("VOZUDO.LOG"));
  RunOptions empty;
  // End of input is not a key press: the run stops with status 0 but prints neither closing
  // message.
  empty.input = Input::DevNull;
  RunResult ended = Run({"MISC"}, empty);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.output.find("Completed"), std::string::npos);
  EXPECT_EQ(ended.output.find("Aborting"), std::string::npos);
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 1u);  // header only: no trailer
}

TEST_F(Board, LogAppendsAndReplacesAnEndMarker) {
  WriteConfig("C:\\FILES.DAT");
  // With no records each run writes a log text of fixed length: 23 characters of title, 19 of date
  // and time, a line end, 18 of trailer and a line end, 64 bytes in all.
  WriteDatabase({});
  struct Case {
    std::string before;
    std::string kept;  // what stays in front of the new header
    std::string after_tail;  // what stays behind the new text ("" when the new text is longer)
  };
  const std::string long_body(200, 'L');
  // An end marker near the end of the old log is overwritten by the new header. In the second case
  // the 64 new bytes replace the marker and 63 of the 100 x's, leaving 37. In the third case the
  // marker lies 203 bytes before the end and counts as ordinary content, so the new text goes
  // behind everything.
  const Case cases[] = {
      {"old line\r\n\x1A", "old line\r\n", ""},
      {"old\r\n\x1A" + std::string(100, 'x'), "old\r\n", std::string(100 - 63, 'x')},
      {"A\x1A" + long_body + "\r\n", "A\x1A" + long_body + "\r\n", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    WriteText("VOZUDO.LOG", c.before);
    ASSERT_EQ(Run({"MISC"}).status, 0);
    std::string log = Read("VOZUDO.LOG");
    ASSERT_EQ(log.substr(0, c.kept.size()), c.kept);
    std::string fresh = log.substr(c.kept.size());
    EXPECT_EQ(fresh.substr(0, 23), "VORN File Verify Log - ");
    // Offset 42 is where the title and the time stamp end, 23 + 19. The 22 bytes from there reach
    // offset 64, behind which just leftovers of the old log may stand.
    EXPECT_EQ(fresh.substr(42, 2 + 18 + 2), "\r\n--- End of log ---\r\n");
    EXPECT_EQ(fresh.substr(64), c.after_tail);
  }
}

// Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The run
// must get through both records regardless: A.ZIP is corrected to 20 (0x14) and B.ZIP is logged as
// missing.
TEST_F(Board, OutputThatGoesAwayDoesNotStopTheRun) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("A.ZIP", 20);
  WriteDatabase({MakeRecord("C:\\A.ZIP", "MISC", 10), MakeRecord("C:\\B.ZIP", "MISC", 10)});
  RunOptions options;
  options.output_to_closed_pipe = true;
  RunResult run = Run({"MISC"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Read("FILES.DAT").substr(13, 4) == std::string("\x14\0\0\0", 4));
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3], "--- End of log ---");
}

// Standard output that cannot be written (a full device) is a failure: exit status 1 and a line on
// standard error, for a run as for --help, --version and --areas. The run still goes its way to
// its end. A reader that goes away early is no failure.
TEST_F(Board, OutputThatCannotBeWrittenIsAFailure) {
  WriteConfig("C:\\FILES.DAT");
  WriteFileOfSize("A.ZIP", 20);
  WriteDatabase({MakeRecord("C:\\A.ZIP", "MISC", 10), MakeRecord("C:\\B.ZIP", "MISC", 10)});
  const std::string full_line = "vozudo: standard output could not be written: No space left on device\n";
  RunOptions full;
  full.output_to_full_device = true;
  RunOptions closed;
  closed.output_to_closed_pipe = true;
  // These options are answered without a walk, so standard error must hold exactly the one line.
  // The same options with a closed pipe give status 0 and no message.
  for (const char* option : {"--help", "--version", "--areas"}) {
    SCOPED_TRACE(option);
    RunResult run = Run({option}, full);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, full_line);
    RunResult gone = Run({option}, closed);
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(gone.errors, "");
  }

  RunResult run = Run({"MISC"}, full);
  EXPECT_EQ(run.status, 1);
  // A run may write other text to standard error first, so just the end of it is compared.
  EXPECT_TRUE(run.errors.ends_with(full_line)) << run.errors;
  EXPECT_TRUE(Read("FILES.DAT").substr(13, 4) == std::string("\x14\0\0\0", 4));
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3], "--- End of log ---");
}

TEST_F(Board, HugeFilesAreNeverWrittenIntoTheSizeField) {
  WriteConfig("C:\\FILES.DAT");
  {
    std::string path = At("HUGE.ISO").string();
    WriteText("HUGE.ISO", "");
    // truncate extends the empty file to 3 GiB without writing data. The int64_t operand matters
    // because 3 << 30 does not fit in a 32-bit int.
    ASSERT_EQ(::truncate(path.c_str(), int64_t{3} << 30), 0);
  }
  std::vector<std::string> records = {MakeRecord("C:\\HUGE.ISO", "MISC", 1000)};
  WriteDatabase(records);
  RunResult run = Run({"MISC"});
  ASSERT_EQ(run.status, 0);
  // 3221225472 is above 2147483647, the largest signed 32-bit value; its low four bytes read as
  // signed would give -1073741824. The record therefore keeps 1000, and the true length goes to
  // the log.
  EXPECT_TRUE(Read("FILES.DAT") == records[0]);
  EXPECT_TRUE(Exists("HUGE.ISO"));
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "  ** C:\\HUGE.ISO[MISC] size-Orig: 1000  Too large to record: 3221225472");
  EXPECT_NE(run.output.find(ListLine("C:\\HUGE.ISO", 1000, "MISC", "File Too Large")), std::string::npos);
}

}  // namespace
}  // namespace vozudo::e2e
