// Resolving DOS names against host directories, with a listing cache per directory.
#include "dosfs/name_resolver.h"

#include <cerrno>

#include "dosfs/dos_errors.h"
#include "dosfs/host_errors.h"
#include "dosfs/name_words.h"

namespace vozudo::platform {

namespace {

// Directory times are stored at the granularity of the file system, up to two seconds on some;
// a listing read within that time of the last change may have missed a change in the same tick.
constexpr int64_t kRacyWindowNs = 2'000'000'000;

// The working directory stands as ".", so that what lies below it is named from there.
constexpr std::string_view kHere = ".";

bool IsFolderGone(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

std::string HostRootAsNamed(const DriveTable& drives, char drive) {
  // A drive whose root is the process's working directory (C: by default) names its files from
  // there: the host then walks a short path for every file instead of the whole one from "/"
  // (without it a run takes 3 to 6% longer on bench/run's boards, bench/compare medians).
  const std::string& root = drives.HostRoot(drive);
  const std::string& here = drives.WorkingDirectory();
  return !here.empty() && root == here ? std::string(kHere) : root;
}

NameResolver::NameResolver(HostLookups& host, const DriveTable& drives, const HostNaming* naming)
    : host_(host), drives_(drives), naming_(naming) {}

NameResolver::Directory& NameResolver::Root(char drive) {
  std::string key{drive, ':'};
  auto [it, inserted] = directories_.try_emplace(key);
  if (inserted) {
    it->second.dos_key = key;
    it->second.host_path = HostRootAsNamed(drives_, drive);
    it->second.name_prefix = HostNamePrefix(it->second.host_path);
  }
  return it->second;
}

int NameResolver::Load(Directory& directory) {
  HostStat before;
  int result = host_.Stat(directory.host_path, before);
  std::vector<HostDirEntry> entries;
  if (result == 0) result = host_.ListDirectory(directory.host_path, entries);
  ++directory_reads_;
  if (result < 0) {
    int error = -result;
    if (IsFolderGone(error)) {
      Forget(directory.dos_key);  // `directory` is gone with it
      return dos_error::kPathNotFound;
    }
    return DosErrorFor(HostOperation::Lookup, error);
  }
  // A listing read again only because its time could not vouch for it (a board changed within
  // the last two seconds, as one just unpacked) mostly finds the directory as it was: kept as it
  // stands, its index is not built again: such a reading costs 241,000 instructions instead of
  // 401,000 for a directory of 975 names (callgrind, bench/run's faults board just renewed, read-
  // ahead off: 218 such readings there, the run 420 M where it took 455 M).
  if (!directory.loaded || !directory.listing.IsLoadOf(entries)) directory.listing.Load(entries);
  // A time that our own change gave the directory, still unchanged, vouches as it does without
  // a reading: otherwise each change of ours would make the next miss read the directory again.
  bool own = directory.loaded && directory.own_mtime && before.mtime_ns == directory.mtime_ns;
  directory.loaded = true;
  directory.mtime_ns = before.mtime_ns;
  directory.own_mtime = own;
  directory.racy = !own && host_.NowNs() - before.mtime_ns < kRacyWindowNs;
  return 0;
}

bool NameResolver::MayBeStale(Directory& directory, const std::string& dos_name) {
  if (directory.racy) return true;
  HostStat now;
  if (host_.Stat(directory.host_path, now) < 0) return true;  // the reload will tell what is wrong
  if (now.mtime_ns != directory.mtime_ns) return true;
  vouched_directory_ = &directory;
  vouched_name_.assign(dos_name);
  return false;
}

// Inline where a name is resolved: a name in a listed directory costs 36 instructions fewer, the
// run 270.1 M instead of 274.2 M on bench/run's faults board; a name in a directory not read yet
// 4 more, 26.91 M instead of 26.87 M on its 100,000-record board (callgrind, read-ahead off).
inline int NameResolver::Find(Directory& directory, const std::string& dos_name, std::optional<FoundName>& found) {
  found = Look(directory, dos_name);
  if (found || !MayBeStale(directory, dos_name)) return 0;
  if (int error = Load(directory); error != 0) return error;
  found = Look(directory, dos_name);
  return 0;
}

int NameResolver::Child(Directory& parent, const std::string& dos_name, Directory*& out) {
  std::string key = parent.dos_key + "\\" + dos_name;
  if (auto it = directories_.find(key); it != directories_.end()) {
    out = &it->second;
    return 0;
  }
  std::string host_path;
  std::string entry_name;
  auto find_listed = [&](std::optional<FoundName>& found) {
    if (!parent.loaded) {
      if (int error = Load(parent); error != 0) return error;
    }
    return Find(parent, dos_name, found);
  };
  if (int error = ChildDirectoryOnHost(host_, parent.name_prefix, parent.loaded, dos_name, find_listed, host_path,
                                       entry_name);
      error != 0) {
    return error;
  }
  Directory& child = directories_[key];
  child.dos_key = key;
  child.host_path = std::move(host_path);
  child.name_prefix = HostNamePrefix(child.host_path);
  child.parent_key = parent.dos_key;
  child.entry_name = std::move(entry_name);
  out = &child;
  return 0;
}

// A directory in the cache has all its parents there too (children are made below a cached
// parent and forgotten with it), so finding it by its key is the walk's own answer.
int NameResolver::DirectoryOf(const DosPath& name, std::string_view key, Directory*& out) {
  key_.assign(key);
  if (auto it = directories_.find(key_); it != directories_.end()) {
    out = last_directory_ = &it->second;
    return 0;
  }
  Directory* directory = &Root(name.drive);
  std::string_view components = name.Components();
  for (size_t separator = components.find('\\'); separator != std::string_view::npos;
       separator = components.find('\\')) {
    component_.assign(components.substr(0, separator));
    if (int error = Child(*directory, component_, directory); error != 0) return error;
    components.remove_prefix(separator + 1);
  }
  out = last_directory_ = directory;
  return 0;
}

// The listing's own name is copied once, into the target's path: no copy of it is made on the
// way, nor one of its own beside the path: a Resolve costs 297 instructions beside its look-up
// in the listing where it took 334 (callgrind, bench/run's faults board, read-ahead off). Inline,
// without a call of its own: a Resolve 219 instead of 244 instructions on bench/run's
// 100,000-record board (callgrind).
inline void NameResolver::SetTarget(Resolved& resolved, Resolved::State state, std::string_view host_name,
                                    HostDirEntry::Kind kind) {
  resolved.state = state;
  resolved.kind = kind;
  const Directory& directory = *resolved.directory;
  if (host_name.empty()) {
    resolved.host_path.assign(directory.host_path);
  } else {
    resolved.host_path.assign(directory.name_prefix).append(host_name);
  }
  resolved.host_name_length = host_name.size();
}

// Inline, as SetTarget is: the target of a name found in its listing costs no call of its own
// (the run 282.7 M instead of 285.3 M; callgrind, bench/run's faults board, read-ahead off).
inline int NameResolver::Target(Resolved& resolved, const std::optional<FoundName>& found) {
  if (!found) {
    SetTarget(resolved, Resolved::State::Missing, resolved.dos_name, HostDirEntry::Kind::Unknown);
    return 0;
  }
  SetTarget(resolved, Resolved::State::Listed, found->host_name, found->kind);
  return found->ambiguous ? dos_error::kPathFileAccessError : 0;
}

void NameResolver::OwnDosName(Resolved& resolved) {
  if (!resolved.dos_name_in_path) return;
  resolved.dos_name.assign(resolved.HostName());
  resolved.dos_name_in_path = false;
}

int NameResolver::ResolveOnce(const DosPath& name, Resolved& out) {
  out.directory = nullptr;
  out.dos_name_in_path = false;
  if (name.IsRoot()) {
    out.directory = &Root(name.drive);
    out.dos_name.clear();
    SetTarget(out, Resolved::State::Listed, out.dos_name, HostDirEntry::Kind::Directory);
    return 0;
  }
  // The name split once: its directory's key, and after the "\\" its last component.
  std::string_view key = name.DirectoryText();
  // A board lists an area's files together: the last name's directory is mostly this one's, told
  // here without a call (with Resolve's retry inline, 244 instead of 277 instructions a Resolve,
  // the run 289.0 M instead of 293.0 M; callgrind, bench/run's faults board, read-ahead off), and
  // its key compared as two words (199 instead of 219 a Resolve, the run 277.9 M, not 280.1 M).
  Directory* directory = last_directory_;
  if (directory == nullptr || directory->dos_key.size() != key.size() ||
      !SameBytes(directory->dos_key.data(), key.data(), key.size())) {
    if (int error = DirectoryOf(name, key, directory); error != 0) return error;
  }
  out.directory = directory;
  std::string_view dos_name = std::string_view(name.text).substr(key.size() + 1);
  if (vouched_directory_ != directory || vouched_name_ != dos_name) vouched_directory_ = nullptr;
  // The name as it is tried is the DOS name: no copy of its own until one is needed (164 instead
  // of 203 instructions a Resolve, the run 26.41 M instead of 26.80 M; callgrind, bench/run's
  // 100,000-record board).
  if (!directory->loaded) {
    SetTarget(out, Resolved::State::Guess, dos_name, HostDirEntry::Kind::Unknown);
    out.dos_name_in_path = true;
    return 0;
  }
  out.dos_name.assign(dos_name);
  std::optional<FoundName> found;
  if (int error = Find(*directory, out.dos_name, found); error != 0) return error;
  return Target(out, found);
}

int NameResolver::Refresh(Resolved& resolved) {
  vouched_directory_ = nullptr;
  OwnDosName(resolved);
  Directory& directory = *resolved.directory;
  resolved.directory = nullptr;
  if (int error = Load(directory); error != 0) return error;
  resolved.directory = &directory;
  return Target(resolved, Look(directory, resolved.dos_name));
}

// The directory is read again, and when the directory itself has gone, the whole name is resolved
// once more from its drive's root.
int NameResolver::LookAgain(const DosPath& name, Resolved& resolved, bool& relocated) {
  int error = Refresh(resolved);
  if (error != dos_error::kPathNotFound || relocated) return error;
  relocated = true;
  return Resolve(name, resolved);
}

bool NameResolver::BeforeChange(const Resolved& resolved) {
  const Directory& directory = *resolved.directory;
  if (!directory.loaded) return false;
  if (vouched_directory_ == &directory) return true;
  HostStat before;
  return host_.Stat(directory.host_path, before) == 0 && before.mtime_ns == directory.mtime_ns;
}

void NameResolver::AfterChange(Resolved& resolved, Change change, bool unchanged_before) {
  OwnDosName(resolved);
  Directory& directory = *resolved.directory;
  vouched_directory_ = nullptr;
  // What the host answered, entered in the listing and in the target. A name found made or gone
  // already is another program's change: the directory's new time is adopted only after our own.
  bool own = false;
  switch (change) {
    case Change::Created:
    case Change::FoundExisting:
      own = change == Change::Created;
      if (directory.loaded) directory.listing.Added(resolved.dos_name, own ? HostDirEntry::Kind::Regular
                                                                           : HostDirEntry::Kind::Unknown);
      SetTarget(resolved, Resolved::State::Listed, resolved.dos_name,
                own ? HostDirEntry::Kind::Regular : HostDirEntry::Kind::Unknown);
      break;
    case Change::Removed:
      own = true;
      if (directory.loaded) directory.listing.Removed(resolved.HostName());
      SetTarget(resolved, Resolved::State::Missing, resolved.dos_name, HostDirEntry::Kind::Unknown);
      break;
    case Change::FoundGone:
      if (directory.loaded) directory.listing.Removed(resolved.HostName());
      break;
    case Change::None:
      break;
  }
  HostStat after;
  if (own && directory.loaded && unchanged_before && host_.Stat(directory.host_path, after) == 0) {
    directory.mtime_ns = after.mtime_ns;
    directory.own_mtime = true;
    directory.racy = false;
    vouched_directory_ = &directory;
    vouched_name_.assign(resolved.dos_name);
  }
}

// Drops a directory that has gone from the host, and everything cached below it; its parent's
// listing forgets its entry, so that a new spelling of it is looked for. The key is a copy: the
// caller's may live in a node erased here.
void NameResolver::Forget(std::string dos_key) {
  if (auto gone = directories_.find(dos_key); gone != directories_.end()) {
    auto parent = directories_.find(gone->second.parent_key);
    if (parent != directories_.end() && parent->second.loaded) parent->second.listing.Removed(gone->second.entry_name);
  }
  ++forgotten_;
  last_directory_ = nullptr;
  vouched_directory_ = nullptr;
  std::string below = dos_key + "\\";
  for (auto it = directories_.begin(); it != directories_.end();) {
    const std::string& key = it->first;
    if (key == dos_key || key.compare(0, below.size(), below) == 0) {
      it = directories_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vozudo::platform
