/*
 * Each call reads the realtime clock afresh and converts it to local time, so a date and a time
 * taken around midnight may belong to different days.
 */
#include "os/clock.h"

#include <ctime>

namespace vozudo::platform {

namespace {

struct LocalNow {
  std::tm fields{};
  long nanoseconds = 0;
};

LocalNow Now() {
  LocalNow now;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  localtime_r(&ts.tv_sec, &now.fields);
  now.nanoseconds = ts.tv_nsec;
  return now;
}

}  // namespace

ClockDate ReadDate() {
  LocalNow now = Now();
  return ClockDate{now.fields.tm_year + 1900, now.fields.tm_mon + 1, now.fields.tm_mday};
}

ClockTime ReadTime() {
  LocalNow now = Now();
  int seconds = now.fields.tm_sec > 59 ? 59 : now.fields.tm_sec;  // a leap second reads as :59
  // Truncated, so 999999999 ns gives 99, never 100.
  return ClockTime{now.fields.tm_hour, now.fields.tm_min, seconds, static_cast<int>(now.nanoseconds / 10000000)};
}

}  // namespace vozudo::platform
