// DOS file names: made absolute against the drives, checked and shaped by the DOS name rules.
#pragma once

#include <string.h>  // memrchr

#include <string>
#include <string_view>
#include <vector>

#include "dosfs/drives.h"

namespace vozudo::platform {

// An absolute name as one text: "C:" and then "\" and a component for each component, so that
// a DosPath used again for the next name needs no new memory.
struct DosPath {
  char drive = 'C';
  std::string text;  // "C:" for the root, "C:\DIR\FILE.EXT" below it
  // The directory part ("C:\DIR\") of the last name MakeAbsolute found already in final form, so
  // that the next name there is read from its last component on; a text of its own, so that
  // whatever is done to `text` leaves it true.
  std::string shaped_directory;

  bool IsRoot() const { return text.size() <= 2; }
  // The components after the drive, "\"-separated: "DIR\FILE.EXT"; empty for the root.
  std::string_view Components() const { return IsRoot() ? std::string_view() : std::string_view(text).substr(3); }
  // The key of the directory that holds the last component: "C:" or "C:\DIR".
  std::string_view DirectoryText() const { return std::string_view(text).substr(0, LastSeparator()); }
  std::string_view LastComponent() const { return std::string_view(text).substr(LastSeparator() + 1); }
  // Where the last "\" stands, npos in a root's text. memrchr reads words where std::string::rfind
  // reads bytes: 22 instead of 65 instructions a name, the run 308.6 M instead of 313.6 M
  // (callgrind, bench/run's faults board, read-ahead off).
  size_t LastSeparator() const {
    const void* at = memrchr(text.data(), '\\', text.size());
    return at == nullptr ? std::string::npos : static_cast<size_t>(static_cast<const char*>(at) - text.data());
  }
  std::string Text() const { return IsRoot() ? text + "\\" : text; }  // "C:\DIR\FILE.EXT"
  size_t TextLength() const { return IsRoot() ? 3 : text.size(); }
};

struct DosName {
  char drive = 'C';
  std::vector<std::string> components;  // upper-cased, shaped to 8.3; empty for the root
  std::string Text() const;             // "C:\DIR\FILE.EXT"
  DosPath Path() const;
};

// Makes `name` absolute and checks it, in one pass. Gives 0 and fills `out`, or a DOS error
// number: 52 empty name, 64 refused by the name rules, 68 relative name on a drive that does not
// exist, 76 absolute name on a drive that does not exist. After an error `out` holds nothing
// useful.
int MakeAbsolute(std::string_view name, const DriveTable& drives, DosPath& out);
// The same, split into components; `out` changes only on success.
int MakeAbsolute(std::string_view name, const DriveTable& drives, DosName& out);

// Whether `name` ends in a separator and so names no file. One that ends in "." or ".." is
// shaped like any other: "X\." is X, and "X\.." the directory that holds X. Inline, as it is
// asked of every name: the run 269.4 M instead of 270.1 M (callgrind, bench/run's faults board,
// read-ahead off).
inline bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }
inline bool EndsInSeparator(std::string_view name) { return !name.empty() && IsDosSeparator(name.back()); }

}  // namespace vozudo::platform
