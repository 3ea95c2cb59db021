// The status of a checked entry, as the entry check found it; the screen writes it out.
#pragma once

#include <cstdint>

namespace vozudo::support {

struct EntryStatus {
  enum class Kind : uint8_t {
    Present,        // the file has its recorded size: the check mark
    SizeCorrected,  // "File Size=" and the new length
    Missing,        // "File Missing"
    Variable,       // "Variable File Size": the recorded size is 0
    TooLarge,       // "File Too Large": a length the size field cannot hold
  };
  Kind kind = Kind::Present;
  int64_t length = 0;  // the file's length, for SizeCorrected
  bool operator==(const EntryStatus&) const = default;
};

}  // namespace vozudo::support
