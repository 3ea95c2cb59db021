// Fuzzes the making of absolute DOS names: the first byte picks the working directory, the rest
// is the name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "dosfs/dos_errors.h"
#include "dosfs/dos_name.h"
#include "dosfs/drives.h"

namespace {

namespace dos_error = vozudo::platform::dos_error;
using vozudo::platform::DosName;
using vozudo::platform::DosPath;
using vozudo::platform::DriveTable;
using vozudo::platform::MakeAbsolute;

constexpr size_t kLongestName = 129;

// C: and D: on host directories that need not exist: names are made absolute without the disk.
DriveTable Drives(uint8_t choice) {
  static constexpr const char* kWorkingDirectories[] = {"/c", "/c/BOARD/FILES", "/d/x/y/z", "/c/Deep/er/still/Lower"};
  DriveTable drives;
  drives.Map('C', "/c");
  drives.Map('D', "/d");
  FUZZ_REQUIRE(drives.PlaceWorkingDirectory(kWorkingDirectories[choice % 4]));
  return drives;
}

bool IsForbidden(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || std::strchr("*?\"+,:;<=>[]|", byte) != nullptr;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool NamesDrive(std::string_view name) { return name.size() >= 2 && name[1] == ':' && IsAsciiLetter(name[0]); }

// The 8.3 shape: 1 to 8 characters, then either a dot and 1 to 3 more, or (after exactly 8) the
// dot put in front of a ninth character and 1 to 4 more.
bool IsShaped(std::string_view component) {
  size_t dot = component.find('.');
  std::string_view base = component.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot == std::string_view::npos) return true;
  std::string_view extension = component.substr(dot + 1);
  if (extension.empty() || extension.find('.') != std::string_view::npos) return false;
  return extension.size() <= 3 || (extension.size() == 4 && base.size() == 8);
}

void CheckShapedName(const DosName& name, const DriveTable& drives) {
  FUZZ_REQUIRE(drives.Exists(name.drive));
  std::string text = name.Text();
  FUZZ_REQUIRE(text.size() <= kLongestName);
  FUZZ_REQUIRE(text.size() >= 3 && text[0] == name.drive && text[1] == ':' && text[2] == '\\');
  for (const std::string& component : name.components) {
    FUZZ_REQUIRE(component != "." && component != "..");
    FUZZ_REQUIRE(IsShaped(component));
    for (char c : component) {
      FUZZ_REQUIRE(c < 'a' || c > 'z');
      FUZZ_REQUIRE(c != '\\' && c != '/' && !IsForbidden(c));
    }
  }
}

// A shaped name made absolute once more is the same name, but for a four-character extension,
// which as a typed one keeps only three; so it is with detours through "." and "..".
void CheckRemade(const DosName& name, const DriveTable& drives) {
  DosName again;
  FUZZ_REQUIRE(MakeAbsolute(name.Text(), drives, again) == dos_error::kNone);
  FUZZ_REQUIRE(again.drive == name.drive);
  FUZZ_REQUIRE(again.components.size() == name.components.size());
  for (size_t i = 0; i < name.components.size(); ++i) {
    std::string expected = name.components[i];
    size_t dot = expected.find('.');
    if (dot != std::string::npos && expected.size() - dot - 1 == 4) expected.pop_back();
    FUZZ_REQUIRE(again.components[i] == expected);
  }
  // "." and a ".." that climbs back add nothing, and doubled separators are one.
  for (const char* detour : {"\\.", "/./", "\\SUB\\..", "\\\\"}) {
    DosName with_detour;
    FUZZ_REQUIRE(MakeAbsolute(name.Text() + detour, drives, with_detour) == dos_error::kNone);
    FUZZ_REQUIRE(with_detour.Text() == again.Text());
  }
}

// A DosPath taken for one name and then for another, as the walk takes one for record after
// record, makes the second as a DosPath of its own does: after the name itself, after a name
// beside it in its directory, and after the name of its directory.
void CheckReused(std::string_view name, const DriveTable& drives) {
  DosPath fresh;
  const int error = MakeAbsolute(name, drives, fresh);
  const size_t last = name.rfind('\\');
  const std::string directory(name.substr(0, last == std::string_view::npos ? 0 : last));
  for (const std::string& before : {std::string(name), directory + "\\OTHER.ZIP", directory}) {
    DosPath reused;
    MakeAbsolute(before, drives, reused);
    FUZZ_REQUIRE(MakeAbsolute(name, drives, reused) == error);
    if (error == dos_error::kNone) FUZZ_REQUIRE(reused.Text() == fresh.Text() && reused.drive == fresh.drive);
  }
}

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const DriveTable drives = Drives(bytes[0]);
  std::string_view name(reinterpret_cast<const char*>(bytes + 1), size - 1);

  DosName out;
  int error = MakeAbsolute(name, drives, out);
  FUZZ_REQUIRE(error == dos_error::kNone || error == dos_error::kBadFileNameOrNumber ||
               error == dos_error::kBadFileName || error == dos_error::kDeviceUnavailable ||
               error == dos_error::kPathNotFound);
  FUZZ_REQUIRE((error == dos_error::kBadFileNameOrNumber) == name.empty());
  // Forbidden characters are refused before anything else is looked at.
  std::string_view rest = NamesDrive(name) ? name.substr(2) : name;
  bool forbidden = false;
  for (char c : rest) forbidden = forbidden || IsForbidden(c);
  if (forbidden) FUZZ_REQUIRE(error == dos_error::kBadFileName);

  CheckReused(name, drives);

  // Letters of either case name the same file.
  DosName lowered;
  FUZZ_REQUIRE(MakeAbsolute(Lowered(name), drives, lowered) == error);
  if (error != dos_error::kNone) return 0;
  FUZZ_REQUIRE(lowered.Text() == out.Text());
  CheckShapedName(out, drives);
  CheckRemade(out, drives);
  return 0;
}
