// DOS names to host paths, case-insensitively and without a directory scan per name: a directory
// is read once, the first time a name in it is not found under its exact upper-case spelling,
// and its listing is kept for the rest of the run.
//
// A kept listing stays true by these rules, and by no others:
// - a name the listing lacks is looked for again only when the directory's time has moved since
//   it was read (another program created or renamed a file there), or when it was read so soon
//   after a change that its time cannot vouch for it (times are coarse on some file systems);
// - a listed name the host says is gone makes the caller read the directory again (LookAgain):
//   another program deleted or renamed it;
// - the program's own creations and deletions are entered in the listing as they happen, and the
//   time they give the directory is adopted only when nobody else changed it since it was read.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "dosfs/directory_listing.h"
#include "dosfs/dos_errors.h"
#include "dosfs/dos_name.h"
#include "dosfs/drives.h"
#include "dosfs/emulator_names.h"
#include "dosfs/host_errors.h"
#include "dosfs/host_fs.h"

namespace vozudo::platform {

// The host directory that a drive's root is named by: "." where it is the process's working
// directory, so that what lies below it is named from there.
std::string HostRootAsNamed(const DriveTable& drives, char drive);

// What a look for an entry of a directory came to (LookForEntry).
enum class EntryLook : uint8_t {
  Tried,      // a try of a host name answered; what it found is the caller's
  Unlisted,   // its listing was not to be had, or the caller stopped there
  NotListed,  // the listing holds no such name
  Ambiguous,  // more than one host name answers it and only the emulators' forms tell them apart
};

// The walk's one policy for where an entry of a directory lies on the host, which the read-ahead
// follows to warm the walk's way: while the directory is unlisted, the exact upper-case spelling
// is tried first, `try_name(dos_name, nullptr)`; after that try said "not there" (true), or in a
// listed directory, the name comes from the listing by the one rule, which `find_listed(found)`
// gives (reading the listing first where need be; false where it is not to be had), and the
// listed entry is tried, `try_name(host_name, &entry)`; an ambiguous one is tried not at all.
template <typename TryName, typename FindListed>
EntryLook LookForEntry(bool listed, std::string_view dos_name, TryName try_name, FindListed find_listed) {
  if (!listed && !try_name(dos_name, static_cast<const FoundName*>(nullptr))) return EntryLook::Tried;
  std::optional<FoundName> found;
  if (!find_listed(found)) return EntryLook::Unlisted;
  if (!found) return EntryLook::NotListed;
  if (found->ambiguous) return EntryLook::Ambiguous;
  try_name(std::string_view(found->host_name), &*found);
  return EntryLook::Tried;
}

// One step down a DOS path, as the walk takes it: where the child directory `dos_name` of the
// parent whose names stand after `parent_prefix` lies on the host, by LookForEntry, with the
// listing's name from `find_listed(found)` (0, or a DOS error number). A listed entry of unknown
// kind is asked about. 0 with its host path and its name in the parent, or a DOS error number.
template <typename FindListed>
int ChildDirectoryOnHost(HostLookups& host, const std::string& parent_prefix, bool parent_listed,
                         std::string_view dos_name, FindListed find_listed, std::string& host_path,
                         std::string& entry_name) {
  int error = 0;
  auto try_name = [&](std::string_view name, const FoundName* listed) {
    host_path.assign(parent_prefix).append(name);
    entry_name.assign(name);
    if (listed != nullptr && listed->kind != HostDirEntry::Kind::Unknown) {
      error = listed->kind == HostDirEntry::Kind::Directory ? 0 : dos_error::kPathNotFound;
      return false;
    }
    HostStat st;
    int result = host.Stat(host_path, st);
    if (result == 0) {
      error = st.directory ? 0 : dos_error::kPathNotFound;
      return false;
    }
    error = DosErrorFor(HostOperation::Lookup, -result);
    return result == -ENOENT;
  };
  auto find = [&](std::optional<FoundName>& found) {
    error = find_listed(found);
    return error == 0;
  };
  switch (LookForEntry(parent_listed, dos_name, try_name, find)) {
    case EntryLook::Tried:
    case EntryLook::Unlisted:
      return error;
    case EntryLook::NotListed:
      return dos_error::kPathNotFound;
    case EntryLook::Ambiguous:
      return dos_error::kPathFileAccessError;
  }
  return error;
}

class NameResolver {
 public:
  // What is known of one host directory that a DOS directory stands for.
  struct Directory {
    std::string dos_key;     // "C:" for a root, "C:\FILES" below it
    std::string host_path;   // resolved entry by entry from the drive's root
    // What stands before a name in it: nothing in the working directory, else host_path and "/".
    // Kept with the directory, the host path of a name is two copies (the split of the DOS name
    // once, and this: the run 358.6 M instead of 369.8 M, callgrind, bench/run's faults board).
    std::string name_prefix;
    std::string parent_key;  // empty for a root
    std::string entry_name;  // its host name in the parent's listing
    bool loaded = false;     // `listing` is in use
    // The flags side by side, so that the node is no larger for the listing's cache of the
    // emulators' forms: one 8 bytes larger made malloc trim its heap 8 times more on bench/run's
    // lower-case board (125 brk calls instead of 117, strace -c).
    bool racy = false;       // read so soon after a change that its time cannot vouch for it
    bool own_mtime = false;  // `mtime_ns` is the one our own last change gave the directory
    int64_t mtime_ns = 0;    // of the directory when `listing` was read, or after our own change
    DirectoryListing listing;
  };

