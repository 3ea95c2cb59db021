// Making a DOS name absolute: drive, current directory, the forbidden characters, dots and the
// 8.3 shaping of each component as it is read, all in one pass over the name.
#include "dosfs/dos_name.h"

#include <array>
#include <cstdint>

#include "dosfs/ascii.h"
#include "dosfs/dos_errors.h"
#include "dosfs/name_words.h"

namespace vozudo::platform {

namespace {

constexpr size_t kLongestName = 129;
constexpr size_t kBaseLength = 8;
constexpr size_t kTypedExtension = 3;     // after a dot the name itself holds
constexpr size_t kInsertedExtension = 4;  // after the dot put in front of a ninth character

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

enum class CharClass : uint8_t { Plain, Dot, Separator, Forbidden };

// ':' is forbidden: the one allowed after a drive letter is taken off before the name is read.
constexpr std::array<CharClass, 256> kClasses = [] {
  std::array<CharClass, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = CharClass::Forbidden;
  for (unsigned char c : std::string_view("*?\"+,:;<=>[]|")) table[c] = CharClass::Forbidden;
  table['.'] = CharClass::Dot;
  table['\\'] = table['/'] = CharClass::Separator;
  return table;
}();

CharClass ClassOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// The bytes that a name needing no shaping keeps as they are: plain ones other than a to z.
constexpr std::array<bool, 256> kKept = [] {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = kClasses[byte] == CharClass::Plain && !(byte >= 'a' && byte <= 'z');
  }
  return table;
}();

// Where the run of kept bytes of `name` that begins at `at` ends.
size_t KeptUntil(std::string_view name, size_t at) {
  while (at < name.size() && kKept[static_cast<unsigned char>(name[at])]) ++at;
  return at;
}

// Whether `name` already is the absolute name that MakeAbsolute makes of it: "X:\\" with an
// upper-case drive letter, then components of one to eight kept bytes, each with at most one dot
// that has one to three kept bytes after it. A database's names are mostly written so, and such a
// name is then taken as it stands: MakeAbsolute costs 264 instead of 575 instructions a name, and
// the run 308.6 M instead of 341.3 M (callgrind, bench/run's faults board, read-ahead off).
//
// `checked` is the directory part, "X:\" and components each with its "\", of the last name
// found so: a name that begins with it is read from there on, and it becomes the directory part
// of each name found so. A board lists an area's files together, so mostly only the last
// component is read: 223 instead of 249 instructions a name, the run 295.5 M instead of 298.6 M;
// with the directory part compared as two words, 200 a name, the run 280.1 M instead of 282.7 M
// (callgrind, bench/run's faults board, read-ahead off).
bool IsShapedAbsolute(std::string_view name, std::string& checked) {
  if (name.size() > kLongestName) return false;
  size_t at = checked.size();
  const bool in_checked = at != 0 && name.size() > at && SameBytes(name.data(), checked.data(), at);
  if (!in_checked) {
    if (name.size() < 4 || name[1] != ':' || name[2] != '\\') return false;
    if (name[0] < 'A' || name[0] > 'Z') return false;
    at = 3;
  }
  for (;;) {
    const size_t component = at;
    size_t base_end = KeptUntil(name, at);
    if (base_end == at || base_end - at > kBaseLength) return false;
    at = base_end;
    if (at < name.size() && name[at] == '.') {
      size_t extension_end = KeptUntil(name, at + 1);
      if (extension_end == at + 1 || extension_end - (at + 1) > kTypedExtension) return false;
      at = extension_end;
    }
    if (at == name.size()) {
      if (!in_checked || component != checked.size()) checked.assign(name.substr(0, component));
      return true;
    }
    if (name[at] != '\\') return false;
    ++at;
  }
}

// Drops the last component of an absolute text that ends at `out`; false at the root.
bool DropLastComponent(const char* begin, char*& out) {
  if (out - begin <= 2) return false;
  do {
    --out;
  } while (*out != '\\');
  return true;
}

// Appends "\" and each component of `rest`, shaped to 8.3 as its characters come, at `end`, where
// there is room for each component, its "\" and an inserted dot. A component is either dots
// alone ("." is dropped, ".." drops the one before) or a name that begins with anything but a
// dot. 0 or "Bad file name". The state lives in locals: a write through a char pointer could
// alias any member, which would make every step reload it.
int AppendComponents(std::string_view rest, bool refuse_above_root, const char* begin, char*& end) {
  enum class Kind : uint8_t { Empty, Dots, Name };
  char* out = end;
  Kind kind = Kind::Empty;
  size_t dots = 0;
  size_t room = 0;      // characters that the current part, base or extension, still takes
  bool dotted = false;  // the name has its dot, typed or inserted
  for (size_t i = 0;; ++i) {
    bool at_end = i == rest.size();
    char c = at_end ? '\\' : rest[i];
    switch (ClassOf(c)) {
      case CharClass::Plain:
        if (kind != Kind::Name) {
          if (kind == Kind::Dots) return dos_error::kBadFileName;  // a dot may begin only "." and ".."
          kind = Kind::Name;
          room = kBaseLength;
          *out++ = '\\';
        }
        if (room == 0) {
          if (dotted) continue;  // beyond the extension: dropped
          dotted = true;         // a ninth character gets a dot in front of it
          room = kInsertedExtension;
          *out++ = '.';
        }
        --room;
        *out++ = AsciiUpper(c);
        // The rest of a run of plain characters while the part has room, without the dispatch.
        while (room > 0 && i + 1 < rest.size() && ClassOf(rest[i + 1]) == CharClass::Plain) {
          *out++ = AsciiUpper(rest[++i]);
          --room;
        }
        continue;
      case CharClass::Dot:
        if (kind != Kind::Name) {
          kind = Kind::Dots;
          ++dots;
          continue;
        }
        if (dotted) return dos_error::kBadFileName;  // a second dot
        dotted = true;
        room = kTypedExtension;
        *out++ = '.';
        continue;
      case CharClass::Forbidden:
        return dos_error::kBadFileName;
      case CharClass::Separator:
        break;
    }
    // Only a typed dot can be the last character written: an inserted one always has one after it.
    if (kind == Kind::Name && out[-1] == '.') --out;  // "NAME." is NAME
    if (kind == Kind::Dots) {
      if (dots > 2) return dos_error::kBadFileName;
      if (dots == 2 && !DropLastComponent(begin, out) && refuse_above_root) return dos_error::kBadFileName;
    }
    if (at_end) break;
    kind = Kind::Empty;  // doubled separators and "." leave nothing
    dots = 0;
    dotted = false;
  }
  end = out;
  return dos_error::kNone;
}

}  // namespace

