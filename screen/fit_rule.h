// The fit rule: whether a text must start on a fresh line to stay on one row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vozudo::screen {

// True when a text of `length` characters written from `column` needs a line end first. Column 1
// never does, however long the text; an empty text always fits; 256 characters or more never fit.
// `column` may lie past 81 where a stream counts its columns.
inline bool NeedsLineEndFirst(size_t length, int64_t column) {
  if (length == 0 || column == 1) return false;
  if (length >= 256) return true;
  return static_cast<int64_t>(length) > 81 - column;
}

}  // namespace vozudo::screen
