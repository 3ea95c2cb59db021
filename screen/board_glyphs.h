// The glyphs of the bytes that come from the board (its names and DirIDs), in the board's own
// code page: the program's own characters (the frame, the check mark) keep code page 437's.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dosfs/code_page.h"

namespace vozudo::screen {

// The bytes that show each code of the board's text: below 80h as code page 437 shows it (the
// same in every DOS code page); from 80h the board code page's character, as UTF-8, or else as the
// ASCII character that code page 437's same character stands for ("?" where it has none).
std::array<std::string, 256> BoardGlyphs(const platform::CodePage& code_page, bool utf8);

}  // namespace vozudo::screen
