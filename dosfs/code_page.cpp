// The code page's tables, each built once from the C library.
#include "dosfs/code_page.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>

#include "dosfs/ascii.h"

namespace vozudo::platform {

namespace {

// The characters of bytes 80h-FFh, one byte at a time through iconv, so that a byte the code
// page leaves undefined stays 0 without spoiling the others.
bool ReadCharacters(int number, std::array<char32_t, 128>& characters) {
  std::string name = "CP" + std::to_string(number);
  iconv_t convert = iconv_open("UTF-32LE", name.c_str());
  // A failed open leaves no descriptor, so this return has nothing to close; Build turns it into
  // no code page at all.
  if (convert == reinterpret_cast<iconv_t>(-1)) return false;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    unsigned char out[8] = {};
    char* in_at = &in;
    char* out_at = reinterpret_cast<char*>(out);
    size_t in_left = 1;
    size_t out_left = sizeof out;
    iconv(convert, nullptr, nullptr, nullptr, nullptr);  // no state carried from the byte before
    // An undefined byte makes iconv fail and is skipped, leaving its entry at the 0 the caller's
    // array began with. One UTF-32 character takes 4 of the 8 output bytes, so any other remainder
    // is not a single character.
    if (iconv(convert, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1) || out_left != 4) continue;
    // Put together low byte first, as UTF-32LE lays it out, whatever the host's own byte order: FC
    // 00 00 00 gives U+00FC.
    characters[byte - 0x80] = char32_t{out[0]} | char32_t{out[1]} << 8 | char32_t{out[2]} << 16 |
                              char32_t{out[3]} << 24;
  }
  iconv_close(convert);
  return true;
}

// The C.UTF-8 locale object, whatever locale the process runs in; glibc also knows it as C.utf8.
locale_t Utf8Locale() {
  for (const char* name : {"C.UTF-8", "C.utf8"}) {
    // The caller owns the locale object and must release it with freelocale.
    if (locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return locale;
  }
  return static_cast<locale_t>(0);
}

}  // namespace

// The order of steps matters: the characters are read first, then the sorted index is made from
// them, and only then the case tables, whose loop looks characters up through ByteOf.
std::optional<CodePage> CodePage::Build(int number) {
  if (std::find(kKnown.begin(), kKnown.end(), number) == kKnown.end()) return std::nullopt;
  CodePage page;
  page.number_ = number;
  if (!ReadCharacters(number, page.characters_)) return std::nullopt;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (char32_t c = page.characters_[byte - 0x80]; c != 0) {
      page.bytes_by_character_.emplace_back(c, static_cast<unsigned char>(byte));
    }
  }
  // ByteOf searches by halves, so it finds nothing reliably until this sort is done.
  std::sort(page.bytes_by_character_.begin(), page.bytes_by_character_.end());
  locale_t locale = Utf8Locale();
  if (locale == static_cast<locale_t>(0)) return std::nullopt;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    auto& upper = page.upper_[byte - 0x80];
    auto& lower = page.lower_[byte - 0x80];
    // Each byte starts as its own upper and lower case, which stands for undefined bytes and
    // wherever the other case has no byte here.
    upper = lower = static_cast<unsigned char>(byte);
    char32_t c = page.characters_[byte - 0x80];
    if (c == 0) continue;
    // In 437, byte 81h is U+00FC, whose upper case U+00DC is byte 9Ah, so upper becomes 9Ah. Byte
    // 98h is U+00FF, whose upper case U+0178 is not in the page, so it stays 98h.
    if (auto other = page.ByteOf(static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale)))) upper = *other;
    if (auto other = page.ByteOf(static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)))) lower = *other;
  }
  freelocale(locale);
  return page;
}

std::optional<unsigned char> CodePage::ByteOf(char32_t character) const {
  if (character < 0x80) return static_cast<unsigned char>(character);
  // Paired with byte 0, the key sorts no later than any entry of the same character, so the search
  // lands on that character's lowest byte.
  auto it = std::lower_bound(bytes_by_character_.begin(), bytes_by_character_.end(),
                             std::pair<char32_t, unsigned char>{character, 0});
  // The search stops at the next greater character when this one is absent, hence the second test.
  if (it == bytes_by_character_.end() || it->first != character) return std::nullopt;
  return it->second;
}

unsigned char CodePage::Upper(unsigned char byte) const {
  return byte < 0x80 ? static_cast<unsigned char>(AsciiUpper(static_cast<char>(byte))) : upper_[byte - 0x80];
}

unsigned char CodePage::Lower(unsigned char byte) const {
  if (byte >= 0x80) return lower_[byte - 0x80];
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

std::string CodePage::Upper(std::string_view bytes) const {
  std::string out(bytes);
  // The fold goes byte for byte, so the length never changes.
  for (char& c : out) c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
  return out;
}

std::string CodePage::Lower(std::string_view bytes) const {
  std::string out(bytes);
  for (char& c : out) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
  return out;
}

// The lead byte carries the top bits and each following byte six more: U+00DC gives C3 9C, U+2500
// gives E2 94 80. The value is not checked here for surrogates or for being above U+10FFFF.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string ToUtf8(std::string_view bytes, const CodePage& code_page) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char byte : bytes) {
    char32_t c = code_page.CharacterOf(static_cast<unsigned char>(byte));
    AppendUtf8(c == 0 ? U'\uFFFD' : c, out);
  }
  return out;
}

namespace {

// The next character of UTF-8 `text` at `at`, moving past it; nothing for a malformed, overlong or
// surrogate sequence.
std::optional<char32_t> NextCharacter(std::string_view text, size_t& at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  // A lead of 80h-BFh is a continuation byte out of place and gets length 0. The caller must pass
  // `at` inside the text, since the lead is read unchecked.
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
  // Strips the length marker: the mask is 1Fh, 0Fh or 07h for lengths 2, 3 and 4.
  char32_t c = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (byte(at + i) & 0x3F);
  }
  // The least character each length may encode, indexed by length. C0 AF decodes to 2Fh, below
  // 80h, and is refused as overlong; ED A0 80 decodes to D800h, a surrogate.
  constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at += length;
  return c;
}

}  // namespace

std::optional<std::string> FromUtf8(std::string_view text, const CodePage& code_page) {
  std::string out;
  // Each character takes at least one byte of text and gives exactly one, so this is always
  // enough.
  out.reserve(text.size());
  // NextCharacter moves `at` on by at least one byte when it succeeds, and a failure returns, so
  // the loop ends. One bad character discards the whole result.
  for (size_t at = 0; at < text.size();) {
    std::optional<char32_t> c = NextCharacter(text, at);
    if (!c) return std::nullopt;
    std::optional<unsigned char> byte = code_page.ByteOf(*c);
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
  }
  return out;
}

}  // namespace vozudo::platform
