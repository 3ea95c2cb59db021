// The message texts of the run's errors, the report's pieces and the start-up errors.
#pragma once

#include <cstdint>
#include <string_view>

#include "dosfs/dos_errors.h"

namespace vozudo::support {

// The numbers the file layer gives back, and those of the run's other failures.
namespace error {
using namespace platform::dos_error;
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kInputPastEnd = 62;
}  // namespace error

inline constexpr uint8_t kClassErrors = 0x10;
inline constexpr uint8_t kClassReport = 0x80;
inline constexpr uint8_t kClassStartup = 0x98;

// The text for (class, number); a key not in the table gives "Unprintable error".
std::string_view CatalogueText(uint8_t cls, uint8_t number);

}  // namespace vozudo::support
