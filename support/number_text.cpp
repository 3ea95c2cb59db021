// Number texts written two digits at a time into a caller's buffer, without allocation.
#include "support/number_text.h"

#include <array>
#include <bit>
#include <cstring>

namespace vozudo::support {

namespace {

uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

constexpr std::array<uint64_t, 20> kPowersOfTen = [] {
  std::array<uint64_t, 20> powers{};
  uint64_t power = 1;
  for (uint64_t& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// From the bit width: 1233 / 4096 is just below log10(2), so the guess is the count or one less.
// Zero is taken as one, which has its single digit too.
size_t DigitCount(uint64_t magnitude) {
  uint64_t value = magnitude | 1;
  size_t guess = (static_cast<size_t>(std::bit_width(value)) * 1233) >> 12;
  return guess + (value >= kPowersOfTen[guess] ? 1 : 0);
}

}  // namespace

char* WriteDigitsBefore(char* end, uint64_t magnitude) {
  if (magnitude <= UINT32_MAX) return WriteDigitPairsBefore(end, static_cast<uint32_t>(magnitude));
  return WriteDigitPairsBefore(end, magnitude);
}

size_t WriteNumberText(char* out, int64_t v) {
  uint64_t magnitude = Magnitude(v);
  size_t digits = DigitCount(magnitude);
  out[0] = v < 0 ? '-' : ' ';
  WriteDigitsBefore(out + 1 + digits, magnitude);
  return 1 + digits;
}

std::string_view PrintedNumberText::Anew(int64_t v) {
  static_assert(kRoom > kLongestNumberText + 1);
  length_ = WriteNumberText(text_, v);
  text_[length_++] = ' ';
  last_ = v;
  return std::string_view(text_, length_);
}

void AppendNumberText(std::string& out, int64_t v) {
  char text[kLongestNumberText];
  out.append(text, WriteNumberText(text, v));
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
