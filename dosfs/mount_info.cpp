#include "dosfs/mount_info.h"

#include <charconv>

namespace vozudo::platform {

namespace {

// The kernel writes a space, tab, newline and backslash of a path as three octal digits after a
// backslash.
std::string Unescaped(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      int value = 0;
      bool octal = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = field[i + k];
        octal = octal && c >= '0' && c <= '7';
        value = value * 8 + (c - '0');
      }
      if (octal) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// The next field of `line` from `at`, fields being separated by one space.
std::string_view NextField(std::string_view line, size_t& at) {
  size_t end = line.find(' ', at);
  if (end == std::string_view::npos) end = line.size();
  std::string_view field = line.substr(at, end - at);
  at = end < line.size() ? end + 1 : end;
  return field;
}

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue": the id, the
// mount point (fifth field) and, after the "-" that ends the optional fields, the type.
bool ParseLine(std::string_view line, HostMount& mount) {
  size_t at = 0;
  std::string_view id = NextField(line, at);
  if (std::from_chars(id.data(), id.data() + id.size(), mount.id).ec != std::errc{} || mount.id == 0) return false;
  NextField(line, at);  // parent
  NextField(line, at);  // major:minor
  NextField(line, at);  // root
  std::string_view point = NextField(line, at);
  if (point.empty() || point.front() != '/') return false;
  mount.point = Unescaped(point);
  NextField(line, at);  // mount options
  for (;;) {
    if (at >= line.size()) return false;
    if (NextField(line, at) == "-") break;
  }
  std::string_view type = NextField(line, at);
  if (type.empty()) return false;
  mount.type.assign(type);
  return true;
}

}  // namespace

std::vector<HostMount> ParseMountInfo(std::string_view text) {
  std::vector<HostMount> mounts;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    HostMount mount;
    if (ParseLine(line, mount)) mounts.push_back(std::move(mount));
  }
  return mounts;
}

}  // namespace vozudo::platform
