// What the screen shows at each moment of the run, drawn through the Console operations.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "screen/console.h"
#include "support/error_locations.h"
#include "support/entry_status.h"
#include "support/number_text.h"

namespace vozudo::screen {

class ScreenLayout {
 public:
  explicit ScreenLayout(Console& console)
      : console_(console), board_glyphs_(console.ShowsBoardGlyphs()), places_cursor_(console.PlacesCursor()) {}

  void Usage();
  void RunStartFrame();                          // ClearScreen and the frame, before the log opens
  void RunStartHeader(std::string_view id_list);  // the scanning header, after the log header
  void DryRunNotice();                            // row 25, when the run changes nothing on disk
  void TotalKnown(int64_t count);
  void RecordReached(int64_t n) { console_.WriteCounter(n, support::site::kCounterColumn); }
  void EntryListed(std::string_view path, int32_t recorded_size, std::string_view dir_id,
                   const support::EntryStatus& status);
  // The same with the status already written out.
  void EntryListed(std::string_view path, int32_t recorded_size, std::string_view dir_id,
                   std::string_view status);
  void Aborted();
  void Completed();

 private:
  void CentredText(int row, std::string_view text, support::ErrorLocation where);
  void ListLine(std::string_view path, int32_t recorded_size, std::string_view dir_id, std::string_view status);
  // A laid-out list line where the board's bytes are told apart. Out of line, so that a list
  // line without saves no registers for it.
  [[gnu::noinline]] void ListLineInParts(std::string_view line);

  Console& console_;
  // Whether the board's bytes are written apart from the program's own: asked once, since a line
  // that asked it cost 8 instructions more (callgrind, bench/run's small board).
  const bool board_glyphs_;
  // Whether a list line's placement is anything: asked once, since a placement that is nothing
  // still cost the stream's list line a call: 9 instructions, the faults run 267.86 M instead of
  // 268.75 M (callgrind, bench/run's faults board, read-ahead off).
  const bool places_cursor_;
  std::string line_;  // the total's formatted line
};

// The 60-character byline on row 2.
extern const std::string_view kByline;

// Room for a status text with a number: "File Size=" and the longest NumberText.
inline constexpr size_t kStatusRoom = 10 + support::kLongestNumberText;

// The status column's text for an entry: the check mark (code 251), "File Size= <length>"
// (written in `room`), "File Missing", "Variable File Size" or "File Too Large". A room on the
// caller's stack rather than a string of the layout's: the faults run 271.1 M instead of 274.3 M
// (callgrind, bench/run's faults board, read-ahead off).
std::string_view StatusText(const support::EntryStatus& status, std::array<char, kStatusRoom>& room);

// The lines of the usage screen, as they are shown.
std::span<const std::string_view> UsageLines();

}  // namespace vozudo::screen
