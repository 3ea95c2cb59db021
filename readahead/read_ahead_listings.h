// The read-ahead's directories, shared by all its lookers: where each DOS directory lies on the
// host and, once a name there needed it, the directory's listing, read once for every looker and
// kept within one memory budget, the least recently used dropped first. No lock is held across a
// host call: one looker reads a directory while the others go on, or wait for that listing alone.
// A directory already kept is found under a shared lock, and its use is marked by a stamp on it:
// the lookers find one for nearly every name of a board whose records jump between directories.
// (Under one mutex, with a list of the least recently used spliced at every find, a quarter of
// the read-ahead's futex calls on bench/cold's upper-case board in random order were waits for
// that lock, about 0.3 a record; under the shared lock, a few dozen a run.)
//
// The lookers only warm the kernel's caches, so a listing is never read again to catch another
// program's change: a name it lacks is simply not looked up, and the walk finds the truth itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dosfs/directory_listing.h"
#include "dosfs/dos_name.h"
#include "dosfs/drives.h"
#include "dosfs/emulator_names.h"
#include "dosfs/lookup_host.h"

namespace vozudo::verify {

// What all the read-ahead's directories may hold together: 6 MiB. A listing of 1,000 names of 12
// characters holds about 24 KiB; the 200,000-file lower-case boards of bench/cold (200 directories
// of 1,000) need 4.8 MiB for all of theirs, so that every directory is read once a run.
inline constexpr size_t kListingBudget = size_t{6} << 20;

class SharedListings {
 public:
  struct Directory;
  using DirectoryPtr = std::shared_ptr<Directory>;

  // Names are found by `naming`'s rule, as the walk finds them; by their exact bytes and ASCII fold
  // alone without it.
  SharedListings(platform::LookupHost& host, const platform::DriveTable& drives,
                 const platform::HostNaming* naming = nullptr, size_t budget = kListingBudget);
  SharedListings(const SharedListings&) = delete;
  SharedListings& operator=(const SharedListings&) = delete;

  // The directory that holds `path`'s last component, resolved as the walk's resolver does (the
  // exact upper-case name first, a listing of its parent after a miss); null when it cannot be.
  DirectoryPtr DirectoryOf(const platform::DosPath& path);
  // The listing of `directory`: read now by this caller, or by another that is reading it, whose
  // listing is awaited. Null when it cannot be read, or when Stop came.
  const platform::DirectoryListing* Listing(Directory& directory);
  // Whether `directory` is already listed: then `Listing` answers at once.
  static bool Listed(const Directory& directory);
  static const std::string& PrefixOf(const Directory& directory);
  // The host name of `dos_name` in `directory`'s listing (which Listing gave), by the walk's one
  // rule; the emulators' forms of its names, made for it the first time one is needed, count
  // within the budget from then on.
  std::optional<platform::FoundName> Find(Directory& directory, std::string_view dos_name);

  // Wakes every caller waiting for a listing, and makes every later wait return at once.
  void Stop();

  // Memory held by the directories kept, in bytes; how many listings were read in all.
  size_t Held();
  uint64_t Reads();

 private:
  DirectoryPtr Find(std::string_view key);
  DirectoryPtr Root(char drive);
  DirectoryPtr Child(Directory& parent, std::string_view name);
  // Enters `directory` (made by this caller) unless another entered the same key first; gives the
  // one kept.
  DirectoryPtr Enter(DirectoryPtr directory);
  void Stamp(Directory& directory);
  // Under the table's lock, held exclusively.
  void Account(Directory& directory, size_t bytes);
  void Evict();

  platform::LookupHost& host_;
  const platform::DriveTable& drives_;
  const platform::HostNaming* naming_;
  const size_t budget_;

  std::shared_mutex table_mutex_;  // the table, what it holds, the reads
  std::unordered_map<std::string_view, DirectoryPtr> by_key_;  // keys point into the directories
  size_t held_ = 0;
  uint64_t reads_ = 0;
  std::atomic<uint64_t> clock_{0};  // the latest use's stamp

  std::mutex listing_mutex_;  // the directories' states while one is read, and the stop
  std::condition_variable listed_;
  bool stopping_ = false;
};

struct SharedListings::Directory {
  enum class State : uint8_t { Unlisted, Reading, Listed, Unreadable };

  std::string key;          // "C:", "C:\FILES"
  std::string host_path;    // as the walk's resolver names it
  std::string name_prefix;  // what stands before a name in it
  // Set under the listing lock; read without it only as Listed, after which the listing never
  // changes.
  std::atomic<State> state{State::Unlisted};
  platform::DirectoryListing listing;
  std::atomic<bool> dropped{false};  // no longer kept: a looker's memo of it is stale
  std::atomic<bool> converted_counted{false};  // the emulators' forms of its names are in `bytes`
  std::atomic<uint64_t> last_use{0};  // the table's clock at its latest use: the oldest go first
  std::atomic<int> looking{0};  // the lookers' look-ups under way in it, where a server answers
  size_t bytes = 0;
};

}  // namespace vozudo::verify
