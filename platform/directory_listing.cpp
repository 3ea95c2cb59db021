// A directory's names in one block of text with a sorted index over their case fold.
#include "platform/directory_listing.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/ascii.h"

namespace vozudo::platform {

namespace {

unsigned char Fold(char c) { return static_cast<unsigned char>(AsciiUpper(c)); }

// Eight bytes loaded as a word hold the first of them in its lowest byte: the keys below swap the
// bytes for an order that compares as the bytes do, and a short name is cut by masking high bytes.
static_assert(std::endian::native == std::endian::little, "the listing's words assume little-endian byte order");

uint64_t Load8(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// The ASCII fold of eight bytes at once: a to z lose 20h, every other byte stays.
constexpr uint64_t FoldWord(uint64_t word) {
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  uint64_t low = word & ~kHighBits;                     // no sum below carries into the next byte
  uint64_t from_a = low + kEveryByte * (0x80 - 'a');    // high bit where low >= 'a'
  uint64_t past_z = low + kEveryByte * (0x80 - 'z' - 1);  // high bit where low > 'z'
  uint64_t lower = from_a & ~past_z & ~word & kHighBits;
  return word - (lower >> 2);
}

// Compares eight folded bytes loaded in memory order, as the bytes themselves compare.
int CompareFoldedWords(uint64_t a, uint64_t b) {
  uint64_t x = __builtin_bswap64(FoldWord(a));
  uint64_t y = __builtin_bswap64(FoldWord(b));
  return x == y ? 0 : x < y ? -1 : 1;
}

// <0, 0, >0 as the fold of `a` sorts before, equal to or after the fold of `b`. Eight bytes at a
// time; the rest of the common part as the last eight bytes of it, which overlap bytes already
// found equal and so decide only by the bytes that are new.
int CompareFolded(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  if (common >= 8) {
    size_t at = 0;
    for (; at + 8 <= common; at += 8) {
      if (int order = CompareFoldedWords(Load8(a.data() + at), Load8(b.data() + at))) return order;
    }
    if (at < common) {
      if (int order = CompareFoldedWords(Load8(a.data() + common - 8), Load8(b.data() + common - 8))) return order;
    }
  } else {
    for (size_t i = 0; i < common; ++i) {
      unsigned char x = Fold(a[i]);
      unsigned char y = Fold(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool FoldedThenBytes(std::string_view a, std::string_view b) {
  int folded = CompareFolded(a, b);
  if (folded != 0) return folded < 0;
  return a < b;  // std::string_view compares as unsigned char
}

// The first eight bytes of a name, folded and in an order that compares as the bytes do, a short
// name padded with zero bytes (which no name holds). Names whose keys differ compare as their
// keys; equal keys leave it to the whole names.
uint64_t KeyOfWord(uint64_t word, size_t length) {
  if (length < 8) word &= (uint64_t{1} << (8 * length)) - 1;
  return __builtin_bswap64(FoldWord(word));
}

uint64_t KeyOfName(std::string_view name) {
  uint64_t word = 0;
  std::memcpy(&word, name.data(), std::min<size_t>(name.size(), 8));
  return KeyOfWord(word, name.size());
}

constexpr uint32_t kNoGroup = std::numeric_limits<uint32_t>::max();

// A hash of the name's fold, eight bytes at a time; the rest is read without passing the name.
uint64_t HashOfFold(std::string_view name) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;
  uint64_t hash = name.size();
  size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) hash = (hash ^ FoldWord(Load8(name.data() + at))) * kMultiplier;
  if (size_t left = name.size() - at; left > 0) {
    uint64_t rest = 0;
    if (name.size() >= 8) {
      rest = Load8(name.data() + name.size() - 8) >> (8 * (8 - left));  // the last bytes, already read
    } else {
      for (size_t i = 0; i < left; ++i) rest |= uint64_t{static_cast<unsigned char>(name[at + i])} << (8 * i);
    }
    hash = (hash ^ FoldWord(rest)) * kMultiplier;
  }
  return hash ^ (hash >> 29);
}

// The slot that a hash starts at, in a table of `size` slots.
size_t SlotOf(uint64_t hash, size_t size) {
  return static_cast<size_t>((static_cast<unsigned __int128>(hash) * size) >> 64);
}

}  // namespace

uint64_t DirectoryListing::KeyOf(const Entry& entry) const {
  return KeyOfWord(Load8(names_.data() + entry.offset), entry.length);
}

int DirectoryListing::CompareTo(const Entry& entry, uint64_t key, std::string_view name) const {
  uint64_t own = KeyOf(entry);
  if (own != key) return own < key ? -1 : 1;
  return CompareFolded(NameOf(entry), name);
}

void DirectoryListing::Load(std::vector<HostDirEntry>& entries) {
  names_.clear();
  entries_.clear();
  groups_.clear();
  added_.clear();
  removed_count_ = 0;
  size_t total = 0;
  for (const auto& entry : entries) total += entry.name.size();
  names_.reserve(total + kPadding);
  entries_.reserve(entries.size());
  for (const auto& entry : entries) {
    if (entry.name.size() > std::numeric_limits<uint16_t>::max()) continue;  // no host allows it
    entries_.push_back(Entry{static_cast<uint32_t>(names_.size()), static_cast<uint16_t>(entry.name.size()),
                             entry.kind, false});
    names_ += entry.name;
  }
  names_.append(kPadding, '\0');
  entries.clear();
  entries.shrink_to_fit();
  // Sorted by key first, computed once a name: most names differ in their first eight bytes.
  struct Keyed {
    uint64_t key;
    Entry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries_.size());
  for (const Entry& entry : entries_) keyed.push_back(Keyed{KeyOf(entry), entry});
  std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return FoldedThenBytes(NameOf(a.entry), NameOf(b.entry));
  });
  // Where each group of names that fold equal begins: a new key, or the same key and another fold.
  std::vector<uint32_t> firsts;
  for (size_t i = 0; i < keyed.size(); ++i) {
    entries_[i] = keyed[i].entry;
    if (i == 0 || keyed[i].key != keyed[i - 1].key ||
        CompareFolded(NameOf(keyed[i].entry), NameOf(keyed[i - 1].entry)) != 0) {
      firsts.push_back(static_cast<uint32_t>(i));
    }
  }
  IndexGroups(firsts);
}

// A slot for every group, a quarter more slots than groups.
void DirectoryListing::IndexGroups(const std::vector<uint32_t>& firsts) {
  groups_.assign(firsts.size() + firsts.size() / 4 + 1, kNoGroup);
  for (uint32_t first : firsts) {
    size_t slot = SlotOf(HashOfFold(NameOf(entries_[first])), groups_.size());
    while (groups_[slot] != kNoGroup) slot = slot + 1 == groups_.size() ? 0 : slot + 1;
    groups_[slot] = first;
  }
}

std::vector<DirectoryListing::Entry>::const_iterator DirectoryListing::FirstFolding(std::string_view name,
                                                                                    uint64_t key) const {
  if (groups_.empty()) return entries_.end();
  for (size_t slot = SlotOf(HashOfFold(name), groups_.size()); groups_[slot] != kNoGroup;
       slot = slot + 1 == groups_.size() ? 0 : slot + 1) {
    auto first = entries_.begin() + groups_[slot];
    if (CompareTo(*first, key, name) == 0) return first;
  }
  return entries_.end();
}

std::optional<ListedName> DirectoryListing::Find(std::string_view dos_name) const {
  std::optional<ListedName> best;
  uint64_t key = KeyOfName(dos_name);
  for (auto it = FirstFolding(dos_name, key); it != entries_.end() && CompareTo(*it, key, dos_name) == 0; ++it) {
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
  uint64_t key = KeyOfName(host_name);
  for (auto it = FirstFolding(host_name, key); it != entries_.end() && CompareTo(*it, key, host_name) == 0; ++it) {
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
  uint64_t key = KeyOfName(host_name);
  for (auto it = FirstFolding(host_name, key); it != entries_.end() && CompareTo(*it, key, host_name) == 0; ++it) {
    if (NameOf(*it) != host_name || it->removed) continue;
    entries_[static_cast<size_t>(it - entries_.begin())].removed = true;
    ++removed_count_;
    return;
  }
}

size_t DirectoryListing::Size() const { return entries_.size() - removed_count_ + added_.size(); }

size_t DirectoryListing::RetainedBytes() const {
  size_t bytes = names_.capacity() + entries_.capacity() * sizeof(Entry) + groups_.capacity() * sizeof(uint32_t) +
                 added_.capacity() * sizeof(ListedName);
  for (const auto& extra : added_) bytes += extra.host_name.capacity();
  return bytes;
}

}  // namespace vozudo::platform
