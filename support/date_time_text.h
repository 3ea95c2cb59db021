// DateText (MM-DD-YYYY) and TimeText (HH:MM:SS, rounded to the nearest second).
#pragma once

#include <string>

#include "os/clock.h"

namespace vozudo::support {

std::string DateText(const platform::ClockDate& date);
std::string TimeText(const platform::ClockTime& time);
// The same, read from the host's clock at the moment of the call.
std::string DateText();
std::string TimeText();

}  // namespace vozudo::support
