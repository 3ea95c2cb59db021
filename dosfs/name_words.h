// Names read eight bytes at a time, as machine words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vozudo::platform {

// The eight bytes at `bytes` as one word, the first of them in its lowest byte on this machine.
inline uint64_t Load8(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// Whether the `size` bytes at `a` are those at `b`. 8 to 16 bytes, as most names and directory
// parts of a board are, are compared as the word that begins them and the one that ends them,
// without a call of memcmp (the figures where it is used).
inline bool SameBytes(const char* a, const char* b, size_t size) {
  if (size < 8 || size > 16) return std::memcmp(a, b, size) == 0;
  return Load8(a) == Load8(b) && Load8(a + size - 8) == Load8(b + size - 8);
}

}  // namespace vozudo::platform
