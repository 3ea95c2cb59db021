// Key decoding: the PC key tables, the CSI and SS3 forms of xterm, VT220, rxvt and the Linux
// console, and the ESC forms of Alt.
#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vozudo::platform {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;
constexpr KeyPress kEscKey{27, 0x01};
constexpr KeyPress kUnknown{0, 0};

// Scan codes of the US PC keyboard for the 7-bit codes: the key that types each character.
constexpr std::array<uint8_t, 128> BuildScanCodes() {
  std::array<uint8_t, 128> scans{};
  auto row = [&scans](const char* plain, const char* shifted, uint8_t first) {
    for (int i = 0; plain[i] != '\0'; ++i) {
      scans[static_cast<unsigned char>(plain[i])] = static_cast<uint8_t>(first + i);
      scans[static_cast<unsigned char>(shifted[i])] = static_cast<uint8_t>(first + i);
    }
  };
  row("1234567890-=", "!@#$%^&*()_+", 0x02);
  row("qwertyuiop[]", "QWERTYUIOP{}", 0x10);
  row("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E);
  row("\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B);
  scans[' '] = 0x39;
  for (int letter = 'a'; letter <= 'z'; ++letter) scans[letter - 'a' + 1] = scans[letter];  // Ctrl-letters
  scans[8] = 0x0E;   // Backspace rather than Ctrl-H: the terminal cannot tell them apart
  scans[9] = 0x0F;   // Tab rather than Ctrl-I
  scans[10] = 0x1C;  // Ctrl-Enter
  scans[13] = 0x1C;  // Enter rather than Ctrl-M
  scans[27] = 0x01;
  scans[28] = 0x2B;  // Ctrl-Backslash
  scans[29] = 0x1B;  // Ctrl-]
  scans[30] = 0x07;  // Ctrl-6
  scans[31] = 0x0C;  // Ctrl-minus
  return scans;
}
constexpr std::array<uint8_t, 128> kScanCodes = BuildScanCodes();

struct Modifiers {
  bool shift = false, alt = false, ctrl = false;
};

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta, which counts as Alt).
Modifiers FromParameter(int parameter) {
  if (parameter < 2) return {};
  int bits = parameter - 1;
  return Modifiers{(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

enum class Named : uint8_t { Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete, Centre, BackTab };

struct NamedScans {
  uint8_t plain, ctrl, alt;  // Shift gives the plain code, as on the PC
};
constexpr NamedScans kNamedScans[] = {
    {0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4B, 0x73, 0x9B}, {0x4D, 0x74, 0x9D},
    {0x47, 0x77, 0x97}, {0x4F, 0x75, 0x9F}, {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1},
    {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3}, {0x4C, 0x8F, 0x4C}, {0x0F, 0x94, 0xA5},
};

// Alt wins over Ctrl, Ctrl over Shift, as the PC keyboard reports a key with several held.
KeyPress NamedKey(Named key, Modifiers with) {
  const NamedScans& scans = kNamedScans[static_cast<int>(key)];
  return KeyPress{0, with.alt ? scans.alt : with.ctrl ? scans.ctrl : scans.plain};
}

// F1 to F12; F13 to F24 are the shifted F1 to F12.
KeyPress FunctionKey(int number, Modifiers with) {
  static constexpr uint8_t kPlain[] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86};
  static constexpr uint8_t kShift[] = {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88};
  static constexpr uint8_t kCtrl[] = {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A};
  static constexpr uint8_t kAlt[] = {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C};
  if (number > 12) {
    number -= 12;
    with.shift = true;
  }
  if (number < 1 || number > 12) return kUnknown;
  int i = number - 1;
  return KeyPress{0, with.alt ? kAlt[i] : with.ctrl ? kCtrl[i] : with.shift ? kShift[i] : kPlain[i]};
}

// Alt with a printable key: code 0 with the key's scan code; the digit row, minus and equals
// have scan codes of their own with Alt (78h to 83h).
KeyPress AltKey(unsigned char character) {
  uint8_t scan = kScanCodes[character];
  if (character == ' ') return KeyPress{' ', scan};
  if (scan >= 0x02 && scan <= 0x0D) return KeyPress{0, static_cast<uint8_t>(scan + 0x76)};
  return KeyPress{0, scan};
}

// The VT220 numbered keys, ESC [ n ~ (and rxvt's ESC [ n $ / ^ / @ for Shift / Ctrl / both).
// 25 to 34 are the shifted F3 to F10 of the Linux console and rxvt.
KeyPress NumberedKey(int number, Modifiers with) {
  switch (number) {
    case 1: case 7: return NamedKey(Named::Home, with);
    case 2: return NamedKey(Named::Insert, with);
    case 3: return NamedKey(Named::Delete, with);
    case 4: case 8: return NamedKey(Named::End, with);
    case 5: return NamedKey(Named::PageUp, with);
    case 6: return NamedKey(Named::PageDown, with);
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(number - 10, with);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(number - 11, with);
    case 23: case 24: return FunctionKey(number - 12, with);
    case 25: case 26: return FunctionKey(number - 22 + 12, with);
    case 28: case 29: return FunctionKey(number - 23 + 12, with);
    case 31: case 32: case 33: case 34: return FunctionKey(number - 24 + 12, with);
    default: return kUnknown;
  }
}

// The final bytes that the CSI and SS3 forms share: the cursor keys, Home, End, the keypad's
// centre key and F1 to F4.
std::optional<KeyPress> SharedFinalKey(unsigned char final_byte, Modifiers with) {
  static constexpr std::pair<char, Named> kNamedFinals[] = {
      {'A', Named::Up},   {'B', Named::Down}, {'C', Named::Right},  {'D', Named::Left},
      {'H', Named::Home}, {'F', Named::End},  {'E', Named::Centre},
  };
  for (auto [final_of, key] : kNamedFinals) {
    if (final_byte == static_cast<unsigned char>(final_of)) return NamedKey(key, with);
  }
  if (final_byte >= 'P' && final_byte <= 'S') return FunctionKey(final_byte - 'P' + 1, with);
  return std::nullopt;
}

// rxvt's cursor keys with a modifier, ended by a lower-case letter: Shift in the CSI form (which
// the PC reports as the plain key), Ctrl in the SS3 form.
std::optional<KeyPress> RxvtCursorKey(unsigned char final_byte, Modifiers with) {
  static constexpr Named kCursorKeys[] = {Named::Up, Named::Down, Named::Right, Named::Left};
  if (final_byte < 'a' || final_byte > 'd') return std::nullopt;
  return NamedKey(kCursorKeys[final_byte - 'a'], with);
}

// The numbers of a parameter string "1;5"; false for private or sub-parameter forms.
bool ReadParameters(std::string_view text, std::array<int, 4>& numbers, int& count) {
  numbers.fill(-1);
  count = 0;
  if (text.empty()) return true;
  count = 1;
  for (char c : text) {
    if (c == ';') {
      if (count == static_cast<int>(numbers.size())) return false;
      ++count;
    } else if (c >= '0' && c <= '9') {
      int& n = numbers[count - 1];
      n = (n < 0 ? 0 : n) * 10 + (c - '0');
      if (n > 9999) return false;
    } else {
      return false;
    }
  }
  return true;
}

KeyPress CsiKey(std::string_view parameters, unsigned char final_byte) {
  std::array<int, 4> numbers;
  int count = 0;
  if (!ReadParameters(parameters, numbers, count)) return kUnknown;
  int first = numbers[0] < 0 ? 1 : numbers[0];
  Modifiers with = FromParameter(count > 1 ? numbers[1] : 1);
  if (std::optional<KeyPress> key = SharedFinalKey(final_byte, with)) return *key;
  if (std::optional<KeyPress> key = RxvtCursorKey(final_byte, {})) return *key;  // Shift-cursor keys
  switch (final_byte) {
    case 'G': return NamedKey(Named::Centre, with);
    case 'Z': return NamedKey(Named::BackTab, with);
    case '~': return NumberedKey(first, with);
    case '$': with.shift = true; return NumberedKey(first, with);
    case '^': with.ctrl = true; return NumberedKey(first, with);
    case '@': with.ctrl = with.shift = true; return NumberedKey(first, with);
    default: return kUnknown;
  }
}

// ESC O forms: the VT100 cursor and PF keys, the keypad in application mode (its digit keys as
// the cursor keys they carry, as with Num Lock off), rxvt's Ctrl cursor keys. Some terminals put
// a modifier parameter before the final byte ("ESC O 5 P").
KeyPress Ss3Key(std::string_view parameters, unsigned char final_byte) {
  std::array<int, 4> numbers;
  int count = 0;
  if (!ReadParameters(parameters, numbers, count)) return kUnknown;
  Modifiers with = FromParameter(count > 0 ? numbers[count - 1] : 1);
  // ESC O j .. ESC O y: * + , - . / 0 1 2 3 4 5 6 7 8 9
  static constexpr KeyPress kKeypad[] = {
      {'*', 0x37}, {'+', 0x4E}, {',', 0x33}, {'-', 0x4A}, {0, 0x53}, {'/', 0x35}, {0, 0x52}, {0, 0x4F},
      {0, 0x50},   {0, 0x51},   {0, 0x4B},   {0, 0x4C},   {0, 0x4D}, {0, 0x47},   {0, 0x48}, {0, 0x49},
  };
  if (final_byte >= 'j' && final_byte <= 'y') return kKeypad[final_byte - 'j'];
  if (std::optional<KeyPress> key = SharedFinalKey(final_byte, with)) return *key;
  if (std::optional<KeyPress> key = RxvtCursorKey(final_byte, Modifiers{false, false, true})) return *key;
  switch (final_byte) {
    case 'M': return KeyPress{13, 0x1C};
    case 'X': return KeyPress{'=', 0x0D};
    default: return kUnknown;
  }
}

bool IsParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediateByte(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// A CSI or SS3 sequence at the start of `rest` (which holds at least ESC, the introducer and
// one more byte). Gives the number of bytes it takes; `key` is kUnknown when it means nothing.
size_t ControlSequence(std::string_view rest, KeyPress& key) {
  auto at = [&rest](size_t i) { return static_cast<unsigned char>(rest[i]); };
  key = kUnknown;
  bool csi = at(1) == '[';
  if (csi && at(2) == '[') {  // the Linux console's F1 to F5: ESC [ [ A .. ESC [ [ E
    if (rest.size() < 4) return rest.size();
    if (at(3) >= 'A' && at(3) <= 'E') key = FunctionKey(at(3) - 'A' + 1, {});
    return IsFinalByte(at(3)) ? 4 : 3;
  }
  size_t i = 2;
  while (i < rest.size() && IsParameterByte(at(i))) ++i;
  size_t parameters_end = i;
  // rxvt ends its Shift forms with '$', which would otherwise be an intermediate byte.
  while (i < rest.size() && IsIntermediateByte(at(i)) && !(csi && at(i) == '$')) ++i;
  if (i == rest.size()) return i;
  unsigned char final_byte = at(i);
  if (!IsFinalByte(final_byte) && final_byte != '$') return i;  // the odd byte starts a key of its own
  if (i == parameters_end) {
    std::string_view parameters = rest.substr(2, parameters_end - 2);
    key = csi ? CsiKey(parameters, final_byte) : Ss3Key(parameters, final_byte);
  }
  return i + 1;
}

bool IsUnknown(const KeyPress& key) { return key.character == 0 && key.scan == 0; }

}  // namespace

KeyPress PlainKey(unsigned char byte) {
  if (byte >= 0x80) return KeyPress{byte, 0};
  if (byte == 0) return KeyPress{0, 0x03};  // Ctrl-2 (Ctrl-Space, Ctrl-@)
  if (byte == kDel) return KeyPress{8, 0x0E};
  return KeyPress{byte, kScanCodes[byte]};
}

void KeyDecoder::Define(std::string_view sequence, KeyPress key) {
  if (sequence.size() < 2 || static_cast<unsigned char>(sequence[0]) != kEsc) return;
  auto same = [sequence](const auto& entry) { return entry.first == sequence; };
  defined_.erase(std::remove_if(defined_.begin(), defined_.end(), same), defined_.end());
  auto longer = [size = sequence.size()](const auto& entry) { return entry.first.size() < size; };
  defined_.insert(std::find_if(defined_.begin(), defined_.end(), longer), {std::string(sequence), key});
}

bool KeyDecoder::MatchDefined(std::string_view rest, KeyPress& key, size_t& length) const {
  for (const auto& [sequence, defined_key] : defined_) {
    if (rest.starts_with(sequence)) {
      key = defined_key;
      length = sequence.size();
      return true;
    }
  }
  return false;
}

// A CSI or SS3 form that the common rules understand is read by them (its modifiers say exactly
// what was held); what they do not understand, and every other ESC form, the terminal's own
// definitions decide first, then the Esc and Alt rules.
size_t KeyDecoder::DecodeEscape(std::string_view bytes, size_t at, std::vector<KeyPress>& keys) const {
  std::string_view rest = bytes.substr(at);
  KeyPress key;
  size_t length = 0;
  if (rest.size() >= 3 && (rest[1] == '[' || rest[1] == 'O')) {
    length = ControlSequence(rest, key);
    if (IsUnknown(key)) MatchDefined(rest, key, length);
    keys.push_back(key);
    return at + length;
  }
  if (MatchDefined(rest, key, length)) {
    keys.push_back(key);
    return at + length;
  }
  if (rest.size() == 1) {
    keys.push_back(kEscKey);
    return at + 1;
  }
  unsigned char next = static_cast<unsigned char>(rest[1]);
  if (next == kDel || next == 8) {
    keys.push_back(KeyPress{0, 0x0E});  // Alt-Backspace
  } else if (next == 9) {
    keys.push_back(KeyPress{0, 0x0F});  // Shift-Tab on the Linux console (window managers keep Alt-Tab)
  } else if (next == 13 || next == 10) {
    keys.push_back(KeyPress{0, 0x1C});  // Alt-Enter
  } else if (next >= 0x20 && next < kDel) {
    keys.push_back(AltKey(next));
  } else {
    keys.push_back(kEscKey);  // Esc, and the next byte is a key of its own
    return at + 1;
  }
  return at + 2;
}

void DefineTerminalKeys(KeyDecoder& decoder, const std::function<std::string(const char*)>& lookup) {
  auto define = [&](const std::string& name, KeyPress key) {
    std::string sequence = lookup(name.c_str());
    if (!sequence.empty()) decoder.Define(sequence, key);
  };
  struct Editing {
    const char* plain;    // the standard capability of the key
    const char* shifted;  // its standard Shift form
    const char* stem;     // the stem of its extended forms with a modifier digit
    Named key;
  };
  static constexpr Editing kEditing[] = {
      {"kcuu1", nullptr, "kUP", Named::Up},       {"kcud1", nullptr, "kDN", Named::Down},
      {"kcub1", "kLFT", "kLFT", Named::Left},     {"kcuf1", "kRIT", "kRIT", Named::Right},
      {"khome", "kHOM", "kHOM", Named::Home},     {"kend", "kEND", "kEND", Named::End},
      {"kpp", "kPRV", "kPRV", Named::PageUp},     {"knp", "kNXT", "kNXT", Named::PageDown},
      {"kich1", "kIC", "kIC", Named::Insert},     {"kdch1", "kDC", "kDC", Named::Delete},
      {"kb2", nullptr, nullptr, Named::Centre},   {"kcbt", nullptr, nullptr, Named::BackTab},
      {"ka1", nullptr, nullptr, Named::Home},     {"ka3", nullptr, nullptr, Named::PageUp},
      {"kc1", nullptr, nullptr, Named::End},      {"kc3", nullptr, nullptr, Named::PageDown},
  };
  for (const Editing& editing : kEditing) {
    define(editing.plain, NamedKey(editing.key, {}));
    if (editing.shifted != nullptr) define(editing.shifted, NamedKey(editing.key, {}));
    if (editing.stem == nullptr) continue;
    for (int parameter = 2; parameter <= 8; ++parameter) {
      define(editing.stem + std::to_string(parameter), NamedKey(editing.key, FromParameter(parameter)));
    }
  }
  for (int number = 1; number <= 63; ++number) {
    Modifiers with;
    int base = (number - 1) % 12 + 1;
    if (number > 12 && number <= 24) with.shift = true;
    if (number > 24 && number <= 48) with.ctrl = true;
    if (number > 48) with.alt = true;
    define("kf" + std::to_string(number), FunctionKey(base, with));
  }
  define("kent", KeyPress{13, 0x1C});
  define("kbs", KeyPress{8, 0x0E});
}

std::vector<KeyPress> KeyDecoder::Decode(std::string_view bytes) const {
  std::vector<KeyPress> keys;
  size_t at = 0;
  while (at < bytes.size()) {
    unsigned char byte = static_cast<unsigned char>(bytes[at]);
    if (byte == kEsc) {
      at = DecodeEscape(bytes, at, keys);
    } else {
      keys.push_back(PlainKey(byte));
      ++at;
    }
  }
  return keys;
}

}  // namespace vozudo::platform