  // Where a DOS name leads: its directory, and its last component there.
  struct Resolved {
    enum class State : uint8_t {
      Guess,    // the directory is not read: the exact upper-case name is tried
      Listed,   // the listing holds it as `host_name`
      Missing,  // the listing holds no such name
    };
    Directory* directory = nullptr;
    // The last component, empty for a drive's root: DosName(). A Guess's is HostName() itself and
    // gets a copy of its own in `dos_name` only when it is needed beside a new target.
    std::string dos_name;
    bool dos_name_in_path = false;  // DosName() is HostName(), and `dos_name` holds nothing
    std::string host_path;  // the directory's host path and HostName()
    size_t host_name_length = 0;
    State state = State::Guess;
    HostDirEntry::Kind kind = HostDirEntry::Kind::Unknown;

    std::string_view DosName() const { return dos_name_in_path ? HostName() : std::string_view(dos_name); }

    // The entry to use, the end of `host_path`; the DOS name for Guess and Missing, empty for a
    // drive's root. Kept only as the end of the path: no copy of its own to make at each name.
    std::string_view HostName() const {
      if (host_name_length > host_path.size()) return {};
      return std::string_view(host_path).substr(host_path.size() - host_name_length);
    }
  };

  // Names are found by `naming`'s rule beyond the exact bytes and their ASCII fold; by those two
  // alone without it.
  NameResolver(HostLookups& host, const DriveTable& drives, const HostNaming* naming = nullptr);

  // Resolves the directories of `name` and looks its last component up. Every call below gives 0
  // or a DOS error number: 76 when a directory on the way is missing, 75 when more than one host
  // name answers a name and only the emulators' forms tell them apart (the target then names the
  // first of them, and nothing is done to any).
  // A directory that turns out to be gone is forgotten; the name is then looked up once more, in
  // case the directory is there under another spelling.
  int Resolve(const DosPath& name, Resolved& out) {
    uint64_t forgotten = forgotten_;
    int error = ResolveOnce(name, out);
    if (error == dos_error::kPathNotFound && forgotten_ != forgotten) error = ResolveOnce(name, out);
    return error;
  }
  // The host said `resolved` is not there: reads its directory again and looks the name up anew.
  // 76 when the directory itself has gone (a new Resolve may find it under another spelling).
  int Refresh(Resolved& resolved);

