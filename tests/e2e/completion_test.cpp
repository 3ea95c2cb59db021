// The bash completion: sourced in a bash of its own in a board's directory, its function asked
// what it offers, as bash asks it at a Tab.
#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include "tests/e2e/board_fixture.h"
#include "tests/e2e/tmux_session.h"
#include "tests/support/child_process.h"

namespace vozudo::e2e {
namespace {

const char* const kCompletion = VOZUDO_SOURCE_DIR "/packaging/vozudo.bash-completion";

// Single quotes for bash, whatever `text` holds.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class CompletionBoard : public Board {
 protected:
  void SetUp() override {
    Board::SetUp();
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed (apt-get install bash)";
  }
  // What the completion offers for the words typed so far (the last one being completed), one
  // reply a line; what bash wrote to standard error goes to `errors`.
  std::vector<std::string> Offered(const std::vector<std::string>& typed, std::string* errors = nullptr) {
    std::string words;
    for (const std::string& word : typed) words += " " + Quoted(word);
    std::string script = "source " + Quoted(kCompletion) + " || exit 3\n" +
                         "complete -p vozudo >/dev/null || exit 4\n"
                         "COMP_WORDS=(" + Quoted(VOZUDO_BINARY) + words + ")\n" +
                         "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
                         "_vozudo \"${COMP_WORDS[0]}\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                         "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    test_support::ChildSetup bash;
    bash.argv = {"/bin/bash", "--norc", "--noprofile", "-c", script};
    bash.env = {"PATH=" + Root().string() + ":/usr/bin:/bin", "LC_ALL=C"};
    bash.cwd = Root();
    int no_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    bash.input = no_input;
    test_support::ChildRun run = test_support::RunChild(bash);
    ::close(no_input);
    EXPECT_TRUE(run.ended) << "bash did not end in time and was killed";
    EXPECT_EQ(run.status, 0) << "bash status";
    if (errors) *errors = run.errors;
    const std::string& out = run.output;
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      if (end > start) lines.push_back(out.substr(start, end - start));
    }
    return lines;
  }
};

using Offers = std::vector<std::string>;

TEST_F(CompletionBoard, OffersTheOptionsAndTheExampleBoardsDirIds) {
  fs::copy(fs::path(VOZUDO_SOURCE_DIR) / "examples/board", Root(), fs::copy_options::recursive);
  struct Case {
    std::vector<std::string> typed;
    Offers offered;
  };
  const Case cases[] = {
      {{"-"}, {"--help", "--version", "--areas"}},
      {{"--a"}, {"--areas"}},
      {{"--v"}, {"--version"}},
      {{""}, {"MISC", "DOOR", "UPLS"}},
      {{"U"}, {"UPLS"}},
      {{"m"}, {"MISC"}},  // the program upper-cases its command line
      {{"MISC/UP"}, {"MISC/UPLS"}},
      {{"misc/d"}, {"misc/DOOR"}},
      {{"MISC/DOOR/"}, {"MISC/DOOR/MISC", "MISC/DOOR/DOOR", "MISC/DOOR/UPLS"}},
      {{"X"}, {}},
      {{"MISC", "U"}, {"UPLS"}},  // a later argument is more of the same command tail
      {{"MISC", "--a"}, {}},      // an option only as the one argument
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    std::string errors;
    EXPECT_EQ(Offered(c.typed, &errors), c.offered);
    EXPECT_EQ(errors, "");
  }
  EXPECT_FALSE(Exists("VOZUDO.LOG"));
}

// DirIDs are the board's data: offered only when they can be typed, quoted for the command line,
// and never run as shell code.
TEST_F(CompletionBoard, OddDirIdsAreNeverRunAndOnlyTypableOnesOffered) {
  WriteConfig("C:\\FILES.DAT");
  WriteDatabase({MakeRecord("C:\\A\\1.ZIP", "$(X)", 1), MakeRecord("C:\\A\\2.ZIP", "", 1),
                 MakeRecord("C:\\A\\3.ZIP", "mi", 1), MakeRecord("C:\\A\\4.ZIP", "M\x01", 1),
                 MakeRecord("C:\\A\\5.ZIP", "A&B", 1), MakeRecord("C:\\A\\6.ZIP", "M*", 1)});
  WriteText("X", "#!/bin/sh\ntouch RAN\n");  // what the DirID would run
  fs::permissions(At("X"), fs::perms::owner_all);
  EXPECT_EQ(Offered({""}), (Offers{"\\$\\(X\\)", "A\\&B", "M\\*"}));
  EXPECT_EQ(Offered({"M"}), (Offers{"M\\*"}));
  EXPECT_FALSE(Exists("RAN"));
}

TEST_F(CompletionBoard, NoBoardNoDirIdsAndNoComplaint) {
  std::string errors;
  EXPECT_EQ(Offered({""}, &errors), Offers{});
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Offered({"--"}), (Offers{"--help", "--version", "--areas"}));
}

// A Tab in an interactive bash on a real terminal, with a program that never answers (it ignores
// SIGTERM and keeps its output open): the prompt comes back with no DirIDs, the shell's own
// completion works at the next Tab, and the shell holds no more descriptors than before.
TEST_F(CompletionBoard, TabWithAHungProgramReturnsAndTheShellGoesOn) {
  if (!TmuxProgram()) GTEST_SKIP() << "tmux is not installed: the interactive test needs it";
  fs::create_directories(At("bin"));
  WriteText("bin/vozudo", "#!/bin/sh\ntrap '' TERM\nexec sleep 1000\n");
  fs::permissions(At("bin/vozudo"), fs::perms::owner_all);
  WriteText("rc", "source " + ShellQuoted(kCompletion) + "\nPS1='ready> '\n");
  TmuxSession session;
  PaneScript script;
  script.command = "PATH=" + ShellQuoted(At("bin").string()) + ":/usr/bin:/bin bash --noprofile --rcfile " +
                   ShellQuoted(At("rc").string()) + " -i";
  ASSERT_TRUE(session.Start(Root(), script));
  ASSERT_TRUE(session.WaitForText("ready> ")) << "bash did not start";

  // The shell's open descriptors, counted by itself.
  auto descriptors = [&session](const std::string& mark) -> std::string {
    session.SendKeys({mark + "\"\" $(ls /proc/$$/fd | wc -l)", "Enter"});
    PaneRows rows;
    const std::regex line(mark + " ([0-9]+) *");
    std::smatch match;
    bool shown = session.WaitForScreen(
        [&](const PaneRows& screen) {
          for (const std::string& row : screen) {
            if (std::regex_match(row, match, line)) return true;
          }
          return false;
        },
        rows);
    return shown ? match[1].str() : "none shown";
  };
  session.SendKeys({"C-u", "echo "});
  std::string before = descriptors("BEFORE");

  session.SendKeys({"vozudo ", "Tab"});
  session.SendKeys({"C-u", "ech", "Tab"});  // bash's own completion: "echo "
  std::string after = descriptors("AFTER");
  EXPECT_NE(after, "none shown") << "the prompt did not come back after the Tab";
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace vozudo::e2e
