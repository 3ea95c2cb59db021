// Finding control bytes in a text sixteen or eight bytes at a time: a block with no byte below a
// bound is passed over whole, and only a block that holds one is looked at byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vozudo::screen {

// Whether one of the eight bytes of `word` is below `bound` (at most 128).
constexpr bool HasByteBelow(uint64_t word, uint8_t bound) {
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  return ((word - kEveryByte * bound) & ~word & kHighBits) != 0;
}

#ifdef __SSE2__
// Whether one of the sixteen bytes of `block` (or at `at`) is at most `highest_below` (in every
// byte): where the lesser of a byte and that is the byte itself.
inline bool HasByteBelow(__m128i block, __m128i highest_below) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, highest_below), block)) != 0;
}
inline bool BlockHasByteBelow(const char* at, __m128i highest_below) {
  return HasByteBelow(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), highest_below);
}
#endif

// The position of the first byte at or after `from` for which `match` holds, or the text's size.
// `match` must hold for no byte of `bound` or above.
template <uint8_t kBound, typename Match>
size_t FindLowByte(std::string_view text, size_t from, Match match) {
  const char* bytes = text.data();
  size_t size = text.size();
  size_t i = from;
#ifdef __SSE2__
  // Sixteen bytes a step where the processor has the instructions for it: a list line written
  // 212 instructions instead of 245 (callgrind, bench/run's faults board).
  static_assert(kBound >= 1);
  const __m128i highest_below = _mm_set1_epi8(static_cast<char>(kBound - 1));
  while (i + 16 <= size) {
    if (!BlockHasByteBelow(bytes + i, highest_below)) {
      i += 16;
      continue;
    }
    for (size_t end = i + 16; i < end; ++i) {
      if (match(static_cast<uint8_t>(bytes[i]))) return i;
    }
  }
  // The rest in the block that ends the text, as below for a word: a list line written 194
  // instructions instead of 212.
  if (i < size && size - from >= 16) {
    if (!BlockHasByteBelow(bytes + size - 16, highest_below)) return size;
    i = size - 16;
  }
#endif
  while (i + 8 <= size) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (!HasByteBelow(word, kBound)) {
      i += 8;
      continue;
    }
    for (size_t end = i + 8; i < end; ++i) {
      if (match(static_cast<uint8_t>(bytes[i]))) return i;
    }
  }
  // The last bytes in the word that ends the text: those it shares with the blocks before were
  // found matching none. A list line written 245 instructions instead of 272 (callgrind,
  // bench/run's faults board).
  if (i < size && size - from >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes + size - 8, 8);
    if (!HasByteBelow(word, kBound)) return size;
    i = size - 8;
  }
  for (; i < size; ++i) {
    if (match(static_cast<uint8_t>(bytes[i]))) return i;
  }
  return size;
}

// Copies `text`, of 16 bytes or more, to `to` sixteen bytes a step, and tells whether none of
// its bytes is below `kBound`: the look that a copy after a scan would make, made on the bytes
// as they pass. False without the instructions for it; `to` may then hold any part of the text.
template <uint8_t kBound>
bool CopyWithoutByteBelow(char* to, std::string_view text) {
#ifdef __SSE2__
  static_assert(kBound >= 1);
  const char* from = text.data();
  const size_t size = text.size();
  if (size < 16) return false;
  // The least byte of all, kept as they pass: one instruction a block.
  __m128i least = _mm_set1_epi8(static_cast<char>(0xFF));
  auto step = [&](size_t at) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), block);
    least = _mm_min_epu8(least, block);
  };
  for (size_t at = 0; at + 16 < size; at += 16) step(at);
  step(size - 16);  // the block that ends the text, over the one before where they overlap
  return !HasByteBelow(least, _mm_set1_epi8(static_cast<char>(kBound - 1)));
#else
  (void)to;
  (void)text;
  return false;
#endif
}

}  // namespace vozudo::screen
