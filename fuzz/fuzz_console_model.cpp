// Fuzzes the console model with sequences of its operations. Each operation is a byte (its
// number mod 7) followed by its arguments; see NextOperation.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "screen/console_model.h"

namespace {

using vozudo::fuzz::FuzzInput;
using vozudo::screen::ConsoleModel;

constexpr int kRows = ConsoleModel::kRows;
constexpr int kColumns = ConsoleModel::kColumns;

// Mostly small values around the screen's edges, sometimes the far ends of the range.
int Argument(uint8_t byte) {
  static constexpr int kFar[] = {INT_MIN, -32768, -1, 0, 1, 24, 25, 26, 79, 80, 81, 82, 255, 256, 32767, INT_MAX};
  return byte >= 0xF0 ? kFar[byte - 0xF0] : byte % 86 - 2;
}

bool SameCells(const ConsoleModel& a, const ConsoleModel& b, int first_row, int last_row) {
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const auto& x = a.At(row, column);
      const auto& y = b.At(row, column);
      if (x.character != y.character || x.attribute != y.attribute) return false;
    }
  }
  return true;
}

bool SameScreen(const ConsoleModel& a, const ConsoleModel& b) {
  return SameCells(a, b, 1, kRows) && a.CursorRow() == b.CursorRow() && a.CursorColumn() == b.CursorColumn() &&
         a.BandTop() == b.BandTop() && a.BandBottom() == b.BandBottom();
}

// Same screen and same bells; both models' bells are taken.
bool SameOutcome(ConsoleModel& a, ConsoleModel& b) { return SameScreen(a, b) && a.TakeBells() == b.TakeBells(); }

bool RowBlank(const ConsoleModel& model, int row) {
  for (int column = 1; column <= kColumns; ++column) {
    if (model.At(row, column).character != ' ') return false;
  }
  return true;
}

void CheckState(const ConsoleModel& model) {
  const int top = model.BandTop(), bottom = model.BandBottom();
  FUZZ_REQUIRE(1 <= top && top <= bottom && bottom <= kRows);
  FUZZ_REQUIRE(model.CursorRow() >= 1 && model.CursorRow() <= kRows);
  FUZZ_REQUIRE(model.CursorColumn() >= 1 && model.CursorColumn() <= kColumns + 1);
  // Only cursor placements leave the band, and they may go to row 25 alone.
  FUZZ_REQUIRE((model.CursorRow() >= top && model.CursorRow() <= bottom) || model.CursorRow() == kRows);
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) FUZZ_REQUIRE(model.At(row, column).attribute == 7);
  }
}

// Rows outside the band never move under console output; row 25 outside the band changes only
// when the output starts on it.
void CheckOutsideBandKept(const ConsoleModel& before, const ConsoleModel& after) {
  const int top = before.BandTop(), bottom = before.BandBottom();
  FUZZ_REQUIRE(SameCells(before, after, 1, top - 1));
  FUZZ_REQUIRE(SameCells(before, after, bottom + 1, kRows - 1));
  if (bottom < kRows && before.CursorRow() != kRows) FUZZ_REQUIRE(SameCells(before, after, kRows, kRows));
}

// A refused operation leaves the model as it was, hidden state included: whatever comes next
// does the same on it as on the copy taken before.
void CheckRefused(const ConsoleModel& before, ConsoleModel& model) {
  FUZZ_REQUIRE(SameScreen(before, model));
  FUZZ_REQUIRE(model.Version() == before.Version());
  ConsoleModel expected = before, probed = model;
  for (ConsoleModel* each : {&expected, &probed}) {
    each->WriteSystemText("s\r\nt");
    each->PutChars("u\a\r");
  }
  FUZZ_REQUIRE(SameOutcome(expected, probed));
}

void SetScrollBand(ConsoleModel& model, FuzzInput& input) {
  const int top = Argument(input.Byte()), bottom = Argument(input.Byte());
  const ConsoleModel before = model;
  const bool allowed = top >= 1 && top <= bottom && bottom <= kRows;
  FUZZ_REQUIRE(model.SetScrollBand(top, bottom) == allowed);
  if (!allowed) return CheckRefused(before, model);
  FUZZ_REQUIRE(model.BandTop() == top && model.BandBottom() == bottom);
  FUZZ_REQUIRE(model.CursorRow() == top && model.CursorColumn() == 1);
  FUZZ_REQUIRE(SameCells(before, model, 1, kRows));
}

