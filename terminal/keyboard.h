// The keyboard: standard input read without waiting. On a terminal it is put in raw mode without
// echo for the run and its key sequences are decoded into PC keys; any other standard input
// gives one key per byte read. A terminal or a pipe is asked only when it has signalled news.
#pragma once

#include <deque>
#include <termios.h>

#include "os/signals.h"
#include "terminal/input_signal.h"
#include "terminal/key_decoder.h"
#include "terminal/key_press.h"

namespace vozudo::platform {

enum class PollResult : uint8_t { None, Key, Exhausted };

class Keyboard {
 public:
  Keyboard(int fd, bool is_terminal);
  // A keyboard that never reads standard input nor touches it: no key, no end of input, a wait
  // that returns at once. For runs nobody attends.
  struct Unread {};
  explicit Keyboard(Unread) : fd_(-1), is_terminal_(false) {}
  ~Keyboard() { Restore(); }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  bool IsTerminal() const { return is_terminal_; }
  bool Reads() const { return fd_ >= 0; }
  // Never waits. Exhausted only for redirected input that has reached its end. The first poll
  // always looks at the input; later ones only after an arrival signal, where it can be armed.
  // The walk polls before every record, so the quiet case is a few compares here.
  PollResult Poll(KeyPress& key) { return Quiet() ? PollResult::None : Look(key); }
  // Whether Poll would give None without asking the input: it is armed, nothing is pending, and
  // no arrival was signalled since it was last asked; nor has a stop signal come (after one the
  // walk's poll asks on, and Poll itself gives what it gives otherwise).
  bool Quiet() const { return SignalNews() == quiet_at_; }
  // Drops every key typed so far.
  void DiscardTypedAhead();
  // Waits for one key, without echo. Gives false when the input ends or a stop signal arrives
  // first (a resize of the terminal, an arrival signal or a frame tick does not end the wait).
  bool WaitKey(KeyPress& key);
  // Puts the terminal's modes and standard input's flags back as they were found; safe to call
  // more than once. Later polls ask the input every time.
  void Restore();

 private:
  enum class Watch : uint8_t { NotYet, Signalled, Asking };
  // Never a count of signal news: the keyboard is not quiet whatever comes.
  static constexpr uint64_t kNotQuiet = uint64_t{1} << 32;
  // Sets quiet_at_ from the state when it leaves the scope, however the change of state ends.
  class Remarking;

  PollResult Look(KeyPress& key);
  PollResult LookAtInput(KeyPress& key);
  // The news is read first: a signal that comes after it makes the next poll ask.
  uint64_t QuietAt() const {
    const uint32_t news = SignalNews();
    return watch_ == Watch::Signalled && !look_again_ && pending_.empty() && StopSignal() == 0 &&
                   InputSignalCount() == signals_seen_
               ? news
               : kNotQuiet;
  }
  // Whether this poll must look at the input.
  bool ShouldLook();
  void StartWatching();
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
  Watch watch_ = Watch::NotYet;
  bool look_again_ = true;  // the last look found input, or could not tell
  uint32_t signals_seen_ = 0;
  // The signal news at which Poll gives None without asking, kept with the state above: the
  // walk's quiet poll is one compare instead of five, 11 instructions a record less (callgrind,
  // bench/run's 100,000-record board).
  uint64_t quiet_at_ = kNotQuiet;
};

}  // namespace vozudo::platform
