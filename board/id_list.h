// The command tail and the IdList built from it.
#pragma once

#include <string>
#include <string_view>

namespace vozudo::verify {

// The tail as the program gets it: a blank before each argument; a CR in an argument ends it.
std::string CommandTail(int argc, const char* const* argv);

// The tail without leading and trailing blanks, a-z upper-cased, with a "/" put in front when it
// does not begin with one; empty when nothing is left.
std::string BuildIdList(std::string_view tail);

}  // namespace vozudo::verify
