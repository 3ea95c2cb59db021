// What the screen shows at each moment of the run, drawn through the Console operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace vozudo::screen {

class ScreenLayout {
 public:
  explicit ScreenLayout(Console& console) : console_(console) {}

  void Usage();
  void RunStartFrame();                          // ClearScreen and the frame, before the log opens
  void RunStartHeader(std::string_view id_list);  // the scanning header, after the log header
  void DryRunNotice();                            // row 25, when the run changes nothing on disk
  void TotalKnown(int64_t count);
  void RecordReached(int64_t n);
  void EntryListed(std::string_view path, int32_t recorded_size, std::string_view dir_id,
                   std::string_view status);
  void Aborted();
  void Completed();

 private:
  void CentredText(int row, std::string_view text, support::ErrorLocation where);

  Console& console_;
  std::string line_;  // the formatted line, reused: a record's lines cost no allocation
};

// The 60-character byline on row 2.
extern const std::string_view kByline;

}  // namespace vozudo::screen