std::string DosName::Text() const { return Path().Text(); }

DosPath DosName::Path() const {
  DosPath path;
  path.drive = drive;
  path.text = {drive, ':'};
  for (const std::string& component : components) {
    path.text.push_back('\\');
    path.text += component;
  }
  return path;
}

namespace {

// Every refusal by the name rules is "Bad file name", so the first one met decides, and a
// forbidden character anywhere still comes before the errors of a missing drive. A call of its
// own, apart from the names already in final form: those cost 189 instructions instead of 200, the
// run 274.2 M instead of 275.5 M (callgrind, bench/run's faults board, read-ahead off).
[[gnu::noinline]] int MakeAbsoluteInWhole(std::string_view name, const DriveTable& drives, DosPath& out) {
  if (name.empty()) return dos_error::kBadFileNameOrNumber;
  out.drive = drives.CurrentDrive();
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0])) {
    out.drive = AsciiUpper(name[0]);
    rest.remove_prefix(2);
  }
  const bool absolute = !rest.empty() && IsDosSeparator(rest.front());
  const bool known = drives.Exists(out.drive);
  std::string& text = out.text;
  text.assign({out.drive, ':'});
  if (!absolute && known) {
    for (const std::string& component : drives.CurrentDirectory(out.drive)) {
      text.push_back('\\');
      text += component;
    }
  }

  // A component takes at most its own length, its "\" and an inserted dot.
  size_t prefix = text.size();
  text.resize(prefix + 2 * rest.size() + 1);
  char* end = text.data() + prefix;
  // ".." above the root of a missing drive is left to that drive's own error below.
  if (int error = AppendComponents(rest, absolute || known, text.data(), end); error != 0) return error;
  text.resize(static_cast<size_t>(end - text.data()));
  // For a relative name on a missing drive this is the length below its root, a lower bound.
  if (out.TextLength() > kLongestName) return dos_error::kBadFileName;
  if (!known) return absolute ? dos_error::kPathNotFound : dos_error::kDeviceUnavailable;
  return dos_error::kNone;
}

}  // namespace

int MakeAbsolute(std::string_view name, const DriveTable& drives, DosPath& out) {
  if (IsShapedAbsolute(name, out.shaped_directory) && drives.Exists(name[0])) {
    out.drive = name[0];
    out.text.assign(name);
    return dos_error::kNone;
  }
  return MakeAbsoluteInWhole(name, drives, out);
}


int MakeAbsolute(std::string_view name, const DriveTable& drives, DosName& out) {
  DosPath path;
  if (int error = MakeAbsolute(name, drives, path); error != 0) return error;
  out.drive = path.drive;
  out.components.clear();
  std::string_view components = path.Components();
  while (!components.empty()) {
    size_t separator = components.find('\\');
    out.components.emplace_back(components.substr(0, separator));
    components.remove_prefix(separator == std::string_view::npos ? components.size() : separator + 1);
  }
  return dos_error::kNone;
}

}  // namespace vozudo::platform
