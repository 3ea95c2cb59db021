/*
 * Joins the arguments into one command tail, and turns a tail into the upper-case list with a
 * leading slash.
 */
#include "board/id_list.h"

#include "dosfs/ascii.h"

namespace vozudo::verify {

std::string CommandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail.push_back(' ');
    for (const char* c = argv[i]; *c != '\0'; ++c) {
      if (*c == '\r') return tail;
      tail.push_back(*c);
    }
  }
  return tail;
}

std::string BuildIdList(std::string_view tail) {
  // The explicit length 2 keeps the NUL in the search set. Cutting before trimming also drops
  // blanks ahead of a CR.
  size_t end = tail.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string_view::npos) tail = tail.substr(0, end);
  size_t first = tail.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = tail.find_last_not_of(' ');
  std::string list;
  // Room for both ends and a slash: " a1/b " has first 1 and last 4, giving the 5 bytes "/A1/B".
  list.reserve(last - first + 2);
  if (tail[first] != '/') list.push_back('/');
  for (char c : tail.substr(first, last - first + 1)) {
    list.push_back(platform::AsciiUpper(c));
  }
  return list;
}

}  // namespace vozudo::verify
