// The board's code page's glyphs.
#include "screen/board_glyphs.h"

#include "screen/cp437.h"

namespace vozudo::screen {

namespace {

// The ASCII stand-in of a character that code page 437 also holds; "?" for one it lacks.
char AsciiStandIn(char32_t character) {
  for (int code = 0x80; code < 0x100; ++code) {
    if (Cp437ToUnicode(static_cast<uint8_t>(code)) == character) return Cp437ToAscii(static_cast<uint8_t>(code));
  }
  return '?';
}

}  // namespace

std::array<std::string, 256> BoardGlyphs(const platform::CodePage& code_page, bool utf8) {
  std::array<std::string, 256> glyphs;
  for (int code = 0; code < 256; ++code) {
    auto byte = static_cast<uint8_t>(code);
    char32_t character = code_page.CharacterOf(byte);
    if (code < 0x80 || character == 0) {
      glyphs[byte] = Cp437Glyph(byte, utf8);
    } else if (utf8) {
      platform::AppendUtf8(character, glyphs[byte]);
    } else {
      glyphs[byte] = std::string(1, AsciiStandIn(character));
    }
  }
  return glyphs;
}

}  // namespace vozudo::screen
