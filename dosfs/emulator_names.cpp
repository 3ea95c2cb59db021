// The emulators' host names for DOS names: their 8.3 rules, their aliases, and the one look-up.
#include "dosfs/emulator_names.h"

#include <algorithm>

#include "dosfs/ascii.h"
#include "os/process.h"

namespace vozudo::platform {

namespace {

bool IsAsciiAlphanumeric(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A byte DOSEMU2 lets stand in an 8.3 name and in an alias.
bool IsDosemu2Valid(unsigned char c) {
  return c >= 0x80 || IsAsciiAlphanumeric(c) || std::string_view("._^$~!#%&-{}()@'`").find(static_cast<char>(c)) !=
                                                     std::string_view::npos;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = platform::AsciiUpper(c);
  return out;
}

bool HasEmulatorShape(std::string_view dos_name) {
  for (char c : dos_name) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '~') return true;
  }
  return false;
}

constexpr std::string_view kAliasAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_-!@#$%";

}  // namespace

const CodePage* HostNaming::Tables() const {
  std::call_once(built_, [this] {
    tables_ = CodePage::Build(code_page_number_);
    // In a terminal the line would tear the screen.
    if (!tables_ && !IsTerminal(2)) {
      TellOperator("code page " + std::to_string(code_page_number_) +
                   " cannot be read (the C library lacks its conversion or the C.UTF-8 locale): names are found by "
                   "their bytes and ASCII fold alone");
    }
  });
  return tables_ ? &*tables_ : nullptr;
}

bool IsDosemu2Short(std::string_view name) {
  if (name.size() > 1 && name.back() == '.' && name.find('.') == name.size() - 1) name.remove_suffix(1);
  for (char c : name) {
    if (!IsDosemu2Valid(static_cast<unsigned char>(c))) return false;
  }
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return !name.empty() && name.size() <= 8;
  size_t extension = name.size() - dot - 1;
  return dot >= 1 && dot <= 8 && extension >= 1 && extension <= 3 && name.find('.', dot + 1) == std::string_view::npos;
}

int32_t Dosemu2Checksum(std::string_view name, const CodePage& code_page) {
  // An extension of one to three bytes with no upper case is left out of the sum.
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view extension = name.substr(dot + 1);
    bool lower = !extension.empty() && extension.size() <= 3;
    for (char c : extension) {
      auto byte = static_cast<unsigned char>(c);
      if (code_page.Lower(byte) != byte) lower = false;
    }
    if (lower) name = name.substr(0, dot);
  }
  uint32_t sum = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(name[i])));
    unsigned shift = static_cast<unsigned>(i % 15);
    sum ^= (c << shift) ^ (c >> (15 - shift));
  }
  return static_cast<int32_t>(sum);
}

std::string Dosemu2Alias(std::string_view name, const CodePage& code_page) {
  size_t dot = name.rfind('.');
  // A name that starts with its only dot has no extension of its own: it is all base.
  bool leading_only = dot == 0;
  std::string_view base = dot == std::string_view::npos || leading_only ? name : name.substr(0, dot);
  std::string alias;
  for (char c : base) {
    if (alias.size() == 5) break;
    if (c != '.' && IsDosemu2Valid(static_cast<unsigned char>(c))) alias.push_back(c);
  }
  uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(Dosemu2Checksum(name, code_page))) % 1849;
  alias.push_back('~');
  alias.push_back(kAliasAlphabet[v / 43]);
  alias.push_back(kAliasAlphabet[v % 43]);
  if (leading_only) {
    alias.append(".___");
  } else if (dot != std::string_view::npos) {
    std::string extension;
    for (char c : name.substr(dot + 1)) {
      if (extension.size() == 3) break;
      if (IsDosemu2Valid(static_cast<unsigned char>(c))) extension.push_back(c);
    }
    if (!extension.empty()) alias.append(".").append(extension);
  }
  return code_page.Upper(alias);
}

