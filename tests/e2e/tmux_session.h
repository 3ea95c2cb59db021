// A detached tmux session on a server of its own that runs one shell script in a pane, for tests
// that look at the program on a real terminal: keys sent, screen and cursor read back.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/traced_command.h"

namespace vozudo::e2e {

namespace fs = std::filesystem;

// The absolute path of the tmux program, or nothing when it is not installed.
std::optional<std::string> TmuxProgram();

// A text as one word for /bin/sh.
std::string ShellQuoted(const std::string& text);

// What the pane runs, one after the other. The shell variable `scratch` names the session's own
// directory, and `status` holds the command's exit status in `after`.
struct PaneScript {
  std::string before;   // shell lines run before the command
  std::string command;  // the command under test, with its redirections
  std::string after;    // shell lines run after it
  // When set, the pane waits for OpenGate() before `before`: keys sent until then wait in the
  // terminal's input, typed ahead of the command.
  bool gated = false;
  // When set, the command waits until HoldWhen follows it, and is then started by `exec`: it must
  // be one program with its arguments and redirections.
  bool holdable = false;
};

struct PaneCursor {
  int row = 0;     // from 1
  int column = 0;  // from 1
  bool visible = false;
};

// One pane's visible rows, each as UTF-8 and padded with blanks to the pane's width in cells.
using PaneRows = std::vector<std::string>;

class TmuxSession {
 public:
  TmuxSession() = default;
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;
  ~TmuxSession();  // kills the server and removes the session's directory

  // Starts the server and a session of columns x rows whose pane runs `script` in `cwd` with
  // LANG=C.UTF-8 and tmux's own TERM. After the script the pane stays, so the screen does too.
  bool Start(const fs::path& cwd, const PaneScript& script, int columns = 80, int rows = 25);

  const fs::path& Scratch() const { return scratch_; }
  void OpenGate();

  // Key names as tmux knows them ("q", "F1", "M-BSpace"); returns once the pane has them.
  void SendKeys(const std::vector<std::string>& keys);
  PaneRows Screen();
  // The screen with tmux's escape sequences for every attribute or colour that is not the default.
  std::string ScreenWithAttributes();
  PaneCursor Cursor();
  void Resize(int columns, int rows);

  // Polls the screen until `ready` holds for it; a bounded wait. Gives whether it did, and the
  // last screen seen in `last`.
  bool WaitForScreen(const std::function<bool(const PaneRows&)>& ready, PaneRows& last);
  // Polls until the screen shows `text` somewhere.
  bool WaitForText(const std::string& text);
  // Waits, bounded, for the command to end; its exit status, or nothing when it did not end.
  std::optional<int> WaitForExit();
  // Whether the command has ended, looking once.
  bool Exited() const;

  // Follows a holdable command from its start and holds it at the first read of a file at an
  // offset (in the walk, of a piece of the database) where `ready` holds for the screen it wrote
  // so far; keys sent now arrive at a known point of its run. The command cannot pass such a read
  // without the test, so a late test never misses the middle of a short walk. A bounded wait;
  // gives whether it held, and the last screen seen in `last`.
  bool HoldWhen(const std::function<bool(const PaneRows&)>& ready, PaneRows& last);
  void Release();  // lets a held command go on
  void SignalHeld(int signal);  // delivered when the held command goes on

  // Runs one tmux command on this session's server; false when tmux fails (reported as a failure).
  bool Tmux(const std::vector<std::string>& args, std::string* output = nullptr);

 private:
  pid_t CommandAtTheGate();  // the pane shell's child that waits to be traced, or -1
  bool StartServer();
  // The screen once tmux has taken in everything the pane's programs wrote before this call.
  PaneRows ScreenAsWritten();

  fs::path socket_;
  fs::path scratch_;
  fs::path tty_;  // the pane's terminal
  int columns_ = 80;
  bool started_ = false;
  pid_t server_ = -1;  // tmux's server, a child of the test's own
  int gate_ = -1;      // the holdable command's way to its start, once opened
  int marks_ = 0;      // titles set by ScreenAsWritten so far
  TracedCommand traced_;
};

}  // namespace vozudo::e2e
