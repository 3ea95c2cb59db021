// The host's local date and time of day, to the hundredth of a second.
#pragma once

namespace vozudo::platform {

struct ClockDate {
  int year = 1980, month = 1, day = 1;
};
struct ClockTime {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

ClockDate ReadDate();
ClockTime ReadTime();

}  // namespace vozudo::platform
