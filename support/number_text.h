// Written forms of integers: NumberText (sign position and digits) and PrintedNumber (plus a blank).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vozudo::support {

// The longest NumberText of a 64-bit value: the sign position and 19 digits.
inline constexpr size_t kLongestNumberText = 20;

// Writes the decimal digits of `magnitude` so that they end just before `end`; gives where they
// begin. Room for 20 digits is enough for any value.
char* WriteDigitsBefore(char* end, uint64_t magnitude);
// Writes the NumberText of v into `out`, which has room for kLongestNumberText characters, and
// gives its length.
size_t WriteNumberText(char* out, int64_t v);

// Appends the sign position ("-" or a blank) and the digits of v.
void AppendNumberText(std::string& out, int64_t v);
std::string NumberText(int64_t v);
// NumberText followed by exactly one blank.
std::string PrintedNumber(int64_t v);

}  // namespace vozudo::support
