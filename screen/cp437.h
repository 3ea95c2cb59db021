// Code page 437: the glyph of every character code as Unicode, its UTF-8 bytes, and the nearest
// ASCII character for terminals that cannot show it.
#pragma once

#include <cstdint>
#include <string>

namespace vozudo::screen {

// Codes 0 to 31 and 127 are their pictures (smileys, arrows, the house), not control codes;
// code 0 and code 255 are blanks.
char32_t Cp437ToUnicode(uint8_t code);
// Always a printable ASCII character (32 to 126).
char Cp437ToAscii(uint8_t code);
// The bytes that show the glyph of `code`: its UTF-8 form, or else its nearest ASCII character.
std::string Cp437Glyph(uint8_t code, bool utf8);

}  // namespace vozudo::screen