  // What one try of a resolved name came to: done, with 0 or a DOS error number, or the host said
  // the name is not there, so that a fresh look at its directory may find it.
  struct Try {
    bool look_again;
    int error;
  };
  // The one way the walk's file layer finds a name on the host: `attempt` tries `resolved` (as Resolve gave it for `name`); after each miss the directory is
  // read again, or, once, when the directory itself has gone, the whole name is resolved again
  // from its drive's root, and the new answer is tried; a few times at most, for a name the host
  // keeps renaming under us. Gives the last try's error, or the error of a look that failed.
  template <typename Attempt>
  int TryName(const DosPath& name, Resolved& resolved, Attempt attempt) {
    bool relocated = false;
    Try result{false, 0};
    for (int look = 0; look < kLooks; ++look) {
      result = attempt();
      if (!result.look_again) return result.error;
      if (int error = LookAgain(name, resolved, relocated); error != 0) return error;
    }
    return result.error;
  }

  // The program's own creation or removal of `resolved`'s host file, told just before and just
  // after the host call, so that the listing stays true without being read again. BeforeChange
  // tells whether the directory is still as it was read; AfterChange is given that answer back.
  bool BeforeChange(const Resolved& resolved);
  enum class Change : uint8_t { None, Created, FoundExisting, Removed, FoundGone };
  void AfterChange(Resolved& resolved, Change change, bool unchanged_before);

  // How many times a directory has been read so far.
  uint64_t DirectoryReads() const { return directory_reads_; }
  // How many times directories have been dropped as gone: while it stands, a Directory met
  // before is still the one it was (its node is not another's since).
  uint64_t DirectoriesForgotten() const { return forgotten_; }

 private:
  static constexpr int kLooks = 5;

  int LookAgain(const DosPath& name, Resolved& resolved, bool& relocated);
  int ResolveOnce(const DosPath& name, Resolved& out);
  // The directory that holds the last component, whose key is `key`, where it is not the one
  // used last time: by its key, else resolved component by component.
  int DirectoryOf(const DosPath& name, std::string_view key, Directory*& out);
  Directory& Root(char drive);
  int Child(Directory& parent, const std::string& dos_name, Directory*& out);
  int Find(Directory& directory, const std::string& dos_name, std::optional<FoundName>& found);
  int Load(Directory& directory);
  bool MayBeStale(Directory& directory, const std::string& dos_name);
  void SetTarget(Resolved& resolved, Resolved::State state, std::string_view host_name, HostDirEntry::Kind kind);
  // Gives `resolved.dos_name` the DOS name, before a new target is set from it.
  static void OwnDosName(Resolved& resolved);
  // The target for what the listing found: 75 when it is ambiguous.
  int Target(Resolved& resolved, const std::optional<FoundName>& found);
  void Forget(std::string dos_key);

  // The listing's host name for `dos_name` by the one rule.
  std::optional<FoundName> Look(const Directory& directory, std::string_view dos_name) const {
    return FindHostName(directory.listing, dos_name, naming_);
  }

  HostLookups& host_;
  const DriveTable& drives_;
  const HostNaming* naming_;
  std::unordered_map<std::string, Directory> directories_;  // by dos_key; nodes keep their address
  Directory* last_directory_ = nullptr;                     // forgotten with any directory dropped
  // The directory and name whose look at the directory's time just found it unchanged: our own
  // change of that name that follows at once needs no second look. Cleared by any other name.
  // One stat of the directory fewer for each file the run creates or deletes (429,782 instead of
  // 434,682 system calls on bench/run's faults board, strace -c; its time moved within
  // the noise of bench/compare there, on a local disk with a warm cache).
  const Directory* vouched_directory_ = nullptr;
  std::string vouched_name_;
  std::string key_;                // room for a key being looked up
  std::string component_;          // room for a component being resolved
  uint64_t directory_reads_ = 0;
  uint64_t forgotten_ = 0;  // directories dropped as gone
};

}  // namespace vozudo::platform
