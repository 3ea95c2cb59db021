#include "os/operator_line.h"

namespace vozudo::platform {

void AppendEscaped(std::string& out, std::string_view bytes, std::string_view also) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.reserve(out.size() + bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F && also.find(c) == std::string_view::npos) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0xF]);
    }
  }
}

std::string OperatorLine(std::string_view line) {
  std::string text = kOperatorLinePrefix;
  AppendEscaped(text, line);
  text.push_back('\n');
  return text;
}

}  // namespace vozudo::platform
