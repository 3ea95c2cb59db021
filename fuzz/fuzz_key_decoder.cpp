// Fuzzes the terminal key decoder. The first byte says how many sequences the terminal defines;
// each is a length byte, that many bytes and the key's two codes. The rest is one read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "terminal/key_decoder.h"

namespace {

using vozudo::fuzz::FuzzInput;
using vozudo::platform::KeyDecoder;
using vozudo::platform::KeyPress;
using vozudo::platform::PlainKey;

constexpr char kEsc = '\x1B';
constexpr KeyPress kEscKey{27, 0x01};

// A terminal's own sequences, as its description might give them: ESC, then no second ESC.
std::vector<std::pair<std::string, KeyPress>> Definitions(FuzzInput& input) {
  std::vector<std::pair<std::string, KeyPress>> definitions;
  for (int count = input.Byte() % 8; count > 0; --count) {
    std::string sequence(1, kEsc);
    sequence += input.Text(input.Byte() % 8);
    KeyPress key{input.Byte(), input.Byte()};
    if (sequence.find(kEsc, 1) != std::string::npos) continue;
    definitions.emplace_back(std::move(sequence), key);
  }
  return definitions;
}

// What a defined sequence alone must give: the key of its last definition. A CSI or SS3 form is
// left out: the common rules read it first, and only what they do not know falls to the
// definitions.
void CheckDefinitions(const KeyDecoder& decoder, const std::vector<std::pair<std::string, KeyPress>>& definitions) {
  for (size_t i = 0; i < definitions.size(); ++i) {
    const std::string& sequence = definitions[i].first;
    if (sequence.size() < 2 || (sequence.size() >= 3 && (sequence[1] == '[' || sequence[1] == 'O'))) continue;
    KeyPress expected = definitions[i].second;
    for (size_t later = i + 1; later < definitions.size(); ++later) {
      if (definitions[later].first == sequence) expected = definitions[later].second;
    }
    std::vector<KeyPress> keys = decoder.Decode(sequence);
    FUZZ_REQUIRE(keys.size() == 1 && keys[0] == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzInput input(bytes, size);
  KeyDecoder decoder;
  const auto definitions = Definitions(input);
  for (const auto& [sequence, key] : definitions) decoder.Define(sequence, key);
  CheckDefinitions(decoder, definitions);

  const std::string_view read = input.Text(size);
  const std::vector<KeyPress> keys = decoder.Decode(read);
  // Every byte belongs to some key, and no key is made of nothing.
  FUZZ_REQUIRE(keys.size() <= read.size());
  FUZZ_REQUIRE(keys.empty() == read.empty());
  // Sequences do not span reads, so an ESC that ends the read is the Esc key.
  if (!read.empty() && read.back() == kEsc) FUZZ_REQUIRE(keys.back() == kEscKey);

  // Bytes before the first ESC are plain keys, one each, whatever follows them: decoding them
  // with the rest in one read or by themselves gives the same keys.
  const size_t plain = std::min(read.find(kEsc), read.size());
  FUZZ_REQUIRE(keys.size() >= plain);
  for (size_t i = 0; i < plain; ++i) {
    FUZZ_REQUIRE(keys[i] == PlainKey(static_cast<unsigned char>(read[i])));
    std::vector<KeyPress> alone = decoder.Decode(read.substr(i, 1));
    FUZZ_REQUIRE(alone.size() == 1 && alone[0] == keys[i]);
  }
  std::vector<KeyPress> rest = decoder.Decode(read.substr(plain));
  FUZZ_REQUIRE(rest.size() == keys.size() - plain);
  FUZZ_REQUIRE(std::equal(rest.begin(), rest.end(), keys.begin() + static_cast<std::ptrdiff_t>(plain)));
  return 0;
}
