// The one case rule of DOS names and texts: only the letters a to z have an upper case.
#pragma once

namespace vozudo::platform {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace vozudo::platform
