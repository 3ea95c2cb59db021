// The terminal renderer: what it sends for a screen model, checked as bytes and, where the cells
// matter, by showing the bytes in a tmux pane and reading the pane back.
#include "screen/terminal_renderer.h"

#include "terminal/frame_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"
#include "screen/cp437.h"

namespace vozudo::screen {
namespace {

// Sets environment variables for one test and puts the old values back after it.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The renderer's output read back from a pipe (which has no size: it counts as 80 x 25).
class PipeOutput {
 public:
  PipeOutput() {
    if (pipe(fds_) != 0) std::abort();
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
    out_.emplace(fds_[1]);
  }
  ~PipeOutput() {
    out_.reset();
    close(fds_[0]);
    close(fds_[1]);
  }
  platform::StdOutput& Out() { return *out_; }
  // Everything sent since the last call.
  std::string Take() {
    std::string bytes;
    char chunk[65536];
    ssize_t n;
    while ((n = read(fds_[0], chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    all_ += bytes;
    return bytes;
  }
  const std::string& All() {
    Take();
    return all_;
  }

 private:
  int fds_[2];
  std::optional<platform::StdOutput> out_;
  std::string all_;
};

// A pseudo-terminal of a chosen size; the renderer writes to its terminal side.
class PseudoTerminal {
 public:
  PseudoTerminal(int rows, int columns) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (terminal_ < 0) return;
    termios modes{};
    tcgetattr(terminal_, &modes);
    cfmakeraw(&modes);
    tcsetattr(terminal_, TCSANOW, &modes);
    Resize(rows, columns);
    out_.emplace(terminal_);
  }
  ~PseudoTerminal() {
    out_.reset();
    if (terminal_ >= 0) close(terminal_);
    if (master_ >= 0) close(master_);
  }
  bool Ok() const { return out_.has_value(); }
  platform::StdOutput& Out() { return *out_; }
  void Resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // What the terminal received; waits a little for bytes still on their way.
  std::string Take() {
    std::string bytes;
    char chunk[65536];
    pollfd p{master_, POLLIN, 0};
    for (int wait = 2000; poll(&p, 1, wait) > 0; wait = 100) {
      ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
  }

 private:
  int master_ = -1, terminal_ = -1;
  std::optional<platform::StdOutput> out_;
};

// `command` run by /bin/sh with the test's environment, its output caught, standard
// input the null device and, like every child of a test, bounded by time.
test_support::ChildRun Shell(const std::string& command) {
  test_support::ChildSetup shell;
  shell.argv = {"/bin/sh", "-c", command};
  shell.env = test_support::ThisEnvironment();
  int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  shell.input = no_input;
  test_support::ChildRun run = test_support::RunChild(shell);
  close(no_input);
  EXPECT_TRUE(run.ended) << command << ": did not end in time and was killed";
  return run;
}

bool HaveTmux() { return Shell("tmux -V >/dev/null 2>&1").status == 0; }

// A tmux pane after it was shown some bytes: its rows (trailing blanks kept), its cursor, and
// how many rows scrolled off its top.
struct Pane {
  std::vector<std::string> rows;
  int cursor_row = 0, cursor_column = 0;  // from 1
  bool cursor_visible = false;
  int scrolled_off = 0;
};

Pane ShowInTmux(const std::string& bytes, int rows, int columns) {
  platform::ScratchDirectory scratch;
  scratch.Write("bytes", bytes);
  static int sessions = 0;
  std::string tmux = "LC_ALL=C.UTF-8 tmux -u -f /dev/null -L vozudo-renderer-" + std::to_string(getpid()) + "-" +
                     std::to_string(++sessions);
  std::string shown = tmux + " new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                      " \"cat '" + scratch.Path("bytes") + "'; " + tmux + " wait-for -S shown; exec sleep 60\"";
  Shell(shown + " && " + tmux + " wait-for shown");
  Pane pane;
  std::string captured = Shell(tmux + " capture-pane -p -N").output;
  size_t start = 0;
  for (size_t end; (end = captured.find('\n', start)) != std::string::npos; start = end + 1) {
    pane.rows.push_back(captured.substr(start, end - start));
  }
  std::string state = Shell(tmux + " display -p '#{cursor_y} #{cursor_x} #{cursor_flag} #{history_size}'").output;
  int visible = 0;
  std::sscanf(state.c_str(), "%d %d %d %d", &pane.cursor_row, &pane.cursor_column, &visible, &pane.scrolled_off);
  ++pane.cursor_row;
  ++pane.cursor_column;
  pane.cursor_visible = visible != 0;
  Shell(tmux + " kill-server");
  return pane;
}

// Row `row` of the model as the terminal shows it: `columns` glyphs, UTF-8.
std::string ShownRow(const ConsoleModel& model, int row, int columns) {
  std::string text;
  for (int column = 1; column <= columns; ++column) text += Cp437Glyph(model.At(row, column).character, true);
  return text;
}

// Cursor addressing of xterm-256color: "ESC [ row ; column H".
std::string Cup(int row, int column) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H"; }

const std::string kHideCursor = "\x1b[?25l";
const std::string kShowCursor = "\x1b[?12l\x1b[?25h";
const std::string kDefaultAttributes = "\x1b(B\x1b[m";
const std::string kClear = "\x1b[H\x1b[2J";

size_t Occurrences(const std::string& bytes, const std::string& sequence) {
  size_t count = 0;
  for (size_t at = bytes.find(sequence); at != std::string::npos; at = bytes.find(sequence, at + 1)) ++count;
  return count;
}

// The glyphs in some output: what is left when the escape sequences are taken out.
std::string Glyphs(const std::string& bytes) {
  static const std::regex kSequence("\x1b(\\[[0-9;?]*[A-Za-z]|\\(B)");
  return std::regex_replace(bytes, kSequence, "");
}

// Every cursor addressing in some output, as (row, column).
std::vector<std::pair<int, int>> Addressed(const std::string& bytes) {
  static const std::regex kCup("\x1b\\[([0-9]+);([0-9]+)H");
  std::vector<std::pair<int, int>> places;
  for (std::sregex_iterator it(bytes.begin(), bytes.end(), kCup), end; it != end; ++it) {
    places.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
  }
  return places;
}

// The rows of an 80 x 25 terminal after it was sent `bytes` with one-byte glyphs: enough of a
// terminal to follow cursor addressing; other sequences change nothing.
std::vector<std::string> ScreenFromBytes(const std::string& bytes) {
  std::vector<std::string> rows(25, std::string(80, ' '));
  int row = 0, column = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b') {
      size_t end = i + 1;
      if (end < bytes.size() && bytes[end] == '[') {
        while (++end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) {}
        int r = 0, c = 0;
        if (bytes[end] == 'H' && std::sscanf(bytes.c_str() + i, "\x1b[%d;%dH", &r, &c) == 2) {
          row = r - 1;
          column = c - 1;
        }
      } else {
        ++end;  // a two-byte form such as ESC ( B
      }
      i = end;
    } else if (row < 25 && column < 80) {
      rows[row][column++] = bytes[i];
    }
  }
  return rows;
}

// A model as the program leaves it after a few of its operations.
ConsoleModel SampleScreen() {
  ConsoleModel model;
  model.ClearScreen();
  model.MoveCursor(1, 30);
  model.WriteText("VORN File Verify v1.0", true);
  model.MoveCursor(3, 1);
  model.WriteText(std::string(80, '\xcd'), true);
  model.MoveCursor(9, 1);
  model.WriteText("C:\\FILES\\A.ZIP", false);
  model.MoveCursor(std::nullopt, 57);
  model.WriteText("\xfb", true);
  model.MoveCursor(24, 29);
  model.WriteText("Press any key to abort", false);
  return model;
}

class TerminalRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.Set("TERM", "xterm-256color");
    environment_.Set("LC_ALL", "C.UTF-8");
    environment_.Set("TERMINFO", nullptr);
  }
  std::unique_ptr<TerminalRenderer> OpenOn(platform::StdOutput& out) {
    auto renderer = TerminalRenderer::Open(out);
    EXPECT_NE(renderer, nullptr);
    return renderer;
  }

