#include "support/number_text.h"

namespace vozudo::support {

void AppendNumberText(std::string& out, int64_t v) {
  uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  out.push_back(v < 0 ? '-' : ' ');
  while (n > 0) out.push_back(digits[--n]);
}

std::string NumberText(int64_t v) {
  std::string out;
  AppendNumberText(out, v);
  return out;
}

std::string PrintedNumber(int64_t v) {
  std::string out;
  AppendNumberText(out, v);
  out.push_back(' ');
  return out;
}

}  // namespace vozudo::support
