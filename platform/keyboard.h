// The keyboard: standard input read without waiting. On a terminal it is put in raw mode without
// echo for the run; any other standard input gives one key per byte read.
#pragma once

#include <cstdint>
#include <deque>
#include <termios.h>

namespace vozudo::platform {

// A key as the PC keyboard gives it: a character code, or code 0 (E0h / F0h on an enhanced
// keyboard) with the key's scan code.
struct KeyPress {
  uint8_t character = 0;
  uint8_t scan = 0;
};

enum class PollResult : uint8_t { None, Key, Exhausted };

class Keyboard {
 public:
  Keyboard(int fd, bool is_terminal);
  ~Keyboard() { Restore(); }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  bool IsTerminal() const { return is_terminal_; }
  // Never waits. Exhausted only for redirected input that has reached its end.
  PollResult Poll(KeyPress& key);
  // Drops every key typed so far.
  void DiscardTypedAhead();
  // Waits for one key, without echo. Gives false when the input ends or a signal arrives first.
  bool WaitKey(KeyPress& key);
  // Puts the terminal's modes back as they were found; safe to call more than once.
  void Restore();

 private:
  void ReadAvailable();

  int fd_;
  bool is_terminal_;
  bool raw_ = false;
  termios saved_{};
  std::deque<KeyPress> pending_;
};

}  // namespace vozudo::platform
