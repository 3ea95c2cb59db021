// Turns the bytes a terminal sends for its keys into PC keys: character codes, or code 0 with
// the key's scan code for the keys that have no character (function keys, cursor keys, Alt-...).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/key_press.h"

namespace vozudo::platform {

class KeyDecoder {
 public:
  // Teaches a sequence of this terminal, taken from its description. The common CSI and SS3 forms
  // keep their meaning; a definition decides the sequences they do not know. Only sequences that
  // begin with ESC are taken.
  void Define(std::string_view sequence, KeyPress key);

  // Decodes the bytes of one read. Sequences do not span reads: an ESC that ends the bytes is
  // the Esc key, and an unfinished or unknown sequence is consumed whole as a key of scan code 0.
  std::vector<KeyPress> Decode(std::string_view bytes) const;

 private:
  size_t DecodeEscape(std::string_view bytes, size_t at, std::vector<KeyPress>& keys) const;
  bool MatchDefined(std::string_view rest, KeyPress& key, size_t& length) const;

  std::vector<std::pair<std::string, KeyPress>> defined_;  // longest first
};

// Teaches `decoder` the keys of a terminal's description: `lookup` gives the definition of a
// capability by its name (kcuu1, kf1 .. kf63, khome, kUP5, ...), empty when the terminal has none.
// Function keys above F12 follow the usual numbering: 13-24 Shift, 25-48 Ctrl, 49-63 Alt.
void DefineTerminalKeys(KeyDecoder& decoder, const std::function<std::string(const char*)>& lookup);

// The PC key of a plain byte from the terminal: a character with the scan code of its key
// (DEL is Backspace, code 8), NUL is Ctrl-2; bytes above 127 pass with scan code 0.
KeyPress PlainKey(unsigned char byte);

}  // namespace vozudo::platform
