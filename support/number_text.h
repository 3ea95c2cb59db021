// Written forms of integers: NumberText (sign position and digits) and PrintedNumber (plus a blank).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vozudo::support {

// The longest NumberText of a 64-bit value: the sign position and 19 digits.
inline constexpr size_t kLongestNumberText = 20;

// Writes the decimal digits of `magnitude` so that they end just before `end`; gives where they
// begin. Room for 20 digits is enough for any value.
char* WriteDigitsBefore(char* end, uint64_t magnitude);
// Writes the NumberText of v into `out`, which has room for kLongestNumberText characters, and
// gives its length.
size_t WriteNumberText(char* out, int64_t v);

// PrintedNumber texts for a counter: a value one above the last is counted up in the last text,
// which is what a progress counter asks for record after record.
class PrintedNumberText {
 public:
  // The PrintedNumber of v, valid until the next call.
  std::string_view Of(int64_t v);

 private:
  // Adds one to the digits in place; false when they are all nines (the text grows).
  bool CountUp();

  char text_[kLongestNumberText + 1];
  size_t length_ = 0;  // 0 until the first text
  int64_t last_ = 0;
};

// Appends the sign position ("-" or a blank) and the digits of v.
void AppendNumberText(std::string& out, int64_t v);
std::string NumberText(int64_t v);
// NumberText followed by exactly one blank.
std::string PrintedNumber(int64_t v);

}  // namespace vozudo::support
