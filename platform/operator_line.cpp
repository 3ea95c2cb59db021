/*
 * Builds the whole message in one pass over the bytes, so the caller gets a single finished
 * string.
 */
#include "platform/operator_line.h"

namespace vozudo::platform {

std::string OperatorLine(std::string_view line) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "vozudo: ";
  text.reserve(text.size() + line.size() + 1);
  for (char c : line) {
    // Where char is signed, 0xE9 would be negative, count as below 0x20 and give kDigits a
    // negative index.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      text += "\\x";
      text.push_back(kDigits[byte >> 4]);
      text.push_back(kDigits[byte & 0xF]);
    } else {
      text.push_back(c);
    }
  }
  // The only raw LF in the result, since one inside `line` became \x0a above.
  text.push_back('\n');
  return text;
}

}  // namespace vozudo::platform
