// The character codes the console acts on instead of showing their glyphs: the bell, the tab, the
// line ends and the cursor moves. Every other code, 0 to 31 included, is shown as its glyph.
#pragma once

#include <cstdint>

namespace vozudo::screen {

constexpr bool IsControlCode(uint8_t c) {
  switch (c) {
    case 7: case 9: case 10: case 11: case 12: case 13: case 28: case 29: case 30: case 31:
      return true;
    default:
      return false;
  }
}

}  // namespace vozudo::screen
