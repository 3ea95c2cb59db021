// What the screen shows at each moment of the run, drawn through the Console operations.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/console.h"

namespace vozudo::screen {

class ScreenLayout {
 public:
  explicit ScreenLayout(Console& console) : console_(console) {}

  void Usage();
  void RunStartFrame();                          // ClearScreen and the frame, before the log opens
  void RunStartHeader(std::string_view id_list);  // the scanning header, after the log header
  void TotalKnown(int64_t count);
  void RecordReached(int64_t n);
  void EntryListed(std::string_view path, int32_t recorded_size, std::string_view dir_id,
                   std::string_view status);
  void Aborted();
  void Completed();

 private:
  Console& console_;
};

// The 60-character byline on row 2.
extern const std::string_view kByline;

}  // namespace vozudo::screen
