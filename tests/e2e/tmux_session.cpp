// The tmux driver: every tmux command is its own process with a clean environment and no
// terminal of its own, so the tests run the same from a shell, under ctest -j and in CI.
#include "tests/e2e/tmux_session.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/wait_for.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace vozudo::e2e {

namespace {

// Generous: a loaded CI machine may be slow, and a wait that gives up fails the test anyway.
constexpr std::chrono::seconds kPatience{60};
constexpr std::chrono::milliseconds kPollInterval{10};
// How long a held command stands still after a screen that was not yet the one waited for: more
// than two frames of the program's screen (60 a second), so that its next frame is due when it
// goes on and comes before its next read. A hold usually looks at four screens: the empty frame,
// the counter at record 1, the first list line, and the counter past the piece of the database
// that holds the selected records.
constexpr std::chrono::milliseconds kFrameWait{40};
const char* const kSession = "vozudo";

bool Executable(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0 && !fs::is_directory(path); }

struct ProcessResult {
  int status = -1;
  std::string output;
};

// Runs `argv` with `env`, standard input from /dev/null, standard output into the result and
// standard error appended to `errors`.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const fs::path& errors) {
  ProcessResult result;
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int error_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

  test_support::ChildSetup child;
  child.argv = argv;
  child.env = env;
  child.input = null_fd;
  child.errors = error_fd;
  test_support::ChildRun run = test_support::RunChild(child);
  ::close(null_fd);
  ::close(error_fd);
  result.output = run.output;
  if (run.ended) result.status = run.status;
  return result;
}

std::string ReadFile(const fs::path& path) { return test_support::FileBytes(path); }

// The parent and the state letter of a process, from /proc; false when it is gone.
bool ProcessState(pid_t pid, pid_t& parent, char& state) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t name_end = stat.rfind(')');  // the command's name may hold blanks and parentheses
  if (name_end == std::string::npos) return false;
  std::istringstream fields(stat.substr(name_end + 1));
  fields >> state >> parent;
  return static_cast<bool>(fields);
}

size_t CellCount(const std::string& utf8) {
  size_t cells = 0;
  for (unsigned char byte : utf8) cells += (byte & 0xC0) != 0x80;
  return cells;
}

}  // namespace

std::optional<std::string> TmuxProgram() {
  std::string path = "/usr/bin:/bin";
  if (const char* own = std::getenv("PATH")) path = std::string(own) + ":" + path;
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && Executable(fs::path(dir) / "tmux")) return (fs::path(dir) / "tmux").string();
  }
  return std::nullopt;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TmuxSession::~TmuxSession() {
  Release();
  if (started_) Tmux({"kill-server"});
  if (server_ > 0) {
    int status = 0;
    test_support::WaitChild(server_, status, kPatience);
  }
  if (gate_ >= 0) ::close(gate_);
  std::error_code ignored;
  if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
}

