// A key as the PC keyboard gives it.
#pragma once

#include <cstdint>

namespace vozudo::platform {

// A character code, or code 0 (E0h / F0h on an enhanced keyboard) with the key's scan code.
struct KeyPress {
  uint8_t character = 0;
  uint8_t scan = 0;
  bool operator==(const KeyPress&) const = default;
};

}  // namespace vozudo::platform
