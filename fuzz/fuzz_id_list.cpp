// Fuzzes the IdList built from a command tail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "board/id_list.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// The tail as far as the program looks at it: up to its first CR or NUL.
std::string_view Cut(std::string_view tail) {
  size_t end = tail.find_first_of(std::string_view("\r\0", 2));
  return end == std::string_view::npos ? tail : tail.substr(0, end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view tail(reinterpret_cast<const char*>(bytes), size);
  std::string list = vozudo::verify::BuildIdList(tail);

  std::string_view cut = Cut(tail);
  size_t first = cut.find_first_not_of(' ');
  FUZZ_REQUIRE(list.empty() == (first == std::string_view::npos));
  if (list.empty()) return 0;

  FUZZ_REQUIRE(list.front() == '/');
  FUZZ_REQUIRE(list.back() != ' ');
  for (char c : list) FUZZ_REQUIRE(c < 'a' || c > 'z');
  // Only blanks are trimmed, only a "/" is put in front, and only a to z change (in case).
  std::string_view trimmed = cut.substr(first, cut.find_last_not_of(' ') - first + 1);
  std::string_view body = trimmed.front() == '/' ? std::string_view(list) : std::string_view(list).substr(1);
  FUZZ_REQUIRE(Lowered(body) == Lowered(trimmed));

  // The case of the tail and whatever follows its end do not matter, and a list is its own list.
  FUZZ_REQUIRE(vozudo::verify::BuildIdList(Lowered(tail)) == list);
  FUZZ_REQUIRE(vozudo::verify::BuildIdList(std::string(cut) + "\r" + std::string(tail)) == list);
  FUZZ_REQUIRE(vozudo::verify::BuildIdList(list) == list);
  return 0;
}