bool TmuxSession::Tmux(const std::vector<std::string>& args, std::string* output) {
  std::optional<std::string> program = TmuxProgram();
  if (!program) {
    ADD_FAILURE() << "tmux is not installed";
    return false;
  }
  std::vector<std::string> argv = {*program, "-S", socket_.string(), "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The same as the server's (StartServer): the pane sees only this.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + scratch_.string()};
  ProcessResult run = RunProcess(argv, env, scratch_ / "tmux.errors");
  if (run.status != 0) {
    ADD_FAILURE() << "tmux " << (args.empty() ? "" : args.front()) << " failed (status " << run.status
                  << "): " << ReadFile(scratch_ / "tmux.errors");
    return false;
  }
  if (output) *output = std::move(run.output);
  return true;
}

bool TmuxSession::Start(const fs::path& cwd, const PaneScript& script, int columns, int rows) {
  char pattern[] = "/tmp/vozudo-tmux.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "no directory for the session";
    return false;
  }
  scratch_ = pattern;
  // A server of its own, whose socket goes with the session's directory (tmux leaves it behind).
  socket_ = scratch_ / "socket";
  columns_ = columns;
  if (!StartServer()) return false;

  std::string text = "scratch=" + ShellQuoted(scratch_.string()) + "\n";
  if (script.gated) text += "while [ ! -e \"$scratch/gate\" ]; do sleep 0.02; done\n";
  text += script.before + "\n";
  if (script.holdable) {
    // A subshell of its own, whose process is the program's once the tracer has it.
    if (::mkfifo((scratch_ / "trace-gate").c_str(), 0600) != 0) {
      ADD_FAILURE() << "no gate for the traced command";
      return false;
    }
    text += "(read go < \"$scratch/trace-gate\"; exec " + script.command + ")\n";
  } else {
    text += script.command + "\n";
  }
  text += "status=$?\n";
  text += script.after + "\n";
  // Written whole in one rename, so that a waiting test never reads half of it.
  text += "echo \"$status\" > \"$scratch/status.new\" && mv \"$scratch/status.new\" \"$scratch/status\"\n";
  text += "exec sleep 86400\n";

  started_ = Tmux({"new-session", "-d", "-s", kSession, "-x", std::to_string(columns), "-y",
                   std::to_string(rows), "-c", cwd.string(), "/bin/sh", "-c", text});
  std::string tty;
  if (started_ && Tmux({"display-message", "-p", "-t", kSession, "#{pane_tty}"}, &tty)) {
    tty_ = tty.substr(0, tty.find('\n'));
  }
  return started_;
}

// The server runs as the test's own child rather than as a daemon: the pane's programs then descend
// from the test, which may trace them where the system lets a process trace only its descendants.
bool TmuxSession::StartServer() {
  std::optional<std::string> program = TmuxProgram();
  if (!program) {
    ADD_FAILURE() << "tmux is not installed";
    return false;
  }
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int error_fd = ::open((scratch_ / "tmux.errors").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  test_support::ChildSetup child;
  child.argv = {*program, "-D", "-S", socket_.string(), "-f", "/dev/null"};
  // The server's environment is what the pane sees.
  child.env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + scratch_.string()};
  child.input = null_fd;
  child.output = error_fd;
  child.errors = error_fd;
  child.before_exec = [] { return ::prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 ? 0 : 125; };  // not left behind
  server_ = test_support::StartChild(child);
  ::close(null_fd);
  ::close(error_fd);
  // A client that came before the server listens would start a server of its own.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_.string().copy(address.sun_path, sizeof address.sun_path - 1);
  bool listening = server_ > 0 && test_support::WaitFor(
                                      [&] {
                                        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                                        bool connected =
                                            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                                        ::close(fd);
                                        return connected;
                                      },
                                      kPatience);
  if (!listening) ADD_FAILURE() << "tmux's server never listened: " << ReadFile(scratch_ / "tmux.errors");
  return listening;
}

void TmuxSession::OpenGate() { std::ofstream(scratch_ / "gate").put('\n'); }

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", kSession};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
  // The server writes the keys to the pane on its next turn; one more round trip lets it.
  Tmux({"display-message", "-p", "-t", kSession, ""});
}

PaneRows TmuxSession::Screen() {
  std::string text;
  Tmux({"capture-pane", "-p", "-t", kSession}, &text);
  PaneRows rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t cells = CellCount(line);
    if (cells < static_cast<size_t>(columns_)) line.append(static_cast<size_t>(columns_) - cells, ' ');
    rows.push_back(line);
  }
  return rows;
}

std::string TmuxSession::ScreenWithAttributes() {
  std::string text;
  Tmux({"capture-pane", "-p", "-e", "-t", kSession}, &text);
  return text;
}

PaneCursor TmuxSession::Cursor() {
  std::string text;
  Tmux({"display-message", "-p", "-t", kSession, "#{cursor_x} #{cursor_y} #{cursor_flag}"}, &text);
  std::istringstream fields(text);
  PaneCursor cursor;
  int visible = 0;
  fields >> cursor.column >> cursor.row >> visible;
  cursor.column += 1;
  cursor.row += 1;
  cursor.visible = visible != 0;
  return cursor;
}

