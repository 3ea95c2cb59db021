// The keyboard: standard input read without waiting. On a terminal it is put in raw mode without
// echo for the run and its key sequences are decoded into PC keys; any other standard input
// gives one key per byte read.
#pragma once

#include <deque>
#include <termios.h>

#include "platform/key_decoder.h"
#include "platform/key_press.h"

namespace vozudo::platform {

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
  // Waits for one key, without echo. Gives false when the input ends or a signal arrives first
  // (a resize of the terminal does not end the wait).
  bool WaitKey(KeyPress& key);
  // Puts the terminal's modes back as they were found; safe to call more than once.
  void Restore();

 private:
  // Reads whatever the terminal has sent so far and decodes it into pending_.
  void ReadTerminal();
  bool TakePending(KeyPress& key);
  PollResult ReadByte(KeyPress& key);

  int fd_;
  bool is_terminal_;
  bool raw_ = false;
  termios saved_{};
  KeyDecoder decoder_;
  std::deque<KeyPress> pending_;
};

}  // namespace vozudo::platform
