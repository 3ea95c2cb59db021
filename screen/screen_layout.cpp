// The program's screens: the usage text, the frame and scanning header of a run, the record
// total, the progress counter and list lines in the list band, and the end messages.
#include "screen/screen_layout.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "support/error_locations.h"
#include "support/field_template.h"
#include "support/number_text.h"

namespace vozudo::screen {

using support::ErrorLocation;

// Turns the moments of a run into cursor moves, scroll bands and writes on one Console.
// RunStartFrame clears the screen and sets the band to rows 1 to 24, RunStartHeader fills rows 4
// to 7, and TotalKnown writes the total before narrowing the band to rows 9 to 22. From then on
// the counter, list lines and end messages set just the column and work on whatever row the cursor
// has reached, so they rely on TotalKnown having placed it in the band.
const std::string_view kByline = "    File list size checker for bulletin board file areas    ";

namespace {

namespace site = support::site;

constexpr std::array<std::string_view, 7> kUsageLines = {
    "To use VOZUDO use the following syntax on the command line:",
    "",
    "           VOZUDO DirID",
    "",
    "Multiple Dir ID's may be checked by seperating the DIR ID to be",
    "scanned with a '/' character. For example: VOZUDO MISC/DOOR/UPLS",
    "",
};

constexpr std::string_view kTitle = "VORN File Verify v1.0";
constexpr std::string_view kAbortHint = "Press any key to abort";
constexpr std::string_view kScanning = "Scanning File ID's:";
constexpr std::string_view kColumnHeader =
    "Filename/Path                             Size   DIRID  Status             ";
constexpr std::string_view kTotalTemplate = "Total Records: ######";
constexpr std::string_view kListTemplate =
    "\\                                      \\ #######  \\  \\  \\                    \\";
constexpr std::string_view kAborting = "Aborting...";
constexpr std::string_view kCompleted = "Completed...";
constexpr std::string_view kDryRun = "Dry run: nothing on disk is changed, no log is written";

static_assert(kColumnHeader.size() == 75);
static_assert(kListTemplate.size() == 78);
// The status field, the template's last: a text field as wide as its two backslashes and what lies between.
constexpr size_t kStatusWidth = kListTemplate.size() - kListTemplate.rfind('\\', kListTemplate.size() - 2);
static_assert(kStatusWidth == 22);

constexpr int kTotalRow = 4, kTotalColumn = 60;
constexpr int kListTop = 9, kListBottom = 22;
constexpr std::array<int, 10> kBlankedRows = {1, 2, 3, 4, 5, 6, 7, 22, 23, 24};
constexpr std::array<int, 3> kRuleRows = {3, 8, 23};

template <char C>
constexpr std::array<char, 80> FullRow() {
  std::array<char, 80> row{};
  row.fill(C);
  return row;
}
constexpr std::array<char, 80> kBlankRow = FullRow<' '>();
constexpr std::array<char, 80> kDoubleRule = FullRow<'\xCD'>();

// The view points into the array it is given, so the array must outlive it; the two rows passed
// here are constants with static storage.
std::string_view View(const std::array<char, 80>& row) { return {row.data(), row.size()}; }

// The templates read once, so that a list line costs no reading of its template.
const support::FieldTemplate& TotalTemplate() {
  static const support::FieldTemplate total(kTotalTemplate);
  return total;
}

// Read when the program is built: a list line laid out 157 instructions fewer than by the
// template read at run time (callgrind, bench/run's 100,000-record board).
using ListTemplate = support::FixedTemplate<kListTemplate>;

// 40 - L/2, ties to the even column; never left of column 1, so a long text runs on from there.
int CentringColumn(size_t length) {
  // Works with twice the column, 80 - L, to stay in whole numbers. Length 5 gives 75, between 37
  // and 38, and takes 38; length 19 gives 61, between 30 and 31, and takes 30. The cap on the
  // length keeps the conversion to a signed number in range.
  int64_t twice = 80 - static_cast<int64_t>(std::min<size_t>(length, 100000));
  int64_t column = twice / 2;
  if (twice % 2 != 0) {
    int64_t below = (twice - 1) / 2;
    column = below % 2 == 0 ? below : below + 1;
  }
  return static_cast<int>(std::max<int64_t>(column, 1));
}

// StatusText, inline in EntryListed as ListLine is: 5 instructions a list line fewer than with
// a call (callgrind, bench/run's 100,000-record board).
[[gnu::always_inline]] inline std::string_view StatusTextIn(const support::EntryStatus& status,
                                                            std::array<char, kStatusRoom>& room) {
  using Kind = support::EntryStatus::Kind;
  switch (status.kind) {
    case Kind::Present: return "\xFB";
    case Kind::SizeCorrected: {
      constexpr std::string_view kSize = "File Size=";
      std::memcpy(room.data(), kSize.data(), kSize.size());
      return {room.data(), kSize.size() + support::WriteNumberText(room.data() + kSize.size(), status.length)};
    }
    case Kind::Missing: return "File Missing";
    case Kind::Variable: return "Variable File Size";
    case Kind::TooLarge: return "File Too Large";
  }
  return {};
}

}  // namespace

void ScreenLayout::Usage() {
  console_.ClearScreen();
  for (std::string_view line : kUsageLines) console_.WriteText(line, true);
}

void ScreenLayout::RunStartFrame() {
  console_.ClearScreen();
  console_.SetScrollBand(1, 24, site::kFrameBand);
  // Blanking comes before the rules and texts because the line end on row 24, the bottom of the
  // band, scrolls rows 1 to 24. While they are blank nothing shows; drawn earlier, the rules would
  // move up a row.
  for (int row : kBlankedRows) {
    console_.MoveCursor(row, 1, site::kFrameBlankRow);
    console_.WriteText(View(kBlankRow), true);
  }
  for (int row : kRuleRows) {
    console_.MoveCursor(row, 1, site::kFrameRuleRow);
    console_.WriteText(View(kDoubleRule), true);
  }
  console_.MoveCursor(24, CentringColumn(kAbortHint.size()), site::kFrameAbortHint);
  // No line end here, since one on row 24 would scroll the frame.
  console_.WriteText(kAbortHint, false);
  CentredText(1, kTitle, site::kFrameTitle);
  CentredText(2, kByline, site::kFrameByline);
}

// Without a line end: one on row 25 would scroll the frame's band.
void ScreenLayout::DryRunNotice() {
  console_.MoveCursor(25, CentringColumn(kDryRun.size()), site::kDryRunNotice);
  console_.WriteText(kDryRun, false);
}

void ScreenLayout::RunStartHeader(std::string_view id_list) {
  console_.MoveCursor(4, 1, site::kHeaderBlankRow4);
  console_.WriteText(View(kBlankRow), true);
  CentredText(4, kScanning, site::kHeaderScanning);
  console_.MoveCursor(5, 1, site::kHeaderBlankRow5);
  console_.WriteText(View(kBlankRow), true);
  console_.BoardText(true);  // the DirIDs asked for, as the board's records hold them
  CentredText(5, id_list, site::kHeaderIdList);
  console_.BoardText(false);
  console_.MoveCursor(7, 1, site::kHeaderColumns);
  console_.WriteText(kColumnHeader, true);
}

void ScreenLayout::TotalKnown(int64_t count) {
  console_.MoveCursor(kTotalRow, kTotalColumn, site::kTotalPosition);
  line_.clear();
  TotalTemplate().AppendTo(line_, {count});
  ListTemplate::ReadForWideNumbers();  // before the walk: its lines then allocate nothing
  console_.WriteFormatted(line_, true);
  console_.SetScrollBand(kListTop, kListBottom, site::kListBand);
}

std::string_view StatusText(const support::EntryStatus& status, std::array<char, kStatusRoom>& room) {
  return StatusTextIn(status, room);
}

std::span<const std::string_view> UsageLines() { return kUsageLines; }

// Inline in each EntryListed, with the template's layout and the status text: a list line 19
// instructions fewer than with the line's fields passed on to a call (callgrind, bench/run's
// 100,000-record board).
[[gnu::always_inline]] inline void ScreenLayout::ListLine(std::string_view path, int32_t recorded_size,
                                                          std::string_view dir_id, std::string_view status) {
  // Laid out on the stack, so that it goes to the console without a copy: 561 instead of 642
  // instructions a line, the run 308.6 M instead of 316.8 M (callgrind, bench/run's faults board).
  std::array<char, kListTemplate.size() + 4 * support::kLongestFieldOverflow> room;
  std::string_view line = ListTemplate::LaidOut(room.data(), path, int64_t{recorded_size}, dir_id, status);
  // Placed once laid out, which the console never sees, and with the line in parts and a wide
  // number's layout out of line: the quick case then saves 3 registers instead of 6, 11
  // instructions a line fewer, the faults run 264.19 M instead of 265.30 M (callgrind,
  // bench/run's faults board, read-ahead off).
  if (places_cursor_) console_.MoveCursor(std::nullopt, 1, site::kListLineColumn);
  if (!board_glyphs_) {
    console_.WriteFormatted(line, true);
    return;
  }
  ListLineInParts(line);
}

// The status, the line's last field, is the program's own text (the check mark); the rest the
// board's. Written in two, the line is the same characters.
void ScreenLayout::ListLineInParts(std::string_view line) {
  size_t board_end = line.size() - kStatusWidth;
  console_.BoardText(true);
  console_.WriteFormatted(line.substr(0, board_end), false);
  console_.BoardText(false);
  console_.WriteFormatted(line.substr(board_end), true);
}

void ScreenLayout::EntryListed(std::string_view path, int32_t recorded_size, std::string_view dir_id,
                               const support::EntryStatus& status) {
  // Most lines' status, the check mark, found without the switch's table, and its line laid out
  // apart, with a status of a known length: 10 instructions a line on bench/run's 100,000-record
  // board, the faults run 263.40 M instead of 264.19 M (callgrind).
  if (status.kind == support::EntryStatus::Kind::Present) [[likely]] {
    ListLine(path, recorded_size, dir_id, "\xFB");
    return;
  }
  std::array<char, kStatusRoom> room;
  ListLine(path, recorded_size, dir_id, StatusTextIn(status, room));
}

void ScreenLayout::EntryListed(std::string_view path, int32_t recorded_size, std::string_view dir_id,
                               std::string_view status) {
  ListLine(path, recorded_size, dir_id, status);
}

void ScreenLayout::Aborted() {
  console_.MoveCursor(std::nullopt, 1, site::kAbortedColumn);
  // The empty line steps off the current row first, so the last counter stays visible; Completed
  // writes over it instead.
  console_.WriteText("", true);
  console_.WriteText(kAborting, true);
}

void ScreenLayout::Completed() {
  console_.MoveCursor(std::nullopt, 1, site::kCompletedColumn);
  console_.WriteText(kCompleted, true);
}

void ScreenLayout::CentredText(int row, std::string_view text, ErrorLocation where) {
  console_.MoveCursor(row, CentringColumn(text.size()), where);
  console_.WriteText(text, true);
}

}  // namespace vozudo::screen
