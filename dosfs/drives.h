// DOS drives mapped onto host directories: VOZUDO_DRIVE_<L> maps drive L:, an unmapped C: is the
// working directory, and the working directory decides the current drive and its directory.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dosfs/ascii.h"

namespace vozudo::platform {

class DriveTable {
 public:
  // Reads VOZUDO_DRIVE_A .. VOZUDO_DRIVE_Z through `lookup` (normally getenv; a relative path is
  // taken from `cwd`) and places the working directory `cwd` (an absolute host path) on the drive
  // whose root holds it most deeply. A mapping that names no directory (a medium not mounted)
  // still makes its drive: a name on it is then not found. Gives nothing, with `problem` set to a
  // message for the operator, when cwd lies on no drive.
  template <typename Lookup>
  static std::optional<DriveTable> Build(const std::string& cwd, Lookup lookup, std::string& problem);

  // Letter A..Z, either case. Inline, as it is asked for every name made absolute: MakeAbsolute
  // 249 instructions a name instead of 264, the run 321.6 M instead of 323.4 M (callgrind,
  // bench/run's faults board, read-ahead off).
  bool Exists(char letter) const {
    char upper = AsciiUpper(letter);
    return upper >= 'A' && upper <= 'Z' && !roots_[upper - 'A'].empty();
  }
  const std::string& HostRoot(char letter) const;     // canonical host directory, no trailing '/'
  char CurrentDrive() const { return current_; }
  // The process's working directory, canonical, when Build was given that very directory (looked
  // at once, then): names below it can be given to the host from there. Empty otherwise, so that
  // a table built for another directory never names files relative to where the process stands.
  const std::string& WorkingDirectory() const { return working_directory_; }
  // Components of the drive's current directory, upper-cased; empty for the root.
  const std::vector<std::string>& CurrentDirectory(char letter) const;

  // For tests and for Build: set a drive directly.
  void Map(char letter, std::string host_root);
  bool PlaceWorkingDirectory(const std::string& cwd);

 private:
  std::array<std::string, 26> roots_;
  std::array<std::vector<std::string>, 26> current_dirs_;
  char current_ = 'C';
  std::string working_directory_;
};

// `path` made absolute against `cwd` by its text alone ("." and ".." taken away).
std::string AbsolutePath(const std::string& path, const std::string& cwd);

// Canonical form of a host directory (realpath); empty when it does not exist.
std::string CanonicalDirectory(const std::string& path);

// Whether `path` is the directory the process stands in (the same device and inode as ".").
bool IsProcessWorkingDirectory(const std::string& path);

template <typename Lookup>
std::optional<DriveTable> DriveTable::Build(const std::string& cwd, Lookup lookup, std::string& problem) {
  DriveTable table;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string variable = std::string("VOZUDO_DRIVE_") + letter;
    const char* value = lookup(variable.c_str());
    if (value == nullptr || *value == '\0') continue;
    std::string absolute = AbsolutePath(value, cwd);
    std::string root = CanonicalDirectory(absolute);
    table.Map(letter, root.empty() ? absolute : root);
  }
  std::string here = CanonicalDirectory(cwd);
  if (!table.Exists('C')) table.Map('C', here);
  if (!table.PlaceWorkingDirectory(here)) {
    problem = "the working directory " + cwd + " lies on no drive (map one with VOZUDO_DRIVE_<letter>)";
    return std::nullopt;
  }
  if (IsProcessWorkingDirectory(here)) table.working_directory_ = here;
  return table;
}

}  // namespace vozudo::platform
