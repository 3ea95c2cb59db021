// Runs nobody attends: with VOZUDO_KEYBOARD=off standard input is never read, so neither its end
// nor a byte on it stops the walk; the values of the variable and their refusal.
#include <algorithm>

#include "tests/e2e/board_fixture.h"

namespace vozudo::e2e {
namespace {

// Every walk starts from two records: GREW.ZIP is recorded with 20 bytes but holds 25 on disk,
// while SAME.ZIP has 10 in both places. A complete check therefore corrects exactly one size, and
// a walk that stops early leaves the 20 in place.
class UnattendedBoard : public Board {
 protected:
  void MakeBoard() {
    WriteConfig("C:\\FILES.DAT");
    WriteFileOfSize("A/GREW.ZIP", 25);
    WriteFileOfSize("A/SAME.ZIP", 10);
    WriteDatabase(Records());
  }
  static std::vector<std::string> Records() {
    return {MakeRecord("C:\\A\\GREW.ZIP", "MISC", 20), MakeRecord("C:\\A\\SAME.ZIP", "MISC", 10)};
  }
  // The database as it was before a run, the two records joined with no separator. Comparing the
  // whole file with it makes a single changed byte fail the test.
  static std::string Database() { return Records()[0] + Records()[1]; }
  void CopyExampleBoard() {
    fs::copy(fs::path(VOZUDO_SOURCE_DIR) / "examples/board", Root(), fs::copy_options::recursive);
  }
};

TEST_F(UnattendedBoard, KeyboardOffChecksTheWholeBoardWhateverStandardInputHolds) {
  struct Case {
    const char* what;
    Input input;
    const char* bytes;
  };
  const Case cases[] = {
      {"the null device", Input::DevNull, ""},
      {"a key and then the end", Input::Bytes, "x"},
      {"an open pipe with a key in it", Input::OpenPipe, "q"},
  };
  for (const char* value : {"off", "OFF", "Off"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(value) + ", " + c.what);
      // A run writes the corrected size back, so the board is rebuilt for each of the nine
      // combinations. On a reused board GREW.ZIP would already be recorded with 25 bytes and the
      // expected "1 size corrected" would not appear.
      fs::remove_all(Root());
      fs::create_directories(Root());
      MakeBoard();
      RunOptions options;
      options.input = c.input;
      options.input_bytes = c.bytes;
      options.env["VOZUDO_KEYBOARD"] = value;
      RunResult run = Run({"MISC"}, options);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.errors, "vozudo: 2 records checked in MISC: 1 size corrected\n");
      EXPECT_NE(run.output.find("Completed..."), std::string::npos);
      EXPECT_EQ(run.output.find("Aborting..."), std::string::npos);
      // SAME.ZIP is the second record, so its path on the screen shows that the walk went past the
      // first one.
      EXPECT_NE(run.output.find("C:\\A\\SAME.ZIP"), std::string::npos);
      std::vector<std::string> log = LogLines();
      // This must be an ASSERT, since back() on an empty vector is undefined.
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), "--- End of log ---");
      EXPECT_EQ(Read("FILES.DAT"), MakeRecord("C:\\A\\GREW.ZIP", "MISC", 25) + Records()[1]);
    }
  }
}

TEST_F(UnattendedBoard, KeyboardOnUnsetOrEmptyReadsStandardInputAsBefore) {
  // The element type is spelled out because it cannot be deduced from a list that mixes string
  // literals with nullptr. Here nullptr means the variable is not set by the test, which is a
  // different case from setting it to "".
  for (const char* value : std::initializer_list<const char*>{"on", "ON", "", nullptr}) {
    SCOPED_TRACE(value == nullptr ? "unset" : value);
    fs::remove_all(Root());
    fs::create_directories(Root());
    MakeBoard();
    RunOptions options;
    options.input = Input::DevNull;
    if (value != nullptr) options.env["VOZUDO_KEYBOARD"] = value;
    RunResult run = Run({"MISC"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "vozudo: standard input ended at record 1 of 2: the rest was not checked\n");
    // The wrong size of GREW.ZIP is still there: input ended at record 1, before any correction
    // was written, although the exit status is 0.
    EXPECT_EQ(Read("FILES.DAT"), Database());
  }
}

TEST_F(UnattendedBoard, AnUnknownKeyboardValueStopsBeforeAnything) {
  MakeBoard();
  // Near misses of "off": a shortened word and added blanks show that neither prefixes nor
  // untrimmed values are accepted. One board serves all rounds because no run may change it.
  for (const char* value : {"of", "0", "no", "false", " off", "off "}) {
    SCOPED_TRACE(std::string("[") + value + "]");
    RunOptions options;
    options.input = Input::DevNull;
    options.env["VOZUDO_KEYBOARD"] = value;
    RunResult run = Run({"MISC"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    // With position 0, rfind matches only at the very start of the text, so a message that comes
    // after other output fails.
    EXPECT_EQ(run.errors.rfind(std::string("vozudo: VOZUDO_KEYBOARD=") + value + " is not understood", 0), 0u)
        << run.errors;
    EXPECT_FALSE(Exists("VOZUDO.LOG"));
    EXPECT_EQ(Read("FILES.DAT"), Database());
  }
}

// The README's cron line on the example board: the screen to a file, standard input the null device.
TEST_F(UnattendedBoard, TheCronLineChecksTheExampleBoard) {
  CopyExampleBoard();
  RunOptions options;
  options.input = Input::DevNull;
  options.env["VOZUDO_KEYBOARD"] = "off";
  RunResult run = Run({"MISC/UPLS"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "vozudo: 8 records checked in MISC/UPLS: 2 sizes corrected, 2 files missing\n");
  EXPECT_NE(run.output.find("Completed..."), std::string::npos);
  for (const char* path : {"C:\\FILES\\MISC\\GAME.ZIP", "C:\\FILES\\MISC\\EMPTY.ZIP", "C:\\FILES\\UPLS\\NEW.ARJ",
                           "C:\\FILES\\UPLS\\BOARD.TXT"}) {
    EXPECT_NE(run.output.find(path), std::string::npos) << path;
  }
  // DOOR is not among the areas named on the command line, so its file must not show up.
  EXPECT_EQ(run.output.find("C:\\FILES\\DOOR\\TRADE.ZIP"), std::string::npos);
  EXPECT_EQ(LogLines().back(), "--- End of log ---");
}

}  // namespace
}  // namespace vozudo::e2e
