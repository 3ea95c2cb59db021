// The systemd service of a board as this build makes it, run as systemd runs it: its environment
// file read, %i and the ${NAME} settings put into its command line word by word (never read by a
// shell), its capabilities only those of its bounding set, standard input the null device,
// standard output the report file; the command reads the settings file itself and refuses a stray
// name or no areas, switches to a user without root itself, and refuses root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/e2e/board_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"

namespace vozudo::e2e {
namespace {

constexpr uid_t kNobody = 65534;
const char* const kInstance = "board1";

// The unit's lines, with a line ending in "\" joined to the next.
std::vector<std::string> UnitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line, joined;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\\') {
      joined += line.substr(0, line.size() - 1) + " ";
      continue;
    }
    lines.push_back(joined + line);
    joined.clear();
  }
  return lines;
}

std::string Setting(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  ADD_FAILURE() << "the unit has no " << key << "=";
  return "";
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// NAME=value lines as systemd reads them, for the plain form the example uses (no quotes or
// backslashes, which systemd would read otherwise) and a value wholly in double quotes, which
// keeps its blanks; comments and blank lines skipped.
std::map<std::string, std::string> EnvironmentFile(const std::string& text) {
  std::map<std::string, std::string> settings;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t equals = line.find('=');
    EXPECT_NE(equals, std::string::npos) << line;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    EXPECT_EQ(value.find_first_of("\"'\\"), std::string::npos) << "not a form emulated here: " << line;
    settings[line.substr(0, equals)] = value;
  }
  return settings;
}

// A command line split into words as systemd splits it, for the forms the unit uses: words
// separated by blanks, where a part in single or double quotes keeps its blanks. No backslash
// escapes, and none of the characters a shell would act on outside quotes (systemd does not act on
// them either, but a reader might think it did).
std::vector<std::string> CommandWords(const std::string& command) {
  EXPECT_EQ(command.find('\\'), std::string::npos) << command;
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : command) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      EXPECT_EQ(std::string(";|&<>`").find(c), std::string::npos) << "unquoted " << c << " in " << command;
      word += c;
      in_word = true;
    }
  }
  EXPECT_EQ(quote, 0) << "a quote is not closed: " << command;
  if (in_word) words.push_back(word);
  return words;
}

// One word with its ${NAME} settings put in, an unset one as nothing, and $$ as one $.
std::string Expanded(const std::string& word, const std::map<std::string, std::string>& environment) {
  std::string expanded;
  for (size_t at = 0; at < word.size();) {
    if (word.compare(at, 2, "$$") == 0) {
      expanded += '$';
      at += 2;
    } else if (word.compare(at, 2, "${") == 0 && word.find('}', at) != std::string::npos) {
      size_t end = word.find('}', at);
      auto found = environment.find(word.substr(at + 2, end - at - 2));
      if (found != environment.end()) expanded += found->second;
      at = end + 1;
    } else {
      EXPECT_NE(word[at], '$') << "a form of $ that is not emulated: " << word;
      expanded += word[at++];
    }
  }
  return expanded;
}

class SystemdUnit : public Board {
 protected:
  void SetUp() override {
    Board::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "switching the user needs root";
    if (::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/usr/bin/env", X_OK) != 0) {
      GTEST_SKIP() << "setpriv or env is missing (apt-get install util-linux coreutils)";
    }
    // The program where the user of the run can reach it: the test's own build may lie below a
    // directory that user cannot enter.
    ::chmod(Root().c_str(), 0755);
    fs::create_directories(At("bin"));
    fs::copy_file(VOZUDO_BINARY, At("bin/vozudo"));
    ::chmod(At("bin/vozudo").c_str(), 0755);
    fs::create_directories(At("log"));
    fs::copy(fs::path(VOZUDO_SOURCE_DIR) / "examples/board", At("board"), fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(At("board"))) {
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    }
    ::chmod(At("board").c_str(), 0777);
  }

