// The read-ahead's shared directories: found by key, made component by component, listed once.
#include "readahead/read_ahead_listings.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dosfs/name_resolver.h"

namespace vozudo::verify {

namespace {

// What a kept directory costs besides its strings and listing: the object and its map node.
constexpr size_t kDirectoryOverhead = sizeof(SharedListings::Directory) + 64;
// Past the budget, the oldest directories go until this share of it is free.
constexpr size_t kFreedShare = 8;

}  // namespace

SharedListings::SharedListings(platform::LookupHost& host, const platform::DriveTable& drives,
                               const platform::HostNaming* naming, size_t budget)
    : host_(host), drives_(drives), naming_(naming), budget_(budget) {}

bool SharedListings::Listed(const Directory& directory) {
  return directory.state.load(std::memory_order_acquire) == Directory::State::Listed;
}

const std::string& SharedListings::PrefixOf(const Directory& directory) { return directory.name_prefix; }

void SharedListings::Stop() {
  std::lock_guard lock(listing_mutex_);
  stopping_ = true;
  listed_.notify_all();
}

size_t SharedListings::Held() {
  std::shared_lock lock(table_mutex_);
  return held_;
}

uint64_t SharedListings::Reads() {
  std::shared_lock lock(table_mutex_);
  return reads_;
}

void SharedListings::Stamp(Directory& directory) {
  directory.last_use.store(clock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

SharedListings::DirectoryPtr SharedListings::Find(std::string_view key) {
  std::shared_lock lock(table_mutex_);
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return nullptr;
  Stamp(*it->second);
  return it->second;
}

SharedListings::DirectoryPtr SharedListings::Enter(DirectoryPtr directory) {
  std::lock_guard lock(table_mutex_);
  if (auto it = by_key_.find(directory->key); it != by_key_.end()) {
    Stamp(*it->second);
    return it->second;
  }
  Stamp(*directory);
  by_key_.emplace(directory->key, directory);
  Account(*directory, kDirectoryOverhead + directory->key.capacity() + directory->host_path.capacity() +
                          directory->name_prefix.capacity());
  Evict();
  return directory;
}

void SharedListings::Account(Directory& directory, size_t bytes) {
  directory.bytes += bytes;
  if (!directory.dropped.load(std::memory_order_relaxed)) held_ += bytes;
}

void SharedListings::Evict() {
  if (held_ <= budget_ || by_key_.size() < 2) return;
  // The oldest stamps go until an eighth of the budget is free, so that the table is sorted once
  // for many directories entered after, not once for each (a budget of small directories holds
  // thousands). The most recent stays, even alone above the budget: its caller is using it.
  std::vector<Directory*> kept;
  kept.reserve(by_key_.size());
  for (const auto& [key, directory] : by_key_) kept.push_back(directory.get());
  std::sort(kept.begin(), kept.end(), [](const Directory* a, const Directory* b) {
    return a->last_use.load(std::memory_order_relaxed) < b->last_use.load(std::memory_order_relaxed);
  });
  const size_t enough = budget_ - budget_ / kFreedShare;
  for (size_t i = 0; i + 1 < kept.size() && held_ > enough; ++i) {
    Directory& oldest = *kept[i];
    held_ -= oldest.bytes;
    oldest.dropped.store(true, std::memory_order_relaxed);
    auto it = by_key_.find(oldest.key);
    DirectoryPtr gone = std::move(it->second);  // the last reference, perhaps: kept until erased
    by_key_.erase(it);
  }
}

std::optional<platform::FoundName> SharedListings::Find(Directory& directory, std::string_view dos_name) {
  std::optional<platform::FoundName> found = platform::FindHostName(directory.listing, dos_name, naming_);
  const platform::ConvertedNames* converted = directory.listing.ConvertedIfMade();
  if (converted != nullptr && !directory.converted_counted.exchange(true, std::memory_order_relaxed)) {
    std::lock_guard lock(table_mutex_);
    Account(directory, converted->RetainedBytes());
    Evict();
  }
  return found;
}

SharedListings::DirectoryPtr SharedListings::Root(char drive) {
  std::string key{drive, ':'};
  if (DirectoryPtr kept = Find(key)) return kept;
  auto root = std::make_shared<Directory>();
  root->key = std::move(key);
  // As the walk's resolver names it.
  root->host_path = platform::HostRootAsNamed(drives_, drive);
  root->name_prefix = platform::HostNamePrefix(root->host_path);
  return Enter(std::move(root));
}

SharedListings::DirectoryPtr SharedListings::Child(Directory& parent, std::string_view name) {
  std::string key = parent.key;
  key.append("\\").append(name);
  if (DirectoryPtr kept = Find(key)) return kept;
  // The walk's own step; where it would fail, nothing is looked up below.
  std::string host_path;
  std::string entry_name;
  auto find_listed = [&](std::optional<platform::FoundName>& found) {
    if (Listing(parent) == nullptr) return platform::dos_error::kPathNotFound;
    found = Find(parent, name);
    return 0;
  };
  if (platform::ChildDirectoryOnHost(host_, parent.name_prefix, Listed(parent), name, find_listed, host_path,
                                     entry_name) != 0) {
    return nullptr;
  }
  auto child = std::make_shared<Directory>();
  child->key = std::move(key);
  child->host_path = std::move(host_path);
  child->name_prefix = platform::HostNamePrefix(child->host_path);
  return Enter(std::move(child));
}

SharedListings::DirectoryPtr SharedListings::DirectoryOf(const platform::DosPath& path) {
  if (path.IsRoot()) return nullptr;
  // Found by the name's own text: on a board whose records jump between directories nearly every
  // name comes here, and a key made for each was one allocation a name.
  if (DirectoryPtr kept = Find(path.DirectoryText())) return kept;
  DirectoryPtr directory = Root(path.drive);
  std::string_view components = path.Components();
  for (size_t separator = components.find('\\'); directory && separator != std::string_view::npos;
       separator = components.find('\\')) {
    directory = Child(*directory, components.substr(0, separator));
    components.remove_prefix(separator + 1);
  }
  return directory;
}

const platform::DirectoryListing* SharedListings::Listing(Directory& directory) {
  using State = Directory::State;
  if (Listed(directory)) return &directory.listing;
  {
    std::unique_lock lock(listing_mutex_);
    for (;;) {
      State state = directory.state.load(std::memory_order_acquire);
      if (state == State::Listed) return &directory.listing;
      if (state == State::Unreadable || stopping_) return nullptr;
      if (state == State::Unlisted) break;
      listed_.wait(lock);
    }
    directory.state.store(State::Reading, std::memory_order_relaxed);
  }
  // Nobody touches the listing while it is being read: the others wait for the state to change.
  std::vector<platform::HostDirEntry> entries;
  int result = host_.ListDirectory(directory.host_path, entries);
  if (result >= 0) directory.listing.Load(entries);
  {
    std::lock_guard lock(table_mutex_);
    ++reads_;
    if (result >= 0) Account(directory, directory.listing.RetainedBytes());
    Evict();
  }
  std::lock_guard lock(listing_mutex_);
  directory.state.store(result >= 0 ? State::Listed : State::Unreadable, std::memory_order_release);
  listed_.notify_all();
  return result >= 0 ? &directory.listing : nullptr;
}

}  // namespace vozudo::verify
