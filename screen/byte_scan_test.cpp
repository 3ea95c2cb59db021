// The scan for low bytes against a byte-by-byte search.
#include "screen/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace vozudo::screen {
namespace {

bool IsLineBreak(uint8_t c) { return c == '\n' || c == '\r'; }

// The plain search the scan must agree with.
size_t FirstLineBreak(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (IsLineBreak(static_cast<uint8_t>(text[i]))) return i;
  }
  return text.size();
}

// Every length around the word's size and its multiples, every start, and a break (or a low byte
// that is no break, or both) at every place: the scan finds what the plain search finds.
TEST(FindLowByteTest, AgreesWithThePlainSearchAtEveryPlace) {
  const std::string fillers[] = {"abcdefgh", "\xFB\xCD\x80\xFF \x7F~A", "\t\x01\x0B\x0C\x0E\x1F\x00z"};
  for (const std::string& filler : fillers) {
    for (size_t size = 0; size <= 40; ++size) {
      std::string base;
      for (size_t i = 0; i < size; ++i) base.push_back(filler[i % filler.size()]);
      for (size_t from = 0; from <= size; ++from) {
        ASSERT_EQ(FindLowByte<14>(base, from, IsLineBreak), FirstLineBreak(base, from))
            << "size " << size << " from " << from;
        for (size_t at = 0; at < size; ++at) {
          for (char mark : {'\n', '\r'}) {
            std::string text = base;
            text[at] = mark;
            if (at + 3 < size) text[at + 3] = '\r';  // a later break never hides the first
            ASSERT_EQ(FindLowByte<14>(text, from, IsLineBreak), FirstLineBreak(text, from))
                << "size " << size << " from " << from << " at " << at;
          }
        }
      }
    }
  }
}

// The copy that scans as it goes: every length from the smallest it takes, and a low byte (or
// none) at every place; the copy is the text whenever it tells none is there.
TEST(CopyWithoutByteBelowTest, CopiesAndTellsAsThePlainSearchDoes) {
  const std::string filler = "ab\xFB\xCD\x80\xFF \x7F~A\x0Ez\x1F";
  for (size_t size = 0; size <= 70; ++size) {
    std::string base;
    for (size_t i = 0; i < size; ++i) base.push_back(filler[i % filler.size()]);
    for (size_t at = 0; at <= size; ++at) {
      for (char mark : {'\n', '\r', '\0', '\x0D'}) {
        std::string text = base;
        if (at < size) text[at] = mark;
        const bool clean = FindLowByte<14>(text, 0, [](uint8_t c) { return c < 14; }) == text.size();
        std::string to(size + 8, '.');
        const bool copied = CopyWithoutByteBelow<14>(to.data(), text);
#ifdef __SSE2__
        ASSERT_EQ(copied, clean && size >= 16) << "size " << size << " at " << at;
#else
        ASSERT_FALSE(copied);
#endif
        if (copied) {
          ASSERT_EQ(to, text + std::string(8, '.')) << "size " << size << " at " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vozudo::screen