  // The example settings with the board, the user and the group of this test, and `changes`.
  std::string Settings(const std::map<std::string, std::string>& changes) {
    std::string text = test_support::FileBytes(std::string(VOZUDO_SOURCE_DIR) + "/packaging/systemd/board.conf");
    std::map<std::string, std::string> values = {{"VOZUDO_BOARD", At("board").string()},
                                                 {"VOZUDO_USER", std::to_string(kNobody)},
                                                 {"VOZUDO_GROUP", std::to_string(kNobody)}};
    for (const auto& [name, value] : changes) values[name] = value;
    std::string result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::string name = line.substr(0, line.find('='));
      if (line[0] != '#' && values.count(name)) {
        if (values[name] != "<unset>") result += name + "=" + values[name] + "\n";
        values.erase(name);
        continue;
      }
      result += line + "\n";
    }
    for (const auto& [name, value] : values) {
      if (value != "<unset>") result += name + "=" + value + "\n";
    }
    return result;
  }

  struct UnitRun {
    int status = -1;
    std::string report;
    std::string journal;  // standard error
  };

  // Runs the service's ExecStart as systemd would with `settings` as /etc/vozudo/board1.conf; the
  // command reads that file by the name it is given, here a copy of the test's own, which
  // `prepare` may change first.
  UnitRun RunUnit(const std::string& settings, const std::function<void(const fs::path&)>& prepare = nullptr) {
    std::string unit = test_support::FileBytes(VOZUDO_SERVICE_UNIT);
    const std::string program = std::string(" ") + VOZUDO_INSTALLED_PROGRAM + " ${VOZUDO_AREAS}";
    EXPECT_NE(unit.find(program), std::string::npos) << "the unit does not name " << VOZUDO_INSTALLED_PROGRAM;
    Replace(unit, program, " " + At("bin/vozudo").string() + " ${VOZUDO_AREAS}");
    Replace(unit, "%i", kInstance);
    std::vector<std::string> lines = UnitLines(unit);
    const std::string settings_file = std::string("/etc/vozudo/") + kInstance + ".conf";
    EXPECT_EQ(Setting(lines, "EnvironmentFile"), settings_file);
    WriteText("board1.conf", settings);
    if (prepare) prepare(At("board1.conf"));
    std::string output = Setting(lines, "StandardOutput");
    EXPECT_EQ(output, std::string("truncate:/var/log/vozudo/") + kInstance + ".out");
    EXPECT_EQ(Setting(lines, "StandardInput"), "null");
    fs::path report = At("log") / (std::string(kInstance) + ".out");

    // Environment= first; the environment file's settings win over it.
    std::map<std::string, std::string> environment;
    for (const std::string& line : lines) {
      if (line.rfind("Environment=", 0) != 0) continue;
      std::string assignment = line.substr(std::string("Environment=").size());
      EXPECT_EQ(assignment.find_first_of("\"' "), std::string::npos) << "not the plain form: " << line;
      environment[assignment.substr(0, assignment.find('='))] = assignment.substr(assignment.find('=') + 1);
    }
    for (const auto& [name, value] : EnvironmentFile(settings)) environment[name] = value;
    std::vector<std::string> words;
    for (const std::string& word : CommandWords(Setting(lines, "ExecStart"))) {
      std::string expanded = Expanded(word, environment);
      words.push_back(expanded == settings_file ? At("board1.conf").string() : expanded);
    }

    // The service starts with only the capabilities of its bounding set, as root without them
    // would after an exec: setpriv narrows the set before the command's first program.
    std::string bounding = "-all";
    std::istringstream capabilities(Setting(lines, "CapabilityBoundingSet"));
    for (std::string capability; capabilities >> capability;) {
      EXPECT_EQ(capability.rfind("CAP_", 0), 0u) << capability;
      bounding += ",+";
      for (char c : capability.substr(4)) bounding += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    test_support::ChildSetup service;
    service.argv = {"/usr/bin/setpriv", "--bounding-set=" + bounding, "--"};
    service.argv.insert(service.argv.end(), words.begin(), words.end());
    service.env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
    for (const auto& [name, value] : environment) service.env.push_back(name + "=" + value);
    service.cwd = "/";
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_TRUE(in >= 0 && out >= 0) << "the service's standard input and output";
    service.input = in;
    service.output = out;
    test_support::ChildRun child = test_support::RunChild(service);  // standard error: the journal
    ::close(in);
    ::close(out);
    EXPECT_TRUE(child.ended) << "the service did not end in time and was killed";
    UnitRun run;
    run.status = child.status;
    run.report = test_support::FileBytes(report);
    run.journal = child.errors;
    return run;
  }

  uid_t OwnerOf(const std::string& relative) {
    struct stat st {};
    return ::stat(At(relative).c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
  }
};

TEST_F(SystemdUnit, ChecksTheWholeBoardAsItsUserWithoutAKeyboard) {
  UnitRun run = RunUnit(Settings({}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.journal, "vozudo: 8 records checked in MISC/UPLS: 2 sizes corrected, 2 files missing\n");
  EXPECT_NE(run.report.find("Completed..."), std::string::npos) << run.report;
  // The report in UTF-8: the frame's double line and the check marks as a terminal shows them.
  EXPECT_NE(run.report.find("\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"), std::string::npos);
  EXPECT_NE(run.report.find("  \xE2\x88\x9A  "), std::string::npos);
  EXPECT_EQ(run.report.find("\xCD\xCD"), std::string::npos);
  EXPECT_NE(run.report.find("\r\n"), std::string::npos);
  EXPECT_NE(run.report.find("C:\\FILES\\UPLS\\BOARD.TXT"), std::string::npos);
  EXPECT_EQ(run.report.find("C:\\FILES\\DOOR\\"), std::string::npos);
  EXPECT_EQ(OwnerOf("board/VOZUDO.LOG"), kNobody);  // the run made the log as the board's user
  std::string log = Read("board/VOZUDO.LOG");
  EXPECT_NE(log.find("--- End of log ---"), std::string::npos);
  EXPECT_NE(log.find("NEWS.TXT"), std::string::npos);

}

TEST_F(SystemdUnit, TheBoardsSettingsMayAskForCodePage437) {
  UnitRun run = RunUnit(Settings({{"VOZUDO_CHARSET", "cp437"}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.report.find("\xCD\xCD\xCD"), std::string::npos);
  EXPECT_EQ(run.report.find("\xE2\x95\x90"), std::string::npos);
}

// User 0 by any name: one line for the journal, and the program never starts.
TEST_F(SystemdUnit, RootIsRefusedBeforeTheProgramStarts) {
  const std::string database = Read("board/FILES.DAT");
  for (const char* user : {"root", "0"}) {
    SCOPED_TRACE(user);
    UnitRun run = RunUnit(Settings({{"VOZUDO_USER", user}, {"VOZUDO_GROUP", "0"}}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.journal, std::string("vozudo: not started: VOZUDO_USER in /etc/vozudo/") + kInstance +
                               ".conf is root (user 0), and the check deletes files: set it to the user that owns "
                               "the board\n");
    EXPECT_EQ(run.report, "");
    EXPECT_FALSE(Exists("board/VOZUDO.LOG"));
    EXPECT_EQ(Read("board/FILES.DAT"), database);
  }
  // The same check lets the board's user through, whose run changes the board.
  UnitRun run = RunUnit(Settings({}));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Exists("board/VOZUDO.LOG"));
  EXPECT_NE(Read("board/FILES.DAT"), database);
}

TEST_F(SystemdUnit, AFailureIsTheExitStatusAndOneLineForTheJournal) {
  fs::remove(At("board/FILES.DAT"));
  ::chmod(At("board").c_str(), 0755);  // the board's user cannot create the database
  UnitRun run = RunUnit(Settings({}));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.report.find(" in module VOZUDO10 at address "), std::string::npos) << run.report;
  EXPECT_EQ(std::count(run.journal.begin(), run.journal.end(), '\n'), 1) << run.journal;
  EXPECT_EQ(run.journal.rfind("vozudo: ", 0), 0u) << run.journal;
  EXPECT_FALSE(Exists("board/FILES.DAT"));
}

TEST_F(SystemdUnit, ValuesAreWordsNeverShellCode) {
  UnitRun run = RunUnit(Settings({{"VOZUDO_AREAS", "MISC;touch $HOME/RAN $(touch RAN2)"}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.report.find("/MISC;TOUCH $HOME/RAN $(TOUCH RAN2)"), std::string::npos) << run.report;
  EXPECT_FALSE(Exists("board/RAN2"));
  EXPECT_FALSE(fs::exists("/RAN2"));
  EXPECT_FALSE(fs::exists("/RAN"));
}

TEST_F(SystemdUnit, NoUserNoRun) {
  for (const char* unset : {"VOZUDO_USER", "VOZUDO_GROUP"}) {
    SCOPED_TRACE(unset);
    UnitRun run = RunUnit(Settings({{unset, "<unset>"}}));
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.report, "");
    EXPECT_FALSE(Exists("board/VOZUDO.LOG"));
  }
}

// The unit's refusals before the program starts: one line for the journal, a failure, nothing of
// the board touched.
class SystemdUnitRefusal : public SystemdUnit {
 protected:
  void ExpectRefused(const UnitRun& run, const std::string& line) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.journal, line + "\n");
    EXPECT_EQ(run.report, "");
    EXPECT_FALSE(Exists("board/VOZUDO.LOG"));
    EXPECT_EQ(Read("board/FILES.DAT"), database_);
  }
  void SetUp() override {
    SystemdUnit::SetUp();
    if (IsSkipped()) return;
    database_ = Read("board/FILES.DAT");
  }
  std::string database_;
};

// Without areas the program would check nothing and succeed, every night.
TEST_F(SystemdUnitRefusal, NoAreasNoRun) {
  for (const char* areas : {"<unset>", "", "\"   \"", "\" \t \""}) {
    SCOPED_TRACE(areas);
    ExpectRefused(RunUnit(Settings({{"VOZUDO_AREAS", areas}})),
                  std::string("vozudo: not started: VOZUDO_AREAS in /etc/vozudo/") + kInstance +
                      ".conf names no area, and a run would check nothing: set it to the DirIDs to check, as "
                      "MISC/UPLS");
  }
}

// systemd reads the file with every privilege, the service's root without the one to override
// permissions: a file root does not own may be one it cannot read, and then nothing is judged.
TEST_F(SystemdUnitRefusal, ASettingsFileRootCannotReadIsRefused) {
  auto owned_by_another = [](const fs::path& file) {
    EXPECT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(::chmod(file.c_str(), 0600), 0);
  };
  ExpectRefused(RunUnit(Settings({}), owned_by_another), std::string("vozudo: not started: /etc/vozudo/") + kInstance +
                                       ".conf cannot be read: the service runs as root without the capability "
                                       "to override permissions, so root must own it");
}

// A name neither the service nor the program reads would be dropped without a word: a misspelt
// setting, or one of another version.
TEST_F(SystemdUnitRefusal, AStrayNameInTheSettingsFileIsRefused) {
  for (const char* name : {"VOZUDO_READ_AHEAD", "VOZUDO_DRYRUN", "VOZUDO_drive_c", "VOZUDO_DRIVE_CC", "VOZUDO_"}) {
    SCOPED_TRACE(name);
    ExpectRefused(RunUnit(Settings({{name, "1"}})),
                  std::string("vozudo: not started: ") + name + " in /etc/vozudo/" + kInstance +
                      ".conf is no setting of the service or of the program (see man vozudo): correct or remove it");
  }
  // Other names are systemd's business and the service's environment only, never the program's.
  UnitRun run = RunUnit(Settings({{"OTHER_NAME", "1"}}));
  EXPECT_EQ(run.status, 0) << run.journal;
}

// Every setting the program reads reaches it from the settings file: in place of the program, a
// script that prints the environment it was given.
TEST_F(SystemdUnit, EverySettingOfTheProgramReachesIt) {
  WriteText("bin/vozudo", "#!/bin/sh\nenv | sort\n");
  ::chmod(At("bin/vozudo").c_str(), 0755);
  std::map<std::string, std::string> settings;
  std::vector<std::string> names;
  std::istringstream list(VOZUDO_SETTINGS);
  for (std::string name; std::getline(list, name, '|');) {
    names.push_back(name);
    settings[name] = "value-of-" + name;
  }
  UnitRun run = RunUnit(Settings(settings));
  EXPECT_EQ(run.status, 0) << run.journal;
  std::sort(names.begin(), names.end());  // as the script's sort puts them
  std::string expected;
  for (const std::string& name : names) expected += name + "=value-of-" + name + "\n";
  std::string given;
  std::istringstream report(run.report);
  for (std::string line; std::getline(report, line);) {
    if (line.rfind("PWD=", 0) != 0) given += line + "\n";
  }
  EXPECT_EQ(given, expected);  // these, and nothing else but the working directory
}

// The real program: a setting of the file that it refuses is its own line in the journal.
TEST_F(SystemdUnit, TheProgramJudgesTheSettingsItReads) {
  UnitRun run = RunUnit(Settings({{"VOZUDO_READAHEAD", "sometimes"}}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.journal.rfind("vozudo: VOZUDO_READAHEAD=sometimes is not understood", 0), 0u) << run.journal;
  run = RunUnit(Settings({{"VOZUDO_READAHEAD", "off"}, {"VOZUDO_DRY_RUN", "1"}}));
  EXPECT_EQ(run.status, 0) << run.journal;
  EXPECT_NE(run.report.find("Completed..."), std::string::npos);
  EXPECT_FALSE(Exists("board/VOZUDO.LOG"));  // the dry run reached it
}

// Each setting the manual page documents for the program is one the service passes on.
TEST(SystemdUnitSettings, TheServicePassesEverySettingTheManualPageNames) {
  std::string manual = test_support::FileBytes(std::string(VOZUDO_SOURCE_DIR) + "/doc/vozudo.1");
  size_t begin = manual.find("\n.SH ENVIRONMENT\n");
  ASSERT_NE(begin, std::string::npos);
  std::string section = manual.substr(begin, manual.find("\n.SH ", begin + 1) - begin);
  std::string passed = std::string("|") + VOZUDO_SETTINGS + "|";
  std::istringstream in(section);
  int documented = 0;
  for (std::string line; std::getline(in, line);) {
    for (const std::string form : {".B VOZUDO_", ".BI VOZUDO_"}) {
      if (line.rfind(form, 0) != 0) continue;
      std::string name = line.substr(form.size() - std::string("VOZUDO_").size());
      name = name.substr(0, name.find(' '));
      ++documented;
      if (form == ".BI VOZUDO_") {  // VOZUDO_DRIVE_ L: one for each letter
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
          EXPECT_NE(passed.find("|" + name + letter + "|"), std::string::npos) << name << letter;
        }
      } else {
        EXPECT_NE(passed.find("|" + name + "|"), std::string::npos) << name;
      }
    }
  }
  EXPECT_GT(documented, 0) << "the ENVIRONMENT section names no VOZUDO_ setting";
}

// A run held in a host call never reaches the record where SIGTERM acts: systemd's kill after
// TimeoutStopSec= ends it, after the time the manual page tells.
TEST(SystemdUnitSettings, AHeldRunIsKilledAtTheStopTimeoutTheManualPageTells) {
  std::vector<std::string> lines = UnitLines(test_support::FileBytes(VOZUDO_SERVICE_UNIT));
  const std::string stop = Setting(lines, "TimeoutStopSec");
  EXPECT_EQ(stop, "2min");
  EXPECT_NE(Setting(lines, "TimeoutStartSec"), "");
  std::string manual = test_support::FileBytes(std::string(VOZUDO_SOURCE_DIR) + "/doc/vozudo.1");
  EXPECT_NE(manual.find("(TimeoutStopSec=" + stop + ")"), std::string::npos);
}

}  // namespace
}  // namespace vozudo::e2e
