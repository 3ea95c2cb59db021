// PollKey: has a key been pressed? Never waits.
#pragma once

#include "platform/keyboard.h"

namespace vozudo::verify {

// Thrown when redirected standard input is exhausted: the run ends at once as at its normal end.
struct InputExhausted {};

// True when a key that stops the walk was taken. Keys the rules let through: every character
// code but 253, and the extended keys whose scan codes are listed in the rules.
bool PollKey(platform::Keyboard& keyboard);

// Whether an extended key with this scan code counts as a key press.
bool ExtendedKeyCounts(uint8_t scan);

}  // namespace vozudo::verify
