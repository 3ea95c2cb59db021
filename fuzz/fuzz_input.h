// For fuzz targets that take their input apart: reads it front to back, and what is missing
// reads as zero or as an empty text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vozudo::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* bytes, size_t size) : at_(bytes), left_(size) {}

  bool Empty() const { return left_ == 0; }
  uint8_t Byte() {
    if (left_ == 0) return 0;
    --left_;
    return *at_++;
  }
  // Up to `length` bytes, fewer at the end of the input.
  std::string_view Text(size_t length) {
    length = std::min(length, left_);
    std::string_view text(reinterpret_cast<const char*>(at_), length);
    at_ += length;
    left_ -= length;
    return text;
  }

 private:
  const uint8_t* at_;
  size_t left_;
};

}  // namespace vozudo::fuzz
