// PollKey: has a key been pressed? Never waits.
#pragma once

#include "platform/keyboard.h"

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
WalkStop PollKey(platform::Keyboard& keyboard);

// Whether an extended key with this scan code is one of those that stop the walk.
bool ExtendedKeyCounts(uint8_t scan);

}  // namespace vozudo::verify
