// Code page 437 glyphs: their Unicode characters, UTF-8 bytes and ASCII stand-ins.
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace vozudo::screen {
namespace {

// Compares a handful of known codes with their expected Unicode and ASCII characters, then sweeps
// codes 0 to 255 for properties the whole table must have. The sweep reads the bytes of Cp437Glyph
// back through DecodeUtf8, which accepts exactly one character of one to three bytes. Anything
// else becomes 0xFFFFFFFF, so an empty, malformed or doubled glyph fails the comparison with
// Cp437ToUnicode.
char32_t DecodeUtf8(const std::string& bytes) {
  auto b = [&bytes](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
  if (bytes.size() == 1 && b(0) < 0x80) return b(0);
  if (bytes.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  // Three bytes carry 4, 6 and 6 bits. U+2302 is E2 8C 82: 0x2 << 12 | 0x0C << 6 | 0x02 gives
  // 0x2302.
  if (bytes.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  }
  return 0xFFFFFFFF;  // not one well-formed character
}

TEST(Cp437Test, KnownGlyphs) {
  const struct {
    uint8_t code;
    char32_t unicode;
    char ascii;
  } cases[] = {
      {0, U' ', ' '},       {1, U'\u263A', 'o'},   {7, U'\u2022', '*'},   {8, U'\u25D8', '#'},
      {13, U'\u266A', '*'}, {24, U'\u2191', '^'},  {27, U'\u2190', '<'},  {31, U'\u25BC', 'v'},
      {32, U' ', ' '},      {'A', U'A', 'A'},      {'~', U'~', '~'},      {127, U'\u2302', '^'},
      {128, U'\u00C7', 'C'}, {130, U'\u00E9', 'e'}, {179, U'\u2502', '|'}, {186, U'\u2551', '|'},
      {196, U'\u2500', '-'}, {201, U'\u2554', '+'}, {205, U'\u2550', '='}, {219, U'\u2588', '#'},
      {224, U'\u03B1', 'a'}, {225, U'\u00DF', 'B'}, {251, U'\u221A', 'v'}, {254, U'\u25A0', '#'},
      {255, U'\u00A0', ' '},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.code), c.unicode) << int(c.code);
    EXPECT_EQ(Cp437ToAscii(c.code), c.ascii) << int(c.code);
  }
}

TEST(Cp437Test, EveryCodeIsAGlyphInBothForms) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    auto c = static_cast<uint8_t>(code);
    char32_t unicode = Cp437ToUnicode(c);
    EXPECT_GE(unicode, U' ') << code << ": no control code reaches the terminal";
    EXPECT_NE(unicode, U'\x7f') << code;
    // Codes 0 and 32 are both U+0020, so code 0 is kept out of the set and 32 goes in as its first
    // holder. Code 255 is U+00A0, a different character, and needs no exception.
    if (code != 0) {
      EXPECT_TRUE(seen.insert(unicode).second) << code << ": only code 0 shares its glyph (a blank)";
    }
    EXPECT_EQ(DecodeUtf8(Cp437Glyph(c, true)), unicode) << code;
    char ascii = Cp437ToAscii(c);
    EXPECT_TRUE(ascii >= ' ' && ascii <= '~') << code;
    EXPECT_EQ(Cp437Glyph(c, false), std::string(1, ascii)) << code;
    if (code >= 32 && code <= 126) {
      EXPECT_EQ(unicode, static_cast<char32_t>(code));
      EXPECT_EQ(ascii, static_cast<char>(code));
    }
  }
}

}  // namespace
}  // namespace vozudo::screen
