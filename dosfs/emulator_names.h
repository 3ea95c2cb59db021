// How the DOS emulators that run boards on Linux name a DOS file on the host, and so which host
// file a DOS name in the board's database stands for when neither its exact bytes nor their
// ASCII fold are in the directory:
// - DOSEMU2 stores a name lower-cased with the code page's case table, as UTF-8, finds a name by
//   the code page's case fold, and shows a name that is not 8.3 under a checksum alias;
// - DOSBox-X stores a name as UTF-8 in the case the DOS program wrote, finds it by an ASCII fold
//   (bytes 80h-FFh as they are), and shows a long name under an alias numbered in the order it
//   read the directory.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dosfs/code_page.h"
#include "dosfs/directory_listing.h"

namespace vozudo::platform {

// Whose rules find a name: both emulators' (a board may have run under either), or one's alone, so
// that a file the board's own emulator would not show its DOS programs is never taken for one.
enum class Emulator : uint8_t { Both, Dosemu2, Dosbox };

// The board's code page and whose rules apply. The code page's tables are built the first time a
// name needs them, once, also when the walk and the read-ahead ask at the same moment: a board
// whose names are all found by their bytes never loads the C library's conversions (some 40
// system calls at start, strace).
class HostNaming {
 public:
  HostNaming(int code_page, Emulator emulator) : code_page_number_(code_page), emulator_(emulator) {}
  HostNaming(const HostNaming&) = delete;
  HostNaming& operator=(const HostNaming&) = delete;

  int CodePageNumber() const { return code_page_number_; }
  bool Dosemu2() const { return emulator_ != Emulator::Dosbox; }
  bool Dosbox() const { return emulator_ != Emulator::Dosemu2; }
  // The tables; null when the C library lacks the code page or the C.UTF-8 locale, which the
  // operator is then told once, and names are found by their bytes and ASCII fold alone.
  const CodePage* Tables() const;

 private:
  int code_page_number_;
  Emulator emulator_;
  mutable std::once_flag built_;
  mutable std::optional<CodePage> tables_;
};

// Whether DOSEMU2 takes the code-page name as 8.3, needing no alias: 1 to 8 valid bytes before an
// optional single dot, 1 to 3 after it (a trailing dot alone is dropped).
bool IsDosemu2Short(std::string_view name);
// DOSEMU2's checksum of a code-page name, and the alias it shows for a name that is not 8.3.
int32_t Dosemu2Checksum(std::string_view name, const CodePage& code_page);
std::string Dosemu2Alias(std::string_view name, const CodePage& code_page);

// The names DOSBox shows for a directory's names, given one after the other in the order it read
// them: a long name's alias takes the next number of its prefix.
class DosboxAliases {
 public:
  std::string Shown(std::string_view name);

 private:
  std::unordered_map<std::string, int> last_number_;  // by the part before "~"
  std::vector<std::string> given_;                    // the aliases given so far
};

// A listing's names as the emulators show them to DOS: made once for a directory, the first time
// one of its names needs them, and then used for every name of it.
class ConvertedNames {
 public:
  ConvertedNames(const DirectoryListing& listing, const CodePage& code_page);

  struct Name {
    std::string_view host_name;  // as the listing holds it
    HostDirEntry::Kind kind;
  };
  // The names whose DOSEMU2 form, upper-cased by the code page, is `shown`; and those whose
  // DOSBox form, upper-cased by ASCII, is `shown`: indexes into Names(), in read order.
  std::vector<uint32_t> Dosemu2Matches(std::string_view shown) const { return Matches(dosemu2_, shown); }
  std::vector<uint32_t> DosboxMatches(std::string_view shown) const { return Matches(dosbox_, shown); }
  const std::vector<Name>& Names() const { return names_; }
  size_t RetainedBytes() const;

 private:
  using Index = std::vector<std::pair<std::string, uint32_t>>;  // sorted
  static std::vector<uint32_t> Matches(const Index& index, std::string_view shown);

  std::vector<Name> names_;  // the names valid as UTF-8 and whole in the code page, in read order
  Index dosemu2_;
  Index dosbox_;
};

// The one rule by which a DOS name (one component, upper-case) finds its host name in a directory:
// the exact bytes, then the ASCII fold, as the listing finds them; only after both miss, and only
// for a name with bytes 80h-FFh or a "~", the emulators' forms of the directory's names. When
// those find more than one host name, the found name is marked ambiguous: nothing tells which one
// the board's programs meant. Without `naming`, the listing's own look-up alone.
//
// Inline, with the emulators' forms in a call of their own: a name the listing finds costs no
// call beside the listing's (15 instructions fewer a name found, the run 287.1 M instead
// of 288.8 M; callgrind, bench/run's faults board, read-ahead off).
std::optional<FoundName> FindByEmulatorForms(const DirectoryListing& listing, std::string_view dos_name,
                                             const HostNaming& naming);
inline std::optional<FoundName> FindHostName(const DirectoryListing& listing, std::string_view dos_name,
                                             const HostNaming* naming) {
  std::optional<FoundName> found = listing.Find(dos_name);
  if (found || naming == nullptr) return found;
  return FindByEmulatorForms(listing, dos_name, *naming);
}

}  // namespace vozudo::platform