void TmuxSession::Resize(int columns, int rows) {
  if (Tmux({"resize-window", "-t", kSession, "-x", std::to_string(columns), "-y", std::to_string(rows)})) {
    columns_ = columns;
  }
}

bool TmuxSession::WaitForScreen(const std::function<bool(const PaneRows&)>& ready, PaneRows& last) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    last = Screen();
    if (ready(last)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::WaitForText(const std::string& text) {
  PaneRows last;
  return WaitForScreen(
      [&text](const PaneRows& rows) {
        for (const std::string& row : rows) {
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      },
      last);
}

bool TmuxSession::Exited() const { return fs::exists(scratch_ / "status"); }

std::optional<int> TmuxSession::WaitForExit() {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!Exited()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
  return std::atoi(ReadFile(scratch_ / "status").c_str());
}

pid_t TmuxSession::CommandAtTheGate() {
  std::string text;
  if (!Tmux({"display-message", "-p", "-t", kSession, "#{pane_pid}"}, &text)) return -1;
  pid_t shell = static_cast<pid_t>(std::atoi(text.c_str()));
  struct stat gate {};
  if (::stat((scratch_ / "trace-gate").c_str(), &gate) != 0) return -1;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
    pid_t parent = 0;
    char state = 0;
    if (!ProcessState(pid, parent, state) || parent != shell) continue;
    // Not some other child of the shell's, such as a command of `before`: this one reads the gate.
    // (std::filesystem::equivalent tells nothing of two names of a FIFO.)
    struct stat input {};
    if (::stat((entry.path() / "fd" / "0").c_str(), &input) == 0 && input.st_dev == gate.st_dev &&
        input.st_ino == gate.st_ino) {
      return pid;
    }
  }
  return -1;
}

bool TmuxSession::HoldWhen(const std::function<bool(const PaneRows&)>& ready, PaneRows& last) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Opened for reading and writing, so that it waits for no reader: the subshell's open of it then
  // ends, and the subshell reads from it until the line comes. Kept open until the session ends.
  if (gate_ < 0) gate_ = ::open((scratch_ / "trace-gate").c_str(), O_RDWR | O_CLOEXEC);
  pid_t pid = -1;
  if (gate_ >= 0) test_support::WaitFor([&] { return (pid = CommandAtTheGate()) > 0; }, kPatience);
  if (pid <= 0 || !traced_.Seize(pid)) {
    ADD_FAILURE() << "the command could not be traced (is it holdable?)";
    last = Screen();
    return false;
  }
  if (::write(gate_, "\n", 1) != 1) {
    ADD_FAILURE() << "the traced command's gate did not open";
    traced_.Release();
    last = Screen();
    return false;
  }
  while (traced_.ToNextReadAfterOutput(deadline)) {
    last = ScreenAsWritten();
    if (ready(last)) return true;
    std::this_thread::sleep_for(kFrameWait);
  }
  last = Screen();
  return false;
}

PaneRows TmuxSession::ScreenAsWritten() {
  // A title set on the pane's terminal after what its programs wrote: once tmux shows it, tmux has
  // read all that came before it. Titles are no part of the screen, the cursor or the attributes.
  const std::string title = "vozudo-mark-" + std::to_string(++marks_);
  const std::string sequence = "\033]2;" + title + "\033\\";
  int fd = ::open(tty_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  bool written = fd >= 0 && ::write(fd, sequence.data(), sequence.size()) == static_cast<ssize_t>(sequence.size());
  if (fd >= 0) ::close(fd);
  EXPECT_TRUE(written) << "no title written to " << tty_;
  std::string shown;
  EXPECT_TRUE(test_support::WaitFor(
      [&] { return Tmux({"display-message", "-p", "-t", kSession, "#{pane_title}"}, &shown) && shown == title + "\n"; },
      kPatience))
      << "tmux never showed the title " << title << ": " << shown;
  return Screen();
}

void TmuxSession::SignalHeld(int signal) {
  if (traced_.Held()) ::kill(traced_.Pid(), signal);
}

void TmuxSession::Release() { traced_.Release(); }

}  // namespace vozudo::e2e
