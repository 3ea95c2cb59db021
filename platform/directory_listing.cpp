// A directory's names in one block of text with a sorted index over their case fold.
#include "platform/directory_listing.h"

#include <algorithm>
#include <limits>

namespace vozudo::platform {

namespace {

unsigned char Fold(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// <0, 0, >0 as the fold of `a` sorts before, equal to or after the fold of `b`.
int CompareFolded(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    unsigned char x = Fold(a[i]);
    unsigned char y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool FoldedThenBytes(std::string_view a, std::string_view b) {
  int folded = CompareFolded(a, b);
  if (folded != 0) return folded < 0;
  return a < b;  // std::string_view compares as unsigned char
}

}  // namespace

void DirectoryListing::Load(std::vector<HostDirEntry>& entries) {
  names_.clear();
  entries_.clear();
  added_.clear();
  removed_count_ = 0;
  size_t total = 0;
  for (const auto& entry : entries) total += entry.name.size();
  names_.reserve(total);
  entries_.reserve(entries.size());
  for (const auto& entry : entries) {
    if (entry.name.size() > std::numeric_limits<uint16_t>::max()) continue;  // no host allows it
    entries_.push_back(Entry{static_cast<uint32_t>(names_.size()), static_cast<uint16_t>(entry.name.size()),
                             entry.kind, false});
    names_ += entry.name;
  }
  entries.clear();
  entries.shrink_to_fit();
  std::sort(entries_.begin(), entries_.end(),
            [this](const Entry& a, const Entry& b) { return FoldedThenBytes(NameOf(a), NameOf(b)); });
}

std::vector<DirectoryListing::Entry>::const_iterator DirectoryListing::FirstFolding(std::string_view dos_name) const {
  return std::lower_bound(entries_.begin(), entries_.end(), dos_name, [this](const Entry& entry, std::string_view name) {
    return CompareFolded(NameOf(entry), name) < 0;
  });
}

std::optional<ListedName> DirectoryListing::Find(std::string_view dos_name) const {
  std::optional<ListedName> best;
  for (auto it = FirstFolding(dos_name); it != entries_.end() && CompareFolded(NameOf(*it), dos_name) == 0; ++it) {
    if (it->removed) continue;
    best = ListedName{std::string(NameOf(*it)), it->kind};
    break;  // the group is in byte order
  }
  for (const auto& extra : added_) {
    if (CompareFolded(extra.host_name, dos_name) != 0) continue;
    if (!best || extra.host_name < best->host_name) best = extra;
  }
  return best;
}

void DirectoryListing::Added(std::string_view host_name, HostDirEntry::Kind kind) {
  for (auto it = FirstFolding(host_name); it != entries_.end() && CompareFolded(NameOf(*it), host_name) == 0; ++it) {
    if (NameOf(*it) != host_name) continue;
    if (it->removed) --removed_count_;
    auto& entry = entries_[static_cast<size_t>(it - entries_.begin())];
    entry.removed = false;
    entry.kind = kind;
    return;
  }
  for (auto& extra : added_) {
    if (extra.host_name == host_name) {
      extra.kind = kind;
      return;
    }
  }
  added_.push_back(ListedName{std::string(host_name), kind});
}

void DirectoryListing::Removed(std::string_view host_name) {
  for (auto it = added_.begin(); it != added_.end(); ++it) {
    if (it->host_name == host_name) {
      added_.erase(it);
      return;
    }
  }
  for (auto it = FirstFolding(host_name); it != entries_.end() && CompareFolded(NameOf(*it), host_name) == 0; ++it) {
    if (NameOf(*it) != host_name || it->removed) continue;
    entries_[static_cast<size_t>(it - entries_.begin())].removed = true;
    ++removed_count_;
    return;
  }
}

size_t DirectoryListing::Size() const { return entries_.size() - removed_count_ + added_.size(); }

size_t DirectoryListing::RetainedBytes() const {
  size_t bytes = names_.capacity() + entries_.capacity() * sizeof(Entry) + added_.capacity() * sizeof(ListedName);
  for (const auto& extra : added_) bytes += extra.host_name.capacity();
  return bytes;
}

}  // namespace vozudo::platform
