// The board's DOS code page: the character each byte stands for, and the case of each byte as the
// emulators fold it. Built once at start from the C library (iconv for the characters, the Unicode
// case mapping of a C.UTF-8 locale object for the case), never from the process's own locale: a
// run in the C locale would otherwise leave every accented letter as it is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vozudo::platform {

class CodePage {
 public:
  // The code pages a board may use; Build gives nothing for any other number, or when the C
  // library lacks the conversion or the C.UTF-8 locale.
  static constexpr std::array<int, 6> kKnown = {437, 850, 852, 858, 865, 866};
  static std::optional<CodePage> Build(int number);

  int Number() const { return number_; }
  // The character `byte` stands for: ASCII as itself, 0 for a byte the code page leaves undefined.
  char32_t CharacterOf(unsigned char byte) const {
    return byte < 0x80 ? byte : characters_[byte - 0x80];
  }
  // The byte that stands for `character`, or nothing when the code page has none.
  std::optional<unsigned char> ByteOf(char32_t character) const;
  // The byte's upper and lower case: ASCII by ASCII alone (never a Turkish dotless i), bytes
  // 80h-FFh through their characters' Unicode case, where the code page holds the other case.
  unsigned char Upper(unsigned char byte) const;
  unsigned char Lower(unsigned char byte) const;
  std::string Upper(std::string_view bytes) const;
  std::string Lower(std::string_view bytes) const;

 private:
  int number_ = 437;
  std::array<char32_t, 128> characters_{};
  std::array<unsigned char, 128> upper_{};
  std::array<unsigned char, 128> lower_{};
  std::vector<std::pair<char32_t, unsigned char>> bytes_by_character_;  // in character order
};

// Text in the code page as UTF-8, and back: a byte the code page leaves undefined becomes U+FFFD;
// back, nothing when the text is not valid UTF-8 or holds a character the code page lacks.
std::string ToUtf8(std::string_view bytes, const CodePage& code_page);
std::optional<std::string> FromUtf8(std::string_view text, const CodePage& code_page);
// One character as UTF-8, appended.
void AppendUtf8(char32_t character, std::string& out);

}  // namespace vozudo::platform
