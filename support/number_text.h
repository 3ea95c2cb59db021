// Written forms of integers: NumberText (sign position and digits) and PrintedNumber (plus a blank).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vozudo::support {

// The longest NumberText of a 64-bit value: the sign position and 19 digits.
inline constexpr size_t kLongestNumberText = 20;

// "00" to "99", two characters each.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of `magnitude` so that they end just before `end`; gives where they
// begin. Two digits at a time from the right, four a step while there are more than four (a
// list line's size 8 instructions fewer than two a step; the faults run 267.12 M instead of
// 267.86 M, callgrind, bench/run's faults board); 32-bit arithmetic is cheaper for the values
// that fit.
template <typename Unsigned>
inline char* WriteDigitPairsBefore(char* end, Unsigned magnitude) {
  while (magnitude >= 10000) {
    const Unsigned rest = magnitude % 10000;
    magnitude /= 10000;
    end -= 4;
    std::memcpy(end, kDigitPairs + 2 * (rest / 100), 2);
    std::memcpy(end + 2, kDigitPairs + 2 * (rest % 100), 2);
  }
  if (magnitude >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * magnitude, 2);
  } else {
    *--end = static_cast<char>('0' + magnitude);
  }
  return end;
}
// The same for any magnitude. Room for 20 digits is enough for any value.
char* WriteDigitsBefore(char* end, uint64_t magnitude);
// Writes the NumberText of v into `out`, which has room for kLongestNumberText characters, and
// gives its length.
size_t WriteNumberText(char* out, int64_t v);

// PrintedNumber texts for a counter: a value one above the last is counted up in the last text,
// which is what a progress counter asks for record after record.
class PrintedNumberText {
 public:
  // The bytes that may be read from the start of a text Of gives, whatever its length.
  static constexpr size_t kRoom = 32;

  // The PrintedNumber of v, valid until the next call.
  std::string_view Of(int64_t v) { return CountedUp(v) ? Text() : Anew(v); }
  // Of(v) where the last text counts up in place, its length kept: true with Text() (taken
  // before or after) the new text, or false when its digits were all nines (with the text to be written anew) or v does
  // not follow the last value. Inline: 13 instructions a record instead of the 32 of Of out of
  // line (callgrind, bench/run's 100,000-record board); the carry, one record in ten, taken here
  // too rather than by writing the text again: the stream's counter 35 instructions a record
  // instead of 38.
  bool CountedUp(int64_t v) {
    // v - 1 == last_ with v > 0 means last_ >= 0, so a text was made: last_ starts at -1. Its
    // sign position, a blank, ends the digits.
    if (v <= 0 || v - 1 != last_) return false;
    char* digit = text_ + length_ - 2;
    if (*digit == '9') [[unlikely]] {
      do {
        *digit-- = '0';
      } while (*digit == '9');
      if (*digit == ' ') {  // all nines: the text grows
        last_ = -1;
        return false;
      }
    }
    ++*digit;
    last_ = v;
    return true;
  }
  std::string_view Text() const { return std::string_view(text_, length_); }

 private:
  // Of(v) where the text is written again.
  std::string_view Anew(int64_t v);

  char text_[kRoom] = {};
  size_t length_ = 0;  // 0 until the first text
  int64_t last_ = -1;
};

// Appends the sign position ("-" or a blank) and the digits of v.
void AppendNumberText(std::string& out, int64_t v);
std::string NumberText(int64_t v);
// NumberText followed by exactly one blank.
std::string PrintedNumber(int64_t v);

}  // namespace vozudo::support