  ScopedEnvironment environment_;
};

TEST_F(TerminalRendererTest, OpensOnlyForATerminalItCanDrive) {
  PipeOutput pipe;
  const struct {
    const char* term;
    bool opens;
  } cases[] = {
      {nullptr, false}, {"", false}, {"dumb", false}, {"no-such-terminal", false},
      {"xterm-256color", true}, {"linux", true}, {"vt100", true},
  };
  for (const auto& c : cases) {
    environment_.Set("TERM", c.term);
    EXPECT_EQ(TerminalRenderer::Open(pipe.Out()) != nullptr, c.opens) << (c.term ? c.term : "(unset)");
  }
  EXPECT_EQ(pipe.Take(), "");  // opening sends nothing
}

TEST_F(TerminalRendererTest, FirstDrawHidesTheCursorAndPaintsEveryCell) {
  PipeOutput pipe;
  auto renderer = OpenOn(pipe.Out());
  ConsoleModel model = SampleScreen();
  renderer->Draw(model);
  std::string drawn = pipe.Take();
  EXPECT_EQ(drawn.substr(0, kHideCursor.size()), kHideCursor);
  std::string expected;
  for (int row = 1; row <= 25; ++row) expected += ShownRow(model, row, 80);
  EXPECT_EQ(Glyphs(drawn), expected);
  // Neither an alternate screen nor a clear: the screen is painted cell by cell.
  for (const char* unwanted : {"\x1b[?1049", "\x1b[?47", "\x1b[2J", "\x1b[J", "\x1b[K"}) {
    EXPECT_EQ(drawn.find(unwanted), std::string::npos) << unwanted;
  }
  // Each row is addressed once, at its start; the glyphs of a row follow one another.
  std::vector<std::pair<int, int>> rows;
  for (int row = 1; row <= 25; ++row) rows.emplace_back(row, 1);
  EXPECT_EQ(Addressed(drawn), rows);
}

TEST_F(TerminalRendererTest, LaterDrawsSendOnlyWhatChanged) {
  PipeOutput pipe;
  auto renderer = OpenOn(pipe.Out());
  ConsoleModel model = SampleScreen();
  renderer->Draw(model);
  pipe.Take();

  renderer->Draw(model);
  EXPECT_EQ(pipe.Take(), "") << "nothing changed";

  model.MoveCursor(10, 20);
  model.WriteText("xy", false);
  renderer->Draw(model);
  EXPECT_EQ(pipe.Take(), Cup(10, 20) + "xy");

  model.WriteText("w", false);  // right after the last cell sent: no addressing needed
  renderer->Draw(model);
  EXPECT_EQ(pipe.Take(), "w");

  model.MoveCursor(10, 20);
  model.WriteText("q", false);
  model.MoveCursor(10, 20);
  model.WriteText("x", false);  // changed and changed back between two draws
  renderer->Draw(model);
  EXPECT_EQ(pipe.Take(), "");

  model.MoveCursor(1, 30);
  model.WriteText("R", false);
  model.MoveCursor(3, 80);
  model.WriteText("-", false);
  model.MoveCursor(4, 1);
  model.WriteText("=", false);
  renderer->Draw(model);
  EXPECT_EQ(pipe.Take(), Cup(1, 30) + "R" + Cup(3, 80) + "-" + Cup(4, 1) + "=");
}

TEST_F(TerminalRendererTest, ScrollingTheBandRedrawsOnlyTheBand) {
  PipeOutput pipe;
  auto renderer = OpenOn(pipe.Out());
  ConsoleModel model = SampleScreen();
  ASSERT_TRUE(model.SetScrollBand(9, 22));
  for (int line = 0; line < 14; ++line) model.WriteText("line " + std::to_string(line), true);
  renderer->Draw(model);
  pipe.Take();
  model.WriteText("line 14", true);  // on row 22: the band scrolls
  renderer->Draw(model);
  std::string drawn = pipe.Take();
  ASSERT_FALSE(drawn.empty());
  for (auto [row, column] : Addressed(drawn)) {
    EXPECT_GE(row, 9);
    EXPECT_LE(row, 22);
  }
}

TEST_F(TerminalRendererTest, GlyphsAreUtf8OrTheNearestAscii) {
  const struct {
    const char* locale;
    uint8_t code;
    std::string shown;
  } cases[] = {
      {"C.UTF-8", 205, "\xe2\x95\x90"}, {"C.UTF-8", 251, "\xe2\x88\x9a"}, {"C.UTF-8", 1, "\xe2\x98\xba"},
      {"C.UTF-8", 8, "\xe2\x97\x98"},   {"C.UTF-8", 127, "\xe2\x8c\x82"}, {"C.UTF-8", 130, "\xc3\xa9"},
      {"C.UTF-8", 'A', "A"},            {"C", 205, "="},                  {"C", 251, "v"},
      {"C", 1, "o"},                    {"C", 8, "#"},                    {"C", 130, "e"},
      {"POSIX", 186, "|"},              {"C", 'A', "A"},
  };
  for (const auto& c : cases) {
    environment_.Set("LC_ALL", c.locale);
    PipeOutput pipe;
    auto renderer = OpenOn(pipe.Out());
    ConsoleModel model;
    model.ClearScreen();
    renderer->Draw(model);
    pipe.Take();
    model.MoveCursor(5, 7);
    model.PutChars(std::string(1, static_cast<char>(c.code)));
    renderer->Draw(model);
    EXPECT_EQ(pipe.Take(), Cup(5, 7) + c.shown) << c.locale << " code " << int(c.code);
  }
}

// The board's bytes in its code page, the program's own as ever; a cell that only becomes the
// board's is drawn again.
TEST_F(TerminalRendererTest, TheBoardsBytesInItsCodePage) {
  platform::CodePage cp866 = *platform::CodePage::Build(866);
  const struct {
    const char* locale;
    bool board;
    uint8_t code;
    std::string shown;
  } cases[] = {
      {"C.UTF-8", true, 0x8E, "\xd0\x9e"},  {"C.UTF-8", false, 0x8E, "\xc3\x84"},
      {"C.UTF-8", true, 0xCD, "\xe2\x95\x90"}, {"C.UTF-8", false, 0xFB, "\xe2\x88\x9a"},
      {"C", true, 0x8E, "?"},                  {"C", false, 0x8E, "A"},
      {"C.UTF-8", true, 'A', "A"},
  };
  for (const auto& c : cases) {
    environment_.Set("LC_ALL", c.locale);
    PipeOutput pipe;
    auto renderer = TerminalRenderer::Open(pipe.Out(), &cp866);
    ASSERT_NE(renderer, nullptr);
    ConsoleModel model;
    model.SetBoardGlyphs(true);
    model.ClearScreen();
    model.MoveCursor(5, 7);
    model.PutChars(std::string(1, static_cast<char>(c.code)));
    renderer->Draw(model);
    pipe.Take();
    model.MoveCursor(5, 7);
    model.BoardText(c.board);
    model.PutChars(std::string(1, static_cast<char>(c.code)));
    renderer->Draw(model);
    EXPECT_EQ(pipe.Take(), c.board ? Cup(5, 7) + c.shown : "") << c.locale << " code " << int(c.code);
    if (!c.board) {
      model.MoveCursor(6, 1);
      model.PutChars(std::string(1, static_cast<char>(c.code)));
      renderer->Draw(model);
      EXPECT_EQ(pipe.Take(), Cup(6, 1) + c.shown) << c.locale << " code " << int(c.code);
    }
  }
}

TEST_F(TerminalRendererTest, FinishShowsTheCursorWhereTheModelHasIt) {
  const struct {
    const char* what;
    int row, column;  // where the model's cursor is put
    std::string text;  // then written there
    int shown_row, shown_column;
  } cases[] = {
      {"inside a row", 12, 5, "", 12, 5},
      {"after a line end", 9, 1, "Completed...\r", 10, 1},
      {"past the end of a row", 3, 1, std::string(80, 'x'), 3, 80},
      {"on the last row", 25, 1, "", 25, 1},
  };
  for (const auto& c : cases) {
    PipeOutput pipe;
    auto renderer = OpenOn(pipe.Out());
    ConsoleModel model = SampleScreen();
    renderer->Draw(model);
    model.MoveCursor(c.row, c.column);
    model.PutChars(c.text);
    renderer->Finish(model);
    std::string all = pipe.All();
    std::string tail = Cup(c.shown_row, c.shown_column) + kShowCursor;
    ASSERT_GE(all.size(), tail.size()) << c.what;
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail) << c.what;
    EXPECT_EQ(all.find(kShowCursor), all.size() - kShowCursor.size()) << c.what << ": shown only at the end";
  }
}