void MoveCursor(ConsoleModel& model, FuzzInput& input) {
  const uint8_t given = input.Byte();
  std::optional<int> row, column;
  if ((given & 1) != 0) row = Argument(input.Byte());
  if ((given & 2) != 0) column = Argument(input.Byte());
  const ConsoleModel before = model;
  const bool row_allowed = !row || (*row >= model.BandTop() && *row <= model.BandBottom()) || *row == kRows;
  const bool column_allowed = !column || (*column >= 1 && *column <= kColumns);
  FUZZ_REQUIRE(model.MoveCursor(row, column) == (row_allowed && column_allowed));
  if (!row_allowed || !column_allowed) return CheckRefused(before, model);
  FUZZ_REQUIRE(model.CursorRow() == row.value_or(before.CursorRow()));
  FUZZ_REQUIRE(model.CursorColumn() == column.value_or(before.CursorColumn()));
  FUZZ_REQUIRE(SameCells(before, model, 1, kRows));
}

void ClearScreen(ConsoleModel& model) {
  const ConsoleModel before = model;
  model.ClearScreen();
  const int top = model.BandTop(), bottom = model.BandBottom();
  for (int row = top; row <= bottom; ++row) FUZZ_REQUIRE(RowBlank(model, row));
  FUZZ_REQUIRE(RowBlank(model, kRows));
  FUZZ_REQUIRE(SameCells(before, model, 1, top - 1));
  FUZZ_REQUIRE(SameCells(before, model, bottom + 1, kRows - 1));
  FUZZ_REQUIRE(model.CursorRow() == top && model.CursorColumn() == 1);
}

// A text put at once gives what its characters put one by one give.
void PutChars(ConsoleModel& model, std::string_view text) {
  ConsoleModel one_by_one = model;
  const ConsoleModel before = model;
  model.PutChars(text);
  for (char c : text) one_by_one.PutChars(std::string_view(&c, 1));
  FUZZ_REQUIRE(SameOutcome(model, one_by_one));
  CheckOutsideBandKept(before, model);
}

void EndLine(ConsoleModel& model) {
  const ConsoleModel before = model;
  model.EndLine();
  FUZZ_REQUIRE(model.CursorColumn() == 1);
  CheckOutsideBandKept(before, model);
}

// The fit rule: a line end first when the text would run past column 80, unless the cursor
// stands in column 1 or the text is empty; then the characters, then the line end if wanted.
void WriteText(ConsoleModel& model, std::string_view text, bool line_end) {
  ConsoleModel composed = model;
  const ConsoleModel before = model;
  model.WriteText(text, line_end);
  const int column = composed.CursorColumn();
  const auto length = static_cast<int64_t>(text.size());
  if (column != 1 && length > 0 && (length >= 256 || length > 81 - column)) composed.EndLine();
  composed.PutChars(text);
  if (line_end) composed.EndLine();
  FUZZ_REQUIRE(SameOutcome(model, composed));
  CheckOutsideBandKept(before, model);
}

void NextOperation(ConsoleModel& model, FuzzInput& input) {
  switch (input.Byte() % 7) {
    case 0: return ClearScreen(model);
    case 1: return SetScrollBand(model, input);                         // top, bottom
    case 2: return MoveCursor(model, input);                            // which are given, row, column
    case 3: return PutChars(model, input.Text(input.Byte()));           // length, text
    case 4: return EndLine(model);
    case 5: {                                                           // flags, length, text
      const uint8_t flags = input.Byte();
      const size_t length = input.Byte() + ((flags & 2) != 0 ? 200 : 0);
      return WriteText(model, input.Text(length), (flags & 1) != 0);
    }
    default: return model.WriteSystemText(input.Text(input.Byte()));  // length, text
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzInput input(bytes, size);
  ConsoleModel model;
  CheckState(model);
  while (!input.Empty()) {
    const ConsoleModel before = model;
    NextOperation(model, input);
    CheckState(model);
    // A renderer redraws by the version: any change it could see must move it on.
    FUZZ_REQUIRE(model.Version() >= before.Version());
    if (model.Version() == before.Version()) FUZZ_REQUIRE(SameScreen(before, model));
  }
  return 0;
}