std::string DosboxAliases::Shown(std::string_view name) {
  std::string plain;
  bool spaces = false;
  for (char c : name) {
    if (c == ' ') {
      spaces = true;
      continue;
    }
    auto byte = static_cast<unsigned char>(c);
    bool replaced = byte < 0x20 || std::string_view("+=,;[]").find(c) != std::string_view::npos;
    plain.push_back(replaced ? '_' : platform::AsciiUpper(c));
  }
  size_t dot = plain.rfind('.');
  std::string base = dot == std::string::npos ? plain : plain.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : plain.substr(dot + 1);
  bool collides = std::find(given_.begin(), given_.end(), plain) != given_.end();
  if (base.size() <= 8 && extension.size() <= 3 && !spaces && !collides) return plain;
  // The number one more than the last of the same prefix; a number with more digits leaves less
  // of the name, whose prefix is then asked again.
  int number = 1;
  std::string prefix;
  for (;;) {
    size_t digits = std::to_string(number).size();
    prefix = base.substr(0, 8 - digits - 1);
    auto it = last_number_.find(prefix);
    int next = it == last_number_.end() ? 1 : it->second + 1;
    if (next <= number || std::to_string(next).size() == digits) {
      number = std::max(number, next);
      break;
    }
    number = next;
  }
  last_number_[prefix] = number;
  std::string alias = prefix + "~" + std::to_string(number);
  if (!extension.empty()) alias.append(".").append(extension.substr(0, 3));
  given_.push_back(alias);
  return alias;
}

ConvertedNames::ConvertedNames(const DirectoryListing& listing, const CodePage& code_page) {
  DosboxAliases dosbox;
  listing.ForEachInReadOrder([&](std::string_view host_name, HostDirEntry::Kind kind) {
    // A name that is not valid UTF-8, or not whole in the code page, is seen by neither emulator.
    std::optional<std::string> name = FromUtf8(host_name, code_page);
    if (!name) return;
    auto at = static_cast<uint32_t>(names_.size());
    names_.push_back(Name{host_name, kind});
    std::string dosemu2 = IsDosemu2Short(*name) ? code_page.Upper(*name) : Dosemu2Alias(*name, code_page);
    if (dosemu2.size() > 1 && dosemu2.back() == '.') dosemu2.pop_back();
    dosemu2_.emplace_back(std::move(dosemu2), at);
    dosbox_.emplace_back(dosbox.Shown(*name), at);
  });
  std::sort(dosemu2_.begin(), dosemu2_.end());
  std::sort(dosbox_.begin(), dosbox_.end());
}

std::vector<uint32_t> ConvertedNames::Matches(const Index& index, std::string_view shown) {
  std::vector<uint32_t> found;
  auto it = std::lower_bound(index.begin(), index.end(), shown,
                             [](const auto& item, std::string_view key) { return item.first < key; });
  for (; it != index.end() && it->first == shown; ++it) found.push_back(it->second);
  return found;
}

size_t ConvertedNames::RetainedBytes() const {
  size_t bytes = names_.capacity() * sizeof(Name) + (dosemu2_.capacity() + dosbox_.capacity()) * sizeof(Index::value_type);
  for (const auto& [key, at] : dosemu2_) bytes += key.capacity();
  for (const auto& [key, at] : dosbox_) bytes += key.capacity();
  return bytes;
}

// After the listing's own look-up missed.
std::optional<FoundName> FindByEmulatorForms(const DirectoryListing& listing, std::string_view dos_name,
                                             const HostNaming& naming) {
  if (!HasEmulatorShape(dos_name)) return std::nullopt;
  const CodePage* tables = naming.Tables();
  if (tables == nullptr) return std::nullopt;
  const CodePage& code_page = *tables;
  const ConvertedNames& converted = listing.Converted(code_page);
  std::vector<uint32_t> matches;
  if (naming.Dosemu2()) matches = converted.Dosemu2Matches(code_page.Upper(dos_name));
  if (naming.Dosbox()) {
    for (uint32_t at : converted.DosboxMatches(AsciiUpper(dos_name))) matches.push_back(at);
  }
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  const auto& names = converted.Names();
  std::erase_if(matches, [&](uint32_t at) { return !listing.Holds(names[at].host_name); });  // removed since
  if (matches.empty()) return std::nullopt;
  // The one named, also when others match: the emulators' own forms of the name first (DOSEMU2's
  // lower-case one, then DOSBox-X's as written), else the first in read order.
  uint32_t named = matches.front();
  for (const std::string& form : {ToUtf8(code_page.Lower(dos_name), code_page), ToUtf8(dos_name, code_page)}) {
    auto it = std::find_if(matches.begin(), matches.end(), [&](uint32_t at) { return names[at].host_name == form; });
    if (it != matches.end()) {
      named = *it;
      break;
    }
  }
  return FoundName{names[named].host_name, names[named].kind, matches.size() > 1};
}

}  // namespace vozudo::platform
