// Written forms of integers: NumberText (sign position and digits) and PrintedNumber (plus a blank).
#pragma once

#include <cstdint>
#include <string>

namespace vozudo::support {

// Appends the sign position ("-" or a blank) and the digits of v.
void AppendNumberText(std::string& out, int64_t v);
std::string NumberText(int64_t v);
// NumberText followed by exactly one blank.
std::string PrintedNumber(int64_t v);

}  // namespace vozudo::support