TEST_F(TerminalRendererTest, FinishDrawsWhatIsStillPending) {
  PipeOutput pipe;
  auto renderer = OpenOn(pipe.Out());
  ConsoleModel model = SampleScreen();
  renderer->Update(model);
  model.MoveCursor(20, 1);
  model.WriteText("Aborting...", true);
  renderer->Update(model);  // may be held back: it comes right after a draw
  renderer->Finish(model);
  std::string all = pipe.All();
  EXPECT_NE(Glyphs(all).find("Aborting..."), std::string::npos);
}

TEST_F(TerminalRendererTest, UpdateDrawsAtMostAboutSixtyTimesASecond) {
  environment_.Set("LC_ALL", "C");
  PipeOutput pipe;
  auto renderer = OpenOn(pipe.Out());
  ConsoleModel model = SampleScreen();
  renderer->Update(model);
  EXPECT_NE(pipe.Take(), "") << "the first update draws";

  model.MoveCursor(10, 1);
  int draws = 0;
  auto start = std::chrono::steady_clock::now();
  for (int n = 1; n <= 20000; ++n) {
    model.MoveCursor(std::nullopt, 1);
    model.WriteText(" " + std::to_string(n) + " ", false);
    renderer->Update(model);
    if (!pipe.Take().empty()) ++draws;
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  int frames = static_cast<int>(elapsed / std::chrono::milliseconds(16));
  EXPECT_LE(draws, frames + 1);

  renderer->Draw(model);  // and nothing is lost: the terminal now shows the last counter
  EXPECT_EQ(ScreenFromBytes(pipe.All())[10 - 1].substr(0, 7), " 20000 ");

  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  renderer->Update(model);
  EXPECT_EQ(pipe.Take(), "") << "nothing changed";
  model.MoveCursor(std::nullopt, 1);
  model.WriteText(" 20001 ", false);
  renderer->Update(model);
  EXPECT_EQ(Glyphs(pipe.Take()), "1") << "a change after a pause is drawn at once";
}

// Updates are paced by the frame timer, which a full draw stops so that no tick breaks the wait
// that follows it; the next update that draws starts it again.
TEST_F(TerminalRendererTest, FullDrawsStopTheFrameTimerAndUpdatesStartIt) {
  PipeOutput pipe;
  auto renderer = OpenOn(pipe.Out());
  ConsoleModel model = SampleScreen();
  renderer->Update(model);
  EXPECT_TRUE(platform::FrameTimerRunning());
  renderer->Draw(model);
  EXPECT_FALSE(platform::FrameTimerRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  model.MoveCursor(10, 1);
  model.WriteText("after the wait", false);
  renderer->Update(model);
  EXPECT_EQ(ScreenFromBytes(pipe.All())[10 - 1].substr(0, 14), "after the wait") << "drawn at once";
  EXPECT_TRUE(platform::FrameTimerRunning());
  renderer.reset();
  EXPECT_FALSE(platform::FrameTimerRunning()) << "a renderer that goes takes its timer along";
}

TEST_F(TerminalRendererTest, BellsSoundAfterTheContentAndAreNotHeldBack) {
  PipeOutput pipe;
  auto renderer = OpenOn(pipe.Out());
  ConsoleModel model = SampleScreen();
  renderer->Draw(model);
  pipe.Take();
  model.MoveCursor(10, 1);
  model.WriteText("beep", false);
  renderer->Bell();
  renderer->Bell();
  renderer->Update(model);  // right after a draw, but a bell is waiting
  EXPECT_EQ(pipe.Take(), Cup(10, 1) + "beep\a\a");
  renderer->Bell();
  renderer->Update(model);
  EXPECT_EQ(pipe.Take(), "\a");
  renderer->Update(model);
  EXPECT_EQ(pipe.Take(), "");
}

// Terminal descriptions made for the test: terminals that wrap at once after their last column.
class MadeUpTerminals : public TerminalRendererTest {
 protected:
  void SetUp() override {
    TerminalRendererTest::SetUp();
    scratch_.Write("made-up.src",
                   "vozudo-wraps|wraps at once after the last column,\n"
                   "\tam, cols#80, lines#25, bel=^G, civis=\\E[?25l, cnorm=\\E[?25h,\n"
                   "\tcup=\\E[%i%p1%d;%p2%dH, sgr0=\\E[m,\n"
                   "vozudo-wraps-unless-told|wraps at once but can be told not to,\n"
                   "\trmam=\\E[?7l, smam=\\E[?7h, use=vozudo-wraps,\n"
                   "vozudo-no-addressing|cannot place its cursor,\n"
                   "\tam, cols#80, lines#25, bel=^G,\n"
                   "vozudo-erases|no clear, but it erases to the end of the screen,\n"
                   "\tam, xenl, cols#80, lines#25, bel=^G, civis=\\E[?25l, cnorm=\\E[?25h,\n"
                   "\tcup=\\E[%i%p1%d;%p2%dH, sgr0=\\E[m, ed=\\E[J,\n");
    std::string compile = "tic -o '" + scratch_.Root() + "' '" + scratch_.Path("made-up.src") + "' 2>/dev/null";
    if (Shell(compile).status != 0) GTEST_SKIP() << "tic cannot compile descriptions here";
    environment_.Set("TERMINFO", scratch_.Root().c_str());
    environment_.Set("LC_ALL", "C");
  }

  platform::ScratchDirectory scratch_;
};

TEST_F(MadeUpTerminals, LastCellNeverScrollsTheTerminal) {
  const struct {
    const char* term;
    std::string last_cell;  // what is sent for the bottom-right cell, after the cell left of it
  } cases[] = {
      {"xterm-256color", "Z"},                            // it waits for the next character to wrap
      {"vozudo-wraps-unless-told", "\x1b[?7lZ\x1b[?7h"},  // wrapping is switched off around it
      {"vozudo-wraps", ""},                               // the cell cannot be written safely
  };
  for (const auto& c : cases) {
    environment_.Set("TERM", c.term);
    PipeOutput pipe;
    auto renderer = OpenOn(pipe.Out());
    ASSERT_NE(renderer, nullptr);
    ConsoleModel model;
    model.ClearScreen();
    model.MoveCursor(25, 79);
    model.WriteText("YZ", false);
    renderer->Draw(model);
    std::string drawn = pipe.Take();
    size_t y = drawn.rfind('Y');
    ASSERT_NE(y, std::string::npos) << c.term;
    EXPECT_EQ(drawn.substr(y + 1), c.last_cell) << c.term;
  }
}

// A terminal without a clear of its own is cleared from its first cell to the end.
TEST_F(MadeUpTerminals, LargerTerminalWithoutAClearIsErasedFromItsHome) {
  environment_.Set("TERM", "vozudo-erases");
  PseudoTerminal terminal(40, 120);
  ASSERT_TRUE(terminal.Ok());
  auto renderer = OpenOn(terminal.Out());
  ASSERT_NE(renderer, nullptr);
  renderer->Draw(SampleScreen());
  std::string drawn = terminal.Take();
  const std::string erase = Cup(1, 1) + "\x1b[J";
  EXPECT_EQ(Occurrences(drawn, erase), 1u);
  EXPECT_LT(drawn.find(erase), drawn.find(Cup(1, 1), drawn.find(erase) + 1)) << "erased before the first cell";
}

TEST_F(MadeUpTerminals, NoRendererForATerminalThatCannotPlaceItsCursor) {
  environment_.Set("TERM", "vozudo-no-addressing");
  PipeOutput pipe;
  EXPECT_EQ(TerminalRenderer::Open(pipe.Out()), nullptr);
}

class TerminalSizes : public TerminalRendererTest {};

// A terminal smaller than the screen shows what fits, a larger one the screen in its top-left
// corner and nothing else, one of the same size all of it; none of them scrolls, even when the
// terminal's bottom-right cell is written. Each terminal is full of old text (X) before the
// renderer draws: what the screen does not cover is cleared once, at the first draw.
TEST_F(TerminalSizes, EachSizeShowsTheScreenFromItsTopLeft) {
  const struct {
    const char* what;
    int rows, columns;  // the terminal's
    int text_row, text_column;
    std::string text;  // written into the sample screen there
    std::optional<std::pair<int, int>> cursor;  // then the model's cursor put there
    int shown_row, shown_column;  // where the terminal shows its cursor at the end
    bool cleared;  // the old text beyond the screen is cleared (the whole terminal at once)
  } cases[] = {
      // The text ends in the terminal's bottom-right cell; the model's column 60 is its last.
      {"smaller", 20, 60, 20, 55, "EDGE!", std::nullopt, 20, 60, false},
      {"larger", 40, 120, 25, 1, std::string(80, 'L'), std::nullopt, 25, 80, true},
      {"exact fit", 25, 80, 25, 71, "last cell!", std::pair{9, 1}, 9, 1, false},
      {"wider only", 25, 100, 25, 71, "last cell!", std::nullopt, 25, 80, true},
      {"taller only", 30, 80, 25, 1, std::string(80, 'L'), std::nullopt, 25, 80, true},
      {"narrower but taller", 30, 60, 25, 55, "EDGE!", std::nullopt, 25, 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PseudoTerminal terminal(c.rows, c.columns);
    ASSERT_TRUE(terminal.Ok());
    auto renderer = OpenOn(terminal.Out());
    ConsoleModel model = SampleScreen();
    model.MoveCursor(c.text_row, c.text_column);
    model.WriteText(c.text, false);
    if (c.cursor) model.MoveCursor(c.cursor->first, c.cursor->second);
    renderer->Finish(model);
    std::string drawn = terminal.Take();
    int shown_rows = std::min(c.rows, 25), shown_columns = std::min(c.columns, 80);
    for (auto [row, column] : Addressed(drawn)) {
      EXPECT_LE(row, shown_rows);
      EXPECT_LE(column, shown_columns);
    }
    EXPECT_EQ(Occurrences(drawn, kClear), c.cleared ? 1u : 0u);
    if (c.cleared) {
      EXPECT_LT(drawn.find(kClear), drawn.find(Cup(1, 1))) << "cleared before the first cell";
    }
    if (!HaveTmux()) continue;
    std::string old_text(static_cast<size_t>(c.rows * c.columns), 'X');
    Pane pane = ShowInTmux(old_text + drawn, c.rows, c.columns);
    ASSERT_EQ(pane.rows.size(), static_cast<size_t>(c.rows));
    // tmux gives back the cells that were written, trailing blanks included, and no others.
    for (int row = 1; row <= shown_rows; ++row) {
      EXPECT_EQ(pane.rows[row - 1], ShownRow(model, row, shown_columns)) << "row " << row;
    }
    for (int row = shown_rows + 1; row <= c.rows; ++row) EXPECT_EQ(pane.rows[row - 1], "") << "row " << row;
    if (c.cleared) {
      // tmux may keep a screen that is cleared whole in its history (its scroll-on-clear), all of it.
      EXPECT_TRUE(pane.scrolled_off == 0 || pane.scrolled_off == c.rows) << pane.scrolled_off;
    } else {
      EXPECT_EQ(pane.scrolled_off, 0);
    }
    EXPECT_EQ(pane.cursor_row, c.shown_row);
    EXPECT_EQ(pane.cursor_column, c.shown_column);
    EXPECT_TRUE(pane.cursor_visible);
  }
  if (!HaveTmux()) GTEST_SKIP() << "no tmux: what the terminals show was not checked";
}

// The clear belongs to the first draw alone: later draws, a redraw after a resize and the last
// draw send only cells.
TEST_F(TerminalSizes, LargerTerminalIsClearedAtTheFirstDrawOnly) {
  PseudoTerminal terminal(40, 120);
  ASSERT_TRUE(terminal.Ok());
  auto renderer = OpenOn(terminal.Out());
  ConsoleModel model = SampleScreen();
  renderer->Draw(model);
  auto every_cell = [&model] {
    std::string glyphs;
    for (int row = 1; row <= 25; ++row) glyphs += ShownRow(model, row, 80);
    return glyphs;
  };
  std::string first = terminal.Take();
  EXPECT_EQ(Occurrences(first, kClear), 1u);
  EXPECT_EQ(first.substr(0, kHideCursor.size()), kHideCursor);
  EXPECT_EQ(Glyphs(first), every_cell()) << "every cell painted after the clear";

  model.MoveCursor(10, 20);
  model.WriteText("xy", false);
  renderer->Draw(model);
  EXPECT_EQ(terminal.Take(), Cup(10, 20) + "xy");

  terminal.Resize(50, 130);
  raise(SIGWINCH);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  renderer->Update(model);
  std::string redrawn = terminal.Take();
  EXPECT_EQ(Glyphs(redrawn), every_cell());
  EXPECT_EQ(Occurrences(redrawn, kClear), 0u);
  renderer->Finish(model);
  EXPECT_EQ(Occurrences(terminal.Take(), kClear), 0u);
}

TEST_F(TerminalSizes, DrawsHideTheCursorUntilFinish) {
  PseudoTerminal terminal(25, 80);
  ASSERT_TRUE(terminal.Ok());
  auto renderer = OpenOn(terminal.Out());
  ConsoleModel model = SampleScreen();
  renderer->Draw(model);
  if (!HaveTmux()) GTEST_SKIP() << "no tmux";
  EXPECT_FALSE(ShowInTmux(terminal.Take(), 25, 80).cursor_visible);
}

TEST_F(TerminalSizes, ResizeRedrawsEverythingAtTheNewSize) {
  PseudoTerminal terminal(20, 60);
  ASSERT_TRUE(terminal.Ok());
  auto renderer = OpenOn(terminal.Out());
  ConsoleModel model = SampleScreen();
  renderer->Draw(model);
  std::string fitted;
  for (int row = 1; row <= 20; ++row) fitted += ShownRow(model, row, 60);
  EXPECT_EQ(Glyphs(terminal.Take()), fitted);

  terminal.Resize(25, 80);
  raise(SIGWINCH);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  renderer->Update(model);  // the model has not changed, the terminal has
  std::string redrawn = terminal.Take();
  std::string expected;
  for (int row = 1; row <= 25; ++row) expected += ShownRow(model, row, 80);
  EXPECT_EQ(Glyphs(redrawn), expected);
  EXPECT_EQ(Addressed(redrawn).size(), 25u);
}

}  // namespace
}  // namespace vozudo::screen
