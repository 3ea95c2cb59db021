// Making a DOS name absolute: drive, current directory, the forbidden characters, dots and the
// 8.3 shaping of each component as it is read.
#include "platform/dos_name.h"

#include <cstring>

#include "platform/dos_errors.h"

namespace vozudo::platform {

namespace {

constexpr size_t kLongestName = 129;
constexpr size_t kBaseLength = 8;
constexpr size_t kTypedExtension = 3;     // after a dot the name itself holds
constexpr size_t kInsertedExtension = 4;  // after the dot put in front of a ninth character

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// ':' is among them: the one allowed after a drive letter is taken off before this check.
bool IsForbidden(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || std::strchr("*?\"+,:;<=>[]|", byte) != nullptr;
}

// Shapes one component that begins with anything but a dot; false when it holds a second dot.
bool ShapeComponent(std::string_view raw, std::string& out) {
  out.clear();
  bool dotted = false;
  bool typed_dot = false;
  size_t base = 0;
  size_t extension = 0;
  size_t extension_limit = 0;
  for (char c : raw) {
    if (c == '.') {
      if (dotted) return false;
      dotted = typed_dot = true;
      extension_limit = kTypedExtension;
      out.push_back('.');
      continue;
    }
    if (!dotted && base == kBaseLength) {
      dotted = true;
      extension_limit = kInsertedExtension;
      out.push_back('.');
    }
    if (!dotted) {
      ++base;
      out.push_back(Upper(c));
    } else if (extension < extension_limit) {
      ++extension;
      out.push_back(Upper(c));
    }
  }
  if (typed_dot && extension == 0) out.pop_back();  // "NAME." is NAME
  return true;
}

}  // namespace

std::string DosName::Text() const {
  std::string text{drive, ':', '\\'};
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) text.push_back('\\');
    text += components[i];
  }
  return text;
}

int MakeAbsolute(std::string_view name, const DriveTable& drives, DosName& out) {
  if (name.empty()) return dos_error::kBadFileNameOrNumber;
  DosName result;
  result.drive = drives.CurrentDrive();
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) {
    result.drive = Upper(name[0]);
    rest = name.substr(2);
  }
  for (char c : rest) {
    if (IsForbidden(c)) return dos_error::kBadFileName;
  }
  const bool absolute = !rest.empty() && IsSeparator(rest.front());
  const bool known = drives.Exists(result.drive);
  if (!absolute && known) result.components = drives.CurrentDirectory(result.drive);

  std::string shaped;
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view raw = rest.substr(start, end - start);
    start = end + 1;
    if (raw.empty() || raw == ".") continue;  // doubled separators are dropped
    if (raw == "..") {
      if (!result.components.empty()) {
        result.components.pop_back();
      } else if (absolute || known) {
        return dos_error::kBadFileName;  // above the root
      }
      continue;  // the current directory of a missing drive is unknown: it is refused below
    }
    if (raw.front() == '.' || !ShapeComponent(raw, shaped)) return dos_error::kBadFileName;
    result.components.push_back(shaped);
  }
  // For a relative name on a missing drive this is the length below its root, a lower bound.
  if (result.Text().size() > kLongestName) return dos_error::kBadFileName;
  if (!known) return absolute ? dos_error::kPathNotFound : dos_error::kDeviceUnavailable;
  out = std::move(result);
  return dos_error::kNone;
}

}  // namespace vozudo::platform
