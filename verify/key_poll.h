// PollKey: has a key been pressed? Never waits.
#pragma once

#include "terminal/keyboard.h"
#include "os/signals.h"

namespace vozudo::verify {

// Thrown when redirected standard input is exhausted: the run ends at once as at its normal end.
struct InputExhausted {};

// Whether the walk stops here, and by what: a key that stops the walk was taken, or a stop signal
// came (SIGINT, SIGTERM, SIGHUP). Any byte of redirected input stops it. On a terminal these keys do: every character code but
// 253, and the extended keys Ctrl-2, Shift-Tab, Alt with a letter, F1 to F12 alone or with Shift,
// Ctrl or Alt, the cursor keys, Home, End, Page Up, Page Down, Insert, Delete, Ctrl with Left,
// Right, End, Home, Page Up or Page Down, Alt with a digit, minus or equals, and Ctrl-PrtSc. Every
// other extended key is taken and passed over: Alt-Backspace, Alt with Esc or a bracket, the
// keypad's centre key, Ctrl-Up, Ctrl-Down and the rest.
struct WalkStop {
  bool stops = false;
  int signal = 0;  // the stop signal that came; 0 for a key
};
// PollKey once `signal` was read: the walk stops by it, or else by a key the keyboard gives.
WalkStop PollKeyAfter(platform::Keyboard& keyboard, int signal);
// Inline where neither a stop signal nor input has come, as before nearly every record: 3
// instructions instead of 37 a record (callgrind, bench/run's 100,000-record board).
inline WalkStop PollKey(platform::Keyboard& keyboard) {
  if (keyboard.Quiet()) return WalkStop{};  // no stop signal either
  // The signal is read once, here: one that comes after a key was taken is not what stopped the walk.
  return PollKeyAfter(keyboard, platform::StopSignal());
}

// Whether an extended key with this scan code is one of those that stop the walk.
bool ExtendedKeyCounts(uint8_t scan);

}  // namespace vozudo::verify
