// Fuzzes the directory listing against a plain search of the same names: loads, look-ups and the
// program's own additions and removals, in any order. Each operation is a byte (its number mod 6)
// followed by its arguments; see LLVMFuzzerTestOneInput.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "dosfs/directory_listing.h"

namespace {

using vozudo::fuzz::FuzzInput;
using vozudo::platform::DirectoryListing;
using Kind = vozudo::platform::HostDirEntry::Kind;

// The listing's names as a plain map in byte order (std::string compares as unsigned char).
using Model = std::map<std::string, Kind>;

// Letters of both cases and the bytes next to them ('@', '[', '`', '{'), which a fold must leave
// alone; a byte from 80h stands for itself, as a host name byte whose low bits look like a letter.
char NameByte(uint8_t byte) {
  static constexpr std::string_view kAscii = "aAbBmMzZyY09_.~@[`{";
  return byte >= 0x80 ? static_cast<char>(byte) : kAscii[byte % kAscii.size()];
}

// 1 to 24 bytes: names shorter than, as long as and longer than a word or two of eight bytes.
std::string Name(FuzzInput& input) {
  size_t length = 1 + input.Byte() % 24;
  std::string name;
  for (size_t i = 0; i < length && !input.Empty(); ++i) name.push_back(NameByte(input.Byte()));
  return name;
}

Kind KindOf(uint8_t byte) { return static_cast<Kind>(byte % 4); }

std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A DOS name: the upper-case spelling of a name the model holds, or of a name of the input.
std::string DosName(FuzzInput& input, const Model& model) {
  uint8_t choice = input.Byte();
  if (choice % 2 == 0 && !model.empty()) {
    auto it = model.begin();
    std::advance(it, static_cast<ptrdiff_t>(input.Byte() % model.size()));
    return AsciiUpper(it->first);
  }
  return AsciiUpper(Name(input));
}

// The plain search: the first name in byte order whose upper-case spelling is the DOS name.
void CheckFind(const DirectoryListing& listing, const Model& model, const std::string& dos_name) {
  std::optional<vozudo::platform::FoundName> found = listing.Find(dos_name);
  auto expected = model.end();
  for (auto it = model.begin(); it != model.end(); ++it) {
    if (AsciiUpper(it->first) == dos_name) {
      expected = it;
      break;
    }
  }
  FUZZ_REQUIRE(found.has_value() == (expected != model.end()));
  if (found) FUZZ_REQUIRE(found->host_name == expected->first && found->kind == expected->second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  DirectoryListing listing;
  Model model;
  std::vector<vozudo::platform::HostDirEntry> read;  // the next directory reading
  Model read_names;
  while (!input.Empty()) {
    switch (input.Byte() % 6) {
      case 0: {  // a name in the next reading; a host lists each name once
        std::string name = Name(input);
        Kind kind = KindOf(input.Byte());
        if (read_names.emplace(name, kind).second) read.push_back({name, kind});
        break;
      }
      case 1: {  // the next reading, with names made from one stem, as a board's files are
        std::string stem = Name(input);
        int count = input.Byte();
        for (int i = 0; i < count; ++i) {
          std::string name = stem + std::to_string(i);
          if (read_names.emplace(name, Kind::Regular).second) read.push_back({name, Kind::Regular});
        }
        break;
      }
      case 2:  // the directory read: the listing is the reading alone
        listing.Load(read);
        FUZZ_REQUIRE(read.empty());
        model = std::move(read_names);
        read_names.clear();
        break;
      case 3:
        CheckFind(listing, model, DosName(input, model));
        break;
      case 4: {  // the program created a file; the name may be listed already, or removed before
        std::string name = input.Byte() % 2 == 0 ? DosName(input, model) : Name(input);
        Kind kind = KindOf(input.Byte());
        listing.Added(name, kind);
        model[name] = kind;
        break;
      }
      case 5: {  // the program removed a file, or a name that is not there
        std::string name = Name(input);
        if (input.Byte() % 2 == 0 && !model.empty()) {
          auto it = model.begin();
          std::advance(it, static_cast<ptrdiff_t>(input.Byte() % model.size()));
          name = it->first;
        }
        listing.Removed(name);
        model.erase(name);
        break;
      }
    }
    FUZZ_REQUIRE(listing.Size() == model.size());
  }
  for (const auto& [name, kind] : model) CheckFind(listing, model, AsciiUpper(name));
  return 0;
}
