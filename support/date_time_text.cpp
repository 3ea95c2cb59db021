/*
 * Builds fixed-width date and time text two digits at a time, rounding a time to whole seconds
 * before any digit is written.
 */
#include "support/date_time_text.h"

namespace vozudo::support {

namespace {

// Keeps only the last two decimal digits and pads with a zero: 7 gives 07, 123 gives 23.
void AppendTwoDigits(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + (value / 10) % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::string DateText(const platform::ClockDate& date) {
  std::string out;
  AppendTwoDigits(out, date.month);
  out.push_back('-');
  AppendTwoDigits(out, date.day);
  out.push_back('-');
  // The year goes out as two pairs, so 1994 is written as 19 and then 94.
  AppendTwoDigits(out, date.year / 100);
  AppendTwoDigits(out, date.year % 100);
  return out;
}

std::string TimeText(const platform::ClockTime& time) {
  int hours = time.hours, minutes = time.minutes, seconds = time.seconds;
  // Rounding up can carry, so seconds are settled before minutes: 10:59:59.50 becomes second 60,
  // then minute 60, then 11:00:00.
  if (time.hundredths >= 50) ++seconds;
  if (seconds == 60) {
    seconds = 0;
    ++minutes;
  }
  if (minutes == 60) {
    minutes = 0;
    ++hours;  // not wrapped: the last half second of the day reads 24:00:00
  }
  std::string out;
  AppendTwoDigits(out, hours);
  out.push_back(':');
  AppendTwoDigits(out, minutes);
  out.push_back(':');
  AppendTwoDigits(out, seconds);
  return out;
}

std::string DateText() { return DateText(platform::ReadDate()); }
std::string TimeText() { return TimeText(platform::ReadTime()); }

}  // namespace vozudo::support
