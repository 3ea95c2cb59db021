// The program on a real terminal, in tmux: the screen a run leaves cell for cell, the list band's
// scroll, keys that stop the walk and keys that do not, the terminal given back, the return
// prompt after a failure, and a window larger than the screen.
#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/e2e/board_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/e2e/expected_screen.h"
#include "tests/e2e/tmux_session.h"

namespace vozudo::e2e {
namespace {

const std::string kPrompt = "Hit any key to return to system";
const std::regex kReportAddress("[0-9A-F]{4}:[0-9A-F]{4}");
constexpr size_t kLongTail = 300000;  // unselected records: a walk long enough to be held in the middle

std::string Vozudo(const std::vector<std::string>& args) {
  std::string command = ShellQuoted(VOZUDO_BINARY);
  for (const std::string& arg : args) command += " " + ShellQuoted(arg);
  return command;
}

// A pane script whose command the test can hold in its walk (TmuxSession::HoldWhen).
PaneScript Holdable(PaneScript script) {
  script.holdable = true;
  return script;
}

// The progress counter alone on its row: a blank, digits, and blanks to the end.
std::optional<long> CounterOn(const std::string& row) {
  std::smatch match;
  if (!std::regex_match(row, match, std::regex(" ([0-9]+) +"))) return std::nullopt;
  return std::stol(match[1]);
}

// The report line that a pane row holds for `message`, with the address the row shows.
std::string ReportLine(const std::string& message, const std::string& pane_row) {
  std::smatch address;
  if (!std::regex_search(pane_row, address, kReportAddress)) return message + " (no address shown)";
  return message + " in module VOZUDO10 at address " + address.str();
}

// The session's screen: `expected` with a failure's report line on `report_row` and the return
// prompt two rows below it, and the cursor shown at the start of the row under the prompt.
void ExpectReportAndPrompt(TmuxSession& session, ScreenCells expected, int report_row, const std::string& message) {
  PaneRows screen = session.Screen();
  PutText(expected, report_row, 1, ReportLine(message, screen.at(static_cast<size_t>(report_row - 1))));
  PutText(expected, report_row + 2, 1, kPrompt);
  ExpectScreen(screen, expected);
  PaneCursor cursor = session.Cursor();
  EXPECT_EQ(cursor.row, report_row + 3);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);
}

bool Contains(const PaneRows& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// The words of `stty -a`, for looking up single modes.
std::set<std::string> ModeWords(const std::string& stty) {
  std::set<std::string> words;
  std::istringstream in(stty);
  std::string word;
  while (in >> word) {
    if (!word.empty() && word.back() == ';') word.pop_back();
    words.insert(word);
  }
  return words;
}

std::string ReadScratch(const TmuxSession& session, const std::string& name) {
  return test_support::FileBytes(session.Scratch() / name);
}

void ExpectLogHeaderAndTrailer(const std::vector<std::string>& log) {
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(std::regex_match(log.front(), std::regex("VORN File Verify Log - [0-9]{2}-[0-9]{2}-[0-9]{4} "
                                                       "[0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << log.front();
  EXPECT_EQ(log.back(), "--- End of log ---");
}

// A listed file, what the board holds for it, and how its list line ends.
struct Entry {
  std::string name;  // under C:\FILES
  std::string dir_id;
  int32_t recorded;
  long length;  // -1: no file on disk
  std::string status;
};

class Terminal : public Board {
 protected:
  void SetUp() override {
    Board::SetUp();
    if (!TmuxProgram()) GTEST_SKIP() << "tmux is not installed: the terminal tests need it";
  }

  static std::string PathOf(const Entry& entry) { return "C:\\FILES\\" + entry.name; }

  // The records of the entries, with their files on disk.
  std::vector<std::string> Records(const std::vector<Entry>& entries) {
    std::vector<std::string> records;
    for (const Entry& entry : entries) {
      records.push_back(MakeRecord(PathOf(entry), entry.dir_id, entry.recorded));
      if (entry.length >= 0) WriteFileOfSize("FILES/" + entry.name, static_cast<size_t>(entry.length));
    }
    return records;
  }

  // `count` entries of area MISC whose files have their recorded sizes.
  static std::vector<Entry> GoodEntries(int count) {
    std::vector<Entry> entries;
    for (int i = 1; i <= count; ++i) {
      entries.push_back({"F" + std::to_string(100 + i).substr(1) + ".ZIP", "MISC", 100 + i, 100 + i, "\xFB"});
    }
    return entries;
  }

  // Puts the list lines of the selected entries on rows from `row`; gives the row after them.
  static int PutListLines(ScreenCells& screen, int row, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
      if (entry.status.empty()) continue;  // not selected
      PutText(screen, row++, 1, ListLine(PathOf(entry), entry.recorded, entry.dir_id, entry.status));
    }
    return row;
  }
};

// Whether the walk's counter stands alone on `row`, past record `past`.
std::function<bool(const PaneRows&)> CounterPast(int row, long past) {
  return [row, past](const PaneRows& rows) {
    if (rows.size() < static_cast<size_t>(row)) return false;
    std::optional<long> counter = CounterOn(rows[static_cast<size_t>(row - 1)]);
    return counter && *counter > past;
  };
}

TEST_F(Terminal, FinalScreenOfACompletedRun) {
  struct Case {
    std::string name;
    std::string args;
    std::string id_list;
    int id_column;
    std::vector<Entry> entries;  // an empty status: a record of another area
  };
  const std::vector<Case> cases = {
      {"one area, every status, an unselected record last",
       "misc",
       "/MISC",
       38,
       {{"SAME.ZIP", "MISC", 100, 100, "\xFB"},
        {"GREW.ZIP", "MISC", 200, 250, "File Size= 250"},
        {"GONE.ZIP", "MISC", 300, -1, "File Missing"},
        {"VARY.ZIP", "MISC", 0, 40, "Variable File Size"},
        {"DOOR.ZIP", "DOOR", 5, 5, ""}}},
      {"three areas",
       "MISC/UPLS/DOOR",
       "/MISC/UPLS/DOOR",
       32,
       {{"A.ZIP", "MISC", 10, 10, "\xFB"},
        {"OTHER.ZIP", "XXXX", 10, 10, ""},
        {"B.ZIP", "UPLS", 20, 20, "\xFB"},
        {"C.ZIP", "DOOR", 30, 31, "File Size= 31"}}},
      {"no records", "MISC", "/MISC", 38, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(At("FILES"));
    fs::remove(At("VOZUDO.LOG"));
    WriteConfig("C:\\FILES.DAT");
    WriteDatabase(Records(c.entries));

    TmuxSession session;
    ASSERT_TRUE(session.Start(Root(), {"", Vozudo({c.args}), ""}));
    ASSERT_EQ(session.WaitForExit(), 0);

    ScreenCells expected = RunFrame(c.id_list, c.id_column, static_cast<int64_t>(c.entries.size()));
    int row = PutListLines(expected, 9, c.entries);
    PutText(expected, row, 1, "Completed...");
    PaneRows screen = session.Screen();
    ExpectScreen(screen, expected);
    PaneCursor cursor = session.Cursor();
    EXPECT_EQ(cursor.row, row + 1);
    EXPECT_EQ(cursor.column, 1);
    EXPECT_TRUE(cursor.visible);
    // Every cell in the terminal's own colours: tmux shows no attribute anywhere.
    EXPECT_EQ(session.ScreenWithAttributes().find('\x1b'), std::string::npos);
  }
}

TEST_F(Terminal, ListBandScrollsFirstAtTheFourteenthLine) {
  for (int selected : {13, 14}) {
    SCOPED_TRACE(std::to_string(selected) + " selected records");
    std::vector<Entry> entries = GoodEntries(selected);
    WriteConfig("C:\\FILES.DAT");
    WriteDatabaseWithTail(Records(entries), MakeRecord("C:\\OTHER.ZIP", "XXXX", 1), kLongTail);

    TmuxSession session;
    ASSERT_TRUE(session.Start(Root(), Holdable({"", Vozudo({"MISC"}), ""})));
    // Once the walk is past the selected records its counter stands on row 22 either way.
    PaneRows screen;
    ASSERT_TRUE(session.HoldWhen(CounterPast(22, selected), screen)) << ::testing::PrintToString(screen);

    ScreenCells expected = RunFrame("/MISC", 38, selected + static_cast<int64_t>(kLongTail));
    // 13 list lines fill rows 9 to 21; the 14th goes to row 22 and its line end scrolls the
    // first one out of the band.
    std::vector<Entry> shown(entries.end() - std::min(selected, 13), entries.end());
    PutListLines(expected, 9, shown);
    ExpectRows(screen, expected, 1, 21);
    ExpectRows(screen, expected, 23, 25);
    EXPECT_EQ(Contains(screen, GlyphsUtf8(ListLine(PathOf(entries.front()), 101, "MISC", "\xFB"))), selected == 13);

    session.Release();
    session.SendKeys({"q"});
    EXPECT_EQ(session.WaitForExit(), 0);
  }
}

TEST_F(Terminal, KeysDuringTheWalk) {
  struct Case {
    std::string key;  // as tmux names it
    bool stops;
  };
  const Case cases[] = {
      {"q", true},        {"F1", true},        {"Left", true},
      {"M-BSpace", false},  // Alt-Backspace
      {"C-Up", false},
  };
  std::vector<Entry> entries = GoodEntries(3);
  WriteConfig("C:\\FILES.DAT");
  WriteDatabaseWithTail(Records(entries), MakeRecord("C:\\OTHER.ZIP", "XXXX", 1), kLongTail);
  const int64_t total = 3 + static_cast<int64_t>(kLongTail);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    fs::remove(At("VOZUDO.LOG"));
    TmuxSession session;
    ASSERT_TRUE(session.Start(Root(), Holdable({"", Vozudo({"MISC"}), ""})));
    PaneRows held;
    ASSERT_TRUE(session.HoldWhen(CounterPast(12, 3), held)) << ::testing::PrintToString(held);
    EXPECT_FALSE(session.Cursor().visible);  // hidden while the program draws
    session.SendKeys({c.key});  // reaches the terminal while the walk stands in its middle
    session.Release();
    ASSERT_EQ(session.WaitForExit(), 0);

    PaneRows screen = session.Screen();
    ScreenCells expected = RunFrame("/MISC", 38, total);
    PutListLines(expected, 9, entries);
    int cursor_row = 13;
    if (c.stops) {
      // The counter's row keeps the record reached; the empty line end puts the message below it.
      std::optional<long> counter = CounterOn(screen.at(11));
      ASSERT_TRUE(counter) << screen.at(11);
      EXPECT_GT(*counter, 3);
      EXPECT_LT(*counter, total);
      PutText(expected, 12, 1, " " + std::to_string(*counter) + " ");
      PutText(expected, 13, 1, "Aborting...");
      cursor_row = 14;
    } else {
      PutText(expected, 12, 1, "Completed...");
    }
    ExpectScreen(screen, expected);
    PaneCursor cursor = session.Cursor();
    EXPECT_EQ(cursor.row, cursor_row);
    EXPECT_EQ(cursor.column, 1);
    EXPECT_TRUE(cursor.visible);
    ExpectLogHeaderAndTrailer(LogLines());
  }
}

TEST_F(Terminal, KeyTypedAheadStopsTheWalkBeforeTheFirstRecord) {
  std::vector<Entry> entries = GoodEntries(2);
  WriteConfig("C:\\FILES.DAT");
  WriteDatabase(Records(entries));
  PaneScript script{"", Vozudo({"MISC"}), ""};
  script.gated = true;
  TmuxSession session;
  ASSERT_TRUE(session.Start(Root(), script));
  session.SendKeys({"x"});
  ASSERT_TRUE(session.WaitForText("x"));  // echoed: it waits in the terminal's input
  session.OpenGate();
  ASSERT_EQ(session.WaitForExit(), 0);

  ScreenCells expected = RunFrame("/MISC", 38, 2);
  PutText(expected, 10, 1, "Aborting...");  // row 9 stays blank: no record was reached
  ExpectScreen(session.Screen(), expected);
  PaneCursor cursor = session.Cursor();
  EXPECT_EQ(cursor.row, 11);
  EXPECT_TRUE(cursor.visible);
  ExpectLogHeaderAndTrailer(LogLines());
  EXPECT_EQ(Read("FILES/F01.ZIP").size(), 101u);
}

TEST_F(Terminal, TerminalModesAndCursorComeBack) {
  struct Case {
    std::string name;
    std::string config;  // the database path; "" for no VOZUDO.CFG
    bool key_typed_ahead;
    bool prompt;
    int status;
  };
  const Case cases[] = {
      {"completed", "C:\\FILES.DAT", false, false, 0},
      {"stopped by a key", "C:\\FILES.DAT", true, false, 0},
      {"failure answered at the prompt", "C:\\NOWHERE\\FILES.DAT", false, true, 1},
      {"no configuration", "", false, true, 1},
  };
  std::vector<std::string> records = Records(GoodEntries(2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(At("VOZUDO.CFG"));
    if (!c.config.empty()) WriteConfig(c.config);
    WriteDatabase(records);

    PaneScript script{"stty -a > \"$scratch/before\"", Vozudo({"MISC"}), "stty -a > \"$scratch/after\""};
    script.gated = c.key_typed_ahead;
    TmuxSession session;
    ASSERT_TRUE(session.Start(Root(), script));
    if (c.key_typed_ahead) {
      session.SendKeys({"x"});
      ASSERT_TRUE(session.WaitForText("x"));
      session.OpenGate();
    }
    if (c.prompt) {
      ASSERT_TRUE(session.WaitForText(kPrompt));
      session.SendKeys({"Enter"});
    }
    ASSERT_EQ(session.WaitForExit(), c.status);

    std::string before = ReadScratch(session, "before"), after = ReadScratch(session, "after");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(after, before);
    std::set<std::string> modes = ModeWords(after);
    for (const char* mode : {"echo", "icanon", "isig", "icrnl"}) EXPECT_EQ(modes.count(mode), 1u) << mode;
    EXPECT_TRUE(session.Cursor().visible);
  }
}

// A crash in the middle of the walk still gives the terminal back its modes and its cursor.
TEST_F(Terminal, CrashSignalsGiveTheTerminalBack) {
  std::vector<Entry> entries = GoodEntries(1);
  WriteConfig("C:\\FILES.DAT");
  WriteDatabaseWithTail(Records(entries), MakeRecord("C:\\OTHER.ZIP", "XXXX", 1), kLongTail);
  for (int signal : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(signal);
    PaneScript script{"stty -a > \"$scratch/before\"", Vozudo({"MISC"}), "stty -a > \"$scratch/after\""};
    TmuxSession session;
    ASSERT_TRUE(session.Start(Root(), Holdable(script)));
    PaneRows held;
    ASSERT_TRUE(session.HoldWhen(CounterPast(10, 2), held)) << ::testing::PrintToString(held);
    EXPECT_FALSE(session.Cursor().visible);
    session.SignalHeld(signal);
    session.Release();
    ASSERT_EQ(session.WaitForExit(), 128 + signal);
    std::string before = ReadScratch(session, "before"), after = ReadScratch(session, "after");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(session.Cursor().visible);
  }
}

TEST_F(Terminal, ReturnPromptAfterAFailureInTheWalk) {
  WriteConfig("C:\\FILES.DAT");
  std::vector<Entry> entries = GoodEntries(1);
  std::vector<std::string> records = Records(entries);
  records.push_back(MakeRecord("C:\\NOWHERE\\LOST.ZIP", "MISC", 7));
  WriteDatabase(records);

  TmuxSession session;
  ASSERT_TRUE(session.Start(Root(), {"", Vozudo({"MISC"}), ""}));
  ASSERT_TRUE(session.WaitForText(kPrompt));
  EXPECT_FALSE(session.Exited());
  session.SendKeys({"y"});
  ASSERT_EQ(session.WaitForExit(), 1);

  ScreenCells expected = RunFrame("/MISC", 38, 2);
  PutListLines(expected, 9, entries);
  PutText(expected, 10, 1, " 2 ");  // the counter of the record that failed
  ExpectReportAndPrompt(session, expected, 11, "Path not found");
}

TEST_F(Terminal, KeysTypedBeforeThePromptDoNotAnswerIt) {
  // The database's directory is missing: the run fails before the walk, so no key poll takes
  // the keys typed ahead, and only the prompt can.
  WriteConfig("C:\\NOWHERE\\FILES.DAT");
  PaneScript script{"", Vozudo({"MISC"}), ""};
  script.gated = true;
  TmuxSession session;
  ASSERT_TRUE(session.Start(Root(), script));
  session.SendKeys({"a", "b", "c"});
  ASSERT_TRUE(session.WaitForText("abc"));
  session.OpenGate();
  ASSERT_TRUE(session.WaitForText(kPrompt));

  // Bounded look: a prompt that took a key typed ahead would have let the program end by now.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
       !session.Exited() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(session.Exited());
  session.SendKeys({"z"});
  ASSERT_EQ(session.WaitForExit(), 1);

  ScreenCells expected = RunFrame("/MISC", 38, 0);
  PutText(expected, 4, 60, std::string(21, ' '));  // the database never opened: no total
  ExpectReportAndPrompt(session, expected, 9, "Path not found");
}

TEST_F(Terminal, NoReturnPromptWhenRedirected) {
  struct Case {
    std::string name;
    std::string config;  // "" for no VOZUDO.CFG
    std::string redirection;
    std::string message;
    bool report_on_screen;
  };
  const Case cases[] = {
      {"input from /dev/null, no configuration", "", " < /dev/null", "File not found", true},
      {"input from /dev/null, database directory missing", "C:\\NOWHERE\\FILES.DAT", " < /dev/null",
       "Path not found", true},
      {"output to a file", "C:\\NOWHERE\\FILES.DAT", " > \"$scratch/out\"", "Path not found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(At("VOZUDO.CFG"));
    if (!c.config.empty()) WriteConfig(c.config);
    TmuxSession session;
    ASSERT_TRUE(session.Start(Root(), {"", Vozudo({"MISC"}) + c.redirection, ""}));
    ASSERT_EQ(session.WaitForExit(), 1);  // no key was sent: nothing waited for one

    PaneRows screen = session.Screen();
    EXPECT_FALSE(Contains(screen, kPrompt));
    EXPECT_EQ(Contains(screen, c.message + " in module VOZUDO10 at address "), c.report_on_screen);
    if (!c.report_on_screen) {
      std::string out = ReadScratch(session, "out");
      // The report is the last thing written, and nothing follows it.
      EXPECT_TRUE(std::regex_search(out, std::regex("\r\n" + c.message + " in module VOZUDO10 at address "
                                                    "[0-9A-F]{4}:[0-9A-F]{4}\r\n$")))
          << out;
      EXPECT_EQ(out.find(kPrompt), std::string::npos);
      EXPECT_EQ(screen, PaneRows(25, std::string(80, ' ')));  // nothing of it reached the terminal
    }
  }
}

// A completed run's news goes to standard error only when that is no terminal: there it would be
// written over the screen, or among what the operator types. With standard error a file in the
// same pane, the line is there.
TEST_F(Terminal, NoNewsLineWhenStandardErrorIsTheTerminal) {
  struct Case {
    std::string name;
    std::string redirection;
    bool line_in_file;
  };
  const Case cases[] = {{"the screen on the terminal", "", false},
                        {"the screen to a file", " > \"$scratch/out\"", false},
                        {"standard error to a file", " 2> \"$scratch/errors\"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(At("FILES"));
    fs::remove(At("VOZUDO.LOG"));
    WriteConfig("C:\\FILES.DAT");
    WriteDatabase(Records({{"GREW.ZIP", "MISC", 10, 20, "File Size= 20"}, {"GONE.ZIP", "MISC", 5, -1, "File Missing"}}));
    TmuxSession session;
    ASSERT_TRUE(session.Start(Root(), {"", Vozudo({"MISC"}) + c.redirection, "echo ended"}));
    ASSERT_EQ(session.WaitForExit(), 0);
    ASSERT_TRUE(session.WaitForText("ended"));
    PaneRows screen = session.Screen();
    EXPECT_FALSE(Contains(screen, "vozudo:")) << ::testing::PrintToString(screen);
    EXPECT_FALSE(Contains(screen, "checked in"));
    if (c.line_in_file) {
      EXPECT_EQ(ReadScratch(session, "errors"), "vozudo: 2 records checked in MISC: 1 size corrected, 1 file missing\n");
    }
    EXPECT_EQ(LogLines().size(), 4u);  // header, the two lines, trailer: the news was there to tell
  }
}

// Without the keyboard nothing reads the terminal: a failure ends without the prompt, and keys
// typed during the run stay unread for the shell.
TEST_F(Terminal, KeyboardOffNeverWaitsForAKey) {
  WriteConfig("C:\\NOWHERE\\FILES.DAT");
  PaneScript script{"", "VOZUDO_KEYBOARD=off " + Vozudo({"MISC"}), "stty -a > \"$scratch/after\""};
  script.gated = true;
  TmuxSession session;
  ASSERT_TRUE(session.Start(Root(), script));
  session.SendKeys({"q"});
  ASSERT_TRUE(session.WaitForText("q"));
  session.OpenGate();
  ASSERT_EQ(session.WaitForExit(), 1);
  PaneRows screen = session.Screen();
  EXPECT_FALSE(Contains(screen, kPrompt));
  EXPECT_TRUE(Contains(screen, "Path not found in module VOZUDO10 at address "));
  std::set<std::string> modes = ModeWords(ReadScratch(session, "after"));
  for (const char* mode : {"echo", "icanon", "isig", "icrnl"}) EXPECT_EQ(modes.count(mode), 1u) << mode;
}

TEST_F(Terminal, MissingConfigurationReportStandsWhereTheShellLeftTheCursor) {
  std::string shell_lines;
  for (int i = 1; i <= 12; ++i) shell_lines += "shell line " + std::to_string(i) + "\\n";
  TmuxSession session;
  ASSERT_TRUE(session.Start(Root(), {"printf '" + shell_lines + "prompt> '", Vozudo({"MISC"}), ""}));
  ASSERT_TRUE(session.WaitForText(kPrompt));
  session.SendKeys({"Enter"});
  ASSERT_EQ(session.WaitForExit(), 1);

  ScreenCells expected = BlankScreen();
  for (int i = 1; i <= 12; ++i) PutText(expected, i, 1, "shell line " + std::to_string(i));
  PutText(expected, 13, 1, "prompt> ");
  ExpectReportAndPrompt(session, expected, 14, "File not found");
  EXPECT_FALSE(Exists("VOZUDO.LOG"));
}

TEST_F(Terminal, LargerWindowShowsTheScreenTopLeft) {
  struct Case {
    std::string name;
    bool resize_during_walk;  // else the window is 100 x 30 from the start
  };
  const Case cases[] = {{"100 x 30 from the start", false}, {"resized to 100 x 30 during the walk", true}};
  std::vector<Entry> entries = GoodEntries(3);
  WriteConfig("C:\\FILES.DAT");
  WriteDatabaseWithTail(Records(entries), MakeRecord("C:\\OTHER.ZIP", "XXXX", 1), kLongTail);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession session;
    ASSERT_TRUE(session.Start(Root(), Holdable({"", Vozudo({"MISC"}), ""}), c.resize_during_walk ? 80 : 100,
                              c.resize_during_walk ? 25 : 30));
    PaneRows held;
    ASSERT_TRUE(session.HoldWhen(CounterPast(12, 3), held)) << ::testing::PrintToString(held);
    if (c.resize_during_walk) session.Resize(100, 30);
    session.SendKeys({"q"});
    session.Release();
    ASSERT_EQ(session.WaitForExit(), 0);

    PaneRows screen = session.Screen();
    ASSERT_EQ(screen.size(), 30u);
    PaneRows top_left = TopLeft(screen, 25, 80);
    ScreenCells expected = RunFrame("/MISC", 38, 3 + static_cast<int64_t>(kLongTail));
    PutListLines(expected, 9, entries);
    std::optional<long> counter = CounterOn(top_left.at(11));
    ASSERT_TRUE(counter) << top_left.at(11);
    PutText(expected, 12, 1, " " + std::to_string(*counter) + " ");
    PutText(expected, 13, 1, "Aborting...");
    ExpectScreen(top_left, expected);
    // Nothing beyond the 80 x 25 screen.
    for (size_t row = 0; row < screen.size(); ++row) {
      std::string beyond = row < 25 ? screen[row].substr(top_left[row].size()) : screen[row];
      EXPECT_EQ(beyond.find_first_not_of(' '), std::string::npos) << "row " << row + 1 << ": " << beyond;
    }
    PaneCursor cursor = session.Cursor();
    EXPECT_EQ(cursor.row, 14);
    EXPECT_EQ(cursor.column, 1);
    EXPECT_TRUE(cursor.visible);
  }
}

// A window larger than the screen, in either direction or both, full of the shell's old text:
// once the program's first screen stands, none of that text is left anywhere in the window.
TEST_F(Terminal, LargerWindowLosesItsOldTextAtTheFirstScreen) {
  struct Window {
    int columns, rows;
  };
  const Window windows[] = {{100, 30}, {100, 25}, {80, 30}};
  std::vector<Entry> entries = GoodEntries(3);
  WriteConfig("C:\\FILES.DAT");
  WriteDatabaseWithTail(Records(entries), MakeRecord("C:\\OTHER.ZIP", "XXXX", 1), kLongTail);
  ScreenCells expected = RunFrame("/MISC", 38, 3 + static_cast<int64_t>(kLongTail));
  PutListLines(expected, 9, entries);
  auto no_old_text = [](const PaneRows& screen) {
    for (size_t row = 0; row < screen.size(); ++row) {
      EXPECT_EQ(screen[row].find('X'), std::string::npos) << "row " << row + 1 << ": " << screen[row];
    }
  };

  for (const Window& window : windows) {
    SCOPED_TRACE(std::to_string(window.columns) + " x " + std::to_string(window.rows));
    std::string old_text(static_cast<size_t>(window.columns * window.rows), 'X');
    TmuxSession session;
    ASSERT_TRUE(session.Start(Root(), Holdable({"printf '%s' " + old_text, Vozudo({"MISC"}), ""}), window.columns,
                              window.rows));
    // Held in the walk, by the counter in the screen's own corner whatever stands beside it.
    auto counter_in_the_corner = [](const PaneRows& rows) { return CounterPast(12, 3)(TopLeft(rows, 25, 80)); };
    PaneRows held;
    ASSERT_TRUE(session.HoldWhen(counter_in_the_corner, held)) << ::testing::PrintToString(held);
    ASSERT_EQ(held.size(), static_cast<size_t>(window.rows));
    no_old_text(held);
    PaneRows top_left = TopLeft(held, 25, 80);
    ExpectRows(top_left, expected, 1, 11);
    ExpectRows(top_left, expected, 13, 25);
    for (size_t row = 0; row < held.size(); ++row) {
      std::string beyond = row < 25 ? held[row].substr(top_left[row].size()) : held[row];
      EXPECT_EQ(beyond.find_first_not_of(' '), std::string::npos) << "row " << row + 1 << ": " << beyond;
    }
    session.Release();
    session.SendKeys({"q"});
    ASSERT_EQ(session.WaitForExit(), 0);
    no_old_text(session.Screen());
  }
}

}  // namespace
}  // namespace vozudo::e2e
