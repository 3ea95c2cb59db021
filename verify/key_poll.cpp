#include "verify/key_poll.h"

namespace vozudo::verify {

bool ExtendedKeyCounts(uint8_t scan) {
  return scan == 0x03 || scan == 0x0F || (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
         (scan >= 0x2C && scan <= 0x32) || (scan >= 0x3B && scan <= 0x44) || (scan >= 0x47 && scan <= 0x49) ||
         scan == 0x4B || scan == 0x4D || (scan >= 0x4F && scan <= 0x8C);
}

namespace {

bool KeyStops(const platform::Keyboard& keyboard, const platform::KeyPress& key) {
  if (!keyboard.IsTerminal()) return true;  // any byte of redirected input is a key
  // E0h and F0h are the enhanced keyboard's extended keys only when they come with a scan code;
  // a plain byte E0h typed on a terminal is a character like any other.
  bool extended = key.character == 0x00 || ((key.character == 0xE0 || key.character == 0xF0) && key.scan != 0);
  if (extended) return ExtendedKeyCounts(key.scan);
  return key.character != 253;
}

}  // namespace

WalkStop PollKeyAfter(platform::Keyboard& keyboard, int signal) {
  // SIGINT, SIGTERM, SIGHUP stop the walk as a key does.
  if (signal != 0) return WalkStop{true, signal};
  platform::KeyPress key;
  switch (keyboard.Poll(key)) {
    case platform::PollResult::None:
      return WalkStop{};
    case platform::PollResult::Exhausted:
      throw InputExhausted{};
    case platform::PollResult::Key:
      break;
  }
  return WalkStop{KeyStops(keyboard, key), 0};
}

}  // namespace vozudo::verify
