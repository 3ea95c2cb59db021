// Resolving DOS names against host directories, with a listing cache per directory.
#include "platform/name_resolver.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>

#include "platform/dos_errors.h"
#include "platform/host_errors.h"

namespace vozudo::platform {

namespace {

// Directory times are stored at the granularity of the file system, up to two seconds on some;
// a listing read within that time of the last change may have missed a change in the same tick.
constexpr int64_t kRacyWindowNs = 2'000'000'000;

// The working directory stands as ".", so that what lies below it is named from there.
constexpr std::string_view kHere = ".";

std::string Join(const std::string& directory, const std::string& name) {
  if (directory == kHere) return name;
  if (directory == "/") return "/" + name;
  return directory + "/" + name;
}

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool IsFolderGone(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

const std::string& NameResolver::Target::HostPath() const {
  if (host_name.empty()) {
    host_path_.assign(directory->host_path);
  } else if (directory->host_path == kHere) {
    host_path_.assign(host_name);
  } else {
    host_path_.assign(directory->host_path);
    if (host_path_ != "/") host_path_.push_back('/');
    host_path_ += host_name;
  }
  return host_path_;
}

void NameResolver::Target::Reset() {
  directory = nullptr;
  dos_name.clear();
  host_name.clear();
  state = State::Guess;
  kind = HostDirEntry::Kind::Unknown;
}

NameResolver::NameResolver(HostFs& host, const DriveTable& drives)
    : host_(host), drives_(drives), working_directory_(CanonicalDirectory(".")) {}

NameResolver::Directory& NameResolver::Root(char drive) {
  std::string key{drive, ':'};
  auto [it, inserted] = directories_.try_emplace(key);
  if (inserted) {
    it->second.dos_key = key;
    // A drive whose root is the working directory (C: by default) names its files from there:
    // the host then walks a short path for every file instead of the whole one from "/".
    const std::string& root = drives_.HostRoot(drive);
    it->second.host_path = !working_directory_.empty() && root == working_directory_ ? std::string(kHere) : root;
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
  directory.listing.Load(entries);
  // A time that our own change gave the directory, still unchanged, vouches as it does without
  // a reading: otherwise each change of ours would make the next miss read the directory again.
  bool own = directory.loaded && directory.own_mtime && before.mtime_ns == directory.mtime_ns;
  directory.loaded = true;
  directory.mtime_ns = before.mtime_ns;
  directory.own_mtime = own;
  directory.racy = !own && NowNs() - before.mtime_ns < kRacyWindowNs;
  return 0;
}

bool NameResolver::MayBeStale(const Directory& directory) {
  if (directory.racy) return true;
  HostStat now;
  if (host_.Stat(directory.host_path, now) < 0) return true;  // the reload will tell what is wrong
  if (now.mtime_ns != directory.mtime_ns) return true;
  vouched_ = &directory;
  return false;
}

int NameResolver::Find(Directory& directory, const std::string& dos_name, std::optional<ListedName>& found) {
  found = directory.listing.Find(dos_name);
  if (found || !MayBeStale(directory)) return 0;
  if (int error = Load(directory); error != 0) return error;
  found = directory.listing.Find(dos_name);
  return 0;
}

int NameResolver::Child(Directory& parent, const std::string& dos_name, Directory*& out) {
  std::string key = parent.dos_key + "\\" + dos_name;
  if (auto it = directories_.find(key); it != directories_.end()) {
    out = &it->second;
    return 0;
  }
  std::string host_path;
  std::string entry_name = dos_name;
  if (!parent.loaded) {
    HostStat st;
    std::string exact = Join(parent.host_path, dos_name);
    int result = host_.Stat(exact, st);
    if (result == 0) {
      if (!st.directory) return dos_error::kPathNotFound;
      host_path = exact;
    } else if (result != -ENOENT) {
      return DosErrorFor(HostOperation::Lookup, -result);
    } else if (int error = Load(parent); error != 0) {
      return error;
    }
  }
  if (host_path.empty()) {
    std::optional<ListedName> found;
    if (int error = Find(parent, dos_name, found); error != 0) return error;
    if (!found) return dos_error::kPathNotFound;
    host_path = Join(parent.host_path, found->host_name);
    entry_name = found->host_name;
    if (found->kind == HostDirEntry::Kind::Unknown) {
      HostStat st;
      int result = host_.Stat(host_path, st);
      if (result < 0) return DosErrorFor(HostOperation::Lookup, -result);
      if (!st.directory) return dos_error::kPathNotFound;
    } else if (found->kind != HostDirEntry::Kind::Directory) {
      return dos_error::kPathNotFound;
    }
  }
  Directory& child = directories_[key];
  child.dos_key = key;
  child.host_path = std::move(host_path);
  child.parent_key = parent.dos_key;
  child.entry_name = std::move(entry_name);
  out = &child;
  return 0;
}

// A directory that turns out to be gone is forgotten; the name is then looked up once more, in
// case the directory is there under another spelling.
int NameResolver::Locate(const DosPath& name, Target& out) {
  uint64_t forgotten = forgotten_;
  int error = LocateOnce(name, out);
  if (error == dos_error::kPathNotFound && forgotten_ != forgotten) error = LocateOnce(name, out);
  return error;
}

int NameResolver::Locate(const DosName& name, Target& out) { return Locate(name.Path(), out); }

// A directory in the cache has all its parents there too (children are made below a cached
// parent and forgotten with it), so finding it by its key is the walk's own answer.
int NameResolver::DirectoryOf(const DosPath& name, Directory*& out) {
  std::string_view key = name.DirectoryText();
  if (last_directory_ != nullptr && last_directory_->dos_key == key) {
    out = last_directory_;
    return 0;
  }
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

int NameResolver::LocateOnce(const DosPath& name, Target& out) {
  out.Reset();
  vouched_ = nullptr;
  if (name.IsRoot()) {
    out.directory = &Root(name.drive);
    out.state = Target::State::Listed;
    out.kind = HostDirEntry::Kind::Directory;
    return 0;
  }
  Directory* directory = nullptr;
  if (int error = DirectoryOf(name, directory); error != 0) return error;
  out.directory = directory;
  out.dos_name.assign(name.LastComponent());
  out.host_name = out.dos_name;
  if (!directory->loaded) return 0;  // a Guess
  std::optional<ListedName> found;
  if (int error = Find(*directory, out.dos_name, found); error != 0) return error;
  if (found) {
    out.state = Target::State::Listed;
    out.host_name = std::move(found->host_name);
    out.kind = found->kind;
  } else {
    out.state = Target::State::Missing;
  }
  return 0;
}

int NameResolver::Refresh(Target& target) {
  vouched_ = nullptr;
  Directory& directory = *target.directory;
  target.directory = nullptr;
  if (int error = Load(directory); error != 0) return error;
  target.directory = &directory;
  if (auto found = directory.listing.Find(target.dos_name)) {
    target.state = Target::State::Listed;
    target.host_name = std::move(found->host_name);
    target.kind = found->kind;
  } else {
    target.state = Target::State::Missing;
    target.host_name = target.dos_name;
    target.kind = HostDirEntry::Kind::Unknown;
  }
  return 0;
}

// Runs the program's own change of a read directory and keeps its listing true. The directory's
// new time is adopted only when nobody else changed it since it was read, so that an outside
// change is never hidden by ours.
template <typename Change>
auto NameResolver::ChangeListed(Directory& directory, Change change) {
  bool vouched = vouched_ == &directory;
  vouched_ = nullptr;
  if (!directory.loaded) return change();
  HostStat before;
  bool unchanged =
      vouched || (host_.Stat(directory.host_path, before) == 0 && before.mtime_ns == directory.mtime_ns);
  auto result = change();
  HostStat after;
  if (unchanged && host_.Stat(directory.host_path, after) == 0) {
    directory.mtime_ns = after.mtime_ns;
    directory.own_mtime = true;
  }
  return result;
}

// A Missing target's host name is its DOS name, so its host path is the one to create.
int NameResolver::Create(Target& target, int flags, int mode) {
  Directory& directory = *target.directory;
  target.host_name = target.dos_name;
  const std::string& path = target.HostPath();
  int fd = ChangeListed(directory, [&] { return host_.Open(path, flags | O_CREAT | O_EXCL, mode); });
  if (directory.loaded && (fd >= 0 || fd == -EEXIST)) {
    directory.listing.Added(target.dos_name, fd >= 0 ? HostDirEntry::Kind::Regular : HostDirEntry::Kind::Unknown);
  }
  if (fd >= 0 || fd == -EEXIST) {
    target.state = Target::State::Listed;
    target.host_name = target.dos_name;
    target.kind = fd >= 0 ? HostDirEntry::Kind::Regular : HostDirEntry::Kind::Unknown;
  }
  return fd;
}

int NameResolver::Unlink(Target& target) {
  Directory& directory = *target.directory;
  const std::string& path = target.HostPath();
  int result = ChangeListed(directory, [&] { return host_.Unlink(path); });
  if (directory.loaded && (result == 0 || result == -ENOENT)) directory.listing.Removed(target.host_name);
  if (result == 0) {
    target.state = Target::State::Missing;
    target.host_name = target.dos_name;
    target.kind = HostDirEntry::Kind::Unknown;
  }
  return result;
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
  vouched_ = nullptr;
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
