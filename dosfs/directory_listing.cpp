// A directory's names in one block of text with a hash index over their case fold.
#include "dosfs/directory_listing.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "dosfs/ascii.h"
#include "dosfs/emulator_names.h"
#include "dosfs/name_words.h"

namespace vozudo::platform {

namespace {

unsigned char Fold(char c) { return static_cast<unsigned char>(AsciiUpper(c)); }

// Eight bytes loaded as a word hold the first of them in its lowest byte, so that a short name is
// cut by masking high bytes.
static_assert(std::endian::native == std::endian::little, "the listing's words assume little-endian byte order");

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

// Eight bytes with the one bit cleared by which a lower-case letter differs from its upper case:
// names that fold equal give the same bits, so a hash or a first comparison may read these in
// place of the fold (two names that give the same bits and do not fold equal, such as "1" and
// "\x11", are then told apart by the fold). It takes one operation where the fold takes nine: a
// hash costs 32 instead of 64 instructions, a Find 207 instead of 275, the run 308.6 M instead of
// 319.1 M (callgrind, bench/run's faults board, read-ahead off).
constexpr uint64_t CaseBitsCleared(uint64_t word) { return word & ~(0x0101010101010101 * 0x20); }

// Eight bytes that are the same need no fold. Most names of a board are found under their own
// spelling: FoldsEqual costs 38 instead of 88 instructions on bench/run's faults board, the run
// 308.6 M instead of 313.8 M; on a lower-case board of 100,000 names, where no word is the same,
// the run costs 0.2% more (291.5 M instead of 291.0 M; callgrind, read-ahead off).
bool WordsFoldEqual(uint64_t a, uint64_t b) { return a == b || FoldWord(a) == FoldWord(b); }

// Whether `a` and `b` fold equal, eight bytes at a time; the rest of a name of eight or more as its
// last eight bytes, which overlap bytes already found equal. Inline: a Find costs 160 instructions
// instead of 182, the run 266.1 M instead of 269.1 M (callgrind, bench/run's faults board,
// read-ahead off).
inline bool FoldsEqual(std::string_view a, std::string_view b) {
  size_t size = a.size();
  if (b.size() != size) return false;
  if (size < 8) {
    for (size_t i = 0; i < size; ++i) {
      if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
  }
  for (size_t at = 0; at + 8 < size; at += 8) {
    if (!WordsFoldEqual(Load8(a.data() + at), Load8(b.data() + at))) return false;
  }
  return WordsFoldEqual(Load8(a.data() + size - 8), Load8(b.data() + size - 8));
}

// The first eight bytes of a name without their case bits, a short name padded with zero bytes:
// names whose keys differ do not fold equal, which a look-up tells before reading more.
uint64_t KeyOfWord(uint64_t word, size_t length) {
  if (length < 8) word &= (uint64_t{1} << (8 * length)) - 1;
  return CaseBitsCleared(word);
}

// A name of eight bytes or more is read as one word, without a copy of a length known only at run
// time (a call of memcpy): a Find costs 191 instructions instead of 206 (callgrind, bench/run's
// faults board, read-ahead off: 21.6 M instead of 23.3 M).
uint64_t KeyOfName(std::string_view name) {
  if (name.size() >= 8) return CaseBitsCleared(Load8(name.data()));
  uint64_t word = 0;
  std::memcpy(&word, name.data(), name.size());
  return KeyOfWord(word, name.size());
}

constexpr uint32_t kNoGroup = std::numeric_limits<uint32_t>::max();

// A hash that names which fold equal share, eight bytes at a time; the rest is read without
// passing the name. Inline, as is FirstFolding, the first probe of a look-up: a Find costs 182
// instructions instead of 191, a name loaded 169 instead of 176, the run 285.3 M instead of
// 287.1 M (callgrind, bench/run's faults board, read-ahead off).
inline uint64_t HashOfFold(std::string_view name) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;
  uint64_t hash = name.size();
  size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) hash = (hash ^ CaseBitsCleared(Load8(name.data() + at))) * kMultiplier;
  if (size_t left = name.size() - at; left > 0) {
    uint64_t rest = 0;
    if (name.size() >= 8) {
      rest = Load8(name.data() + name.size() - 8) >> (8 * (8 - left));  // the last bytes, already read
    } else {
      for (size_t i = 0; i < left; ++i) rest |= uint64_t{static_cast<unsigned char>(name[at + i])} << (8 * i);
    }
    hash = (hash ^ CaseBitsCleared(rest)) * kMultiplier;
  }
  return hash ^ (hash >> 29);
}

// The slot that a hash starts at, in a table of `size` slots.
size_t SlotOf(uint64_t hash, size_t size) {
  return static_cast<size_t>((static_cast<unsigned __int128>(hash) * size) >> 64);
}

// The bits of a slot that hold an index below `count`: enough that all of them set is no index,
// which marks an empty slot.
uint32_t IndexMaskFor(size_t count) {
  int width = static_cast<int>(std::bit_width(count));
  return width >= 32 ? kNoGroup : (uint32_t{1} << width) - 1;
}

// A slot of group `index` for a fold of hash `hash`: the slot's other bits are the hash's own, so
// that a slot whose bits differ from the hash's in those is another fold's.
uint32_t SlotValue(uint32_t index, uint64_t hash, uint32_t index_mask) {
  return index | (static_cast<uint32_t>(hash) & ~index_mask);
}

}  // namespace

ConvertedCache& ConvertedCache::operator=(const ConvertedCache&) {
  Clear();
  return *this;
}

ConvertedCache::~ConvertedCache() { Clear(); }

void ConvertedCache::Clear() { delete names_.exchange(nullptr, std::memory_order_acq_rel); }

const ConvertedNames& ConvertedCache::Keep(const ConvertedNames* made) const {
  const ConvertedNames* kept = nullptr;
  if (names_.compare_exchange_strong(kept, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *kept;
}

const ConvertedNames& DirectoryListing::Converted(const CodePage& code_page) const {
  if (const ConvertedNames* kept = converted_.Get()) return *kept;
  return converted_.Keep(new ConvertedNames(*this, code_page));
}

uint64_t DirectoryListing::KeyOf(const Entry& entry) const {
  return KeyOfWord(Load8(names_.data() + entry.offset), entry.length);
}

bool DirectoryListing::FoldsAs(const Entry& entry, uint64_t key, std::string_view name) const {
  return KeyOf(entry) == key && FoldsEqual(NameOf(entry), name);
}

// Names are grouped by their fold through the hash table itself, each group then put in byte order:
// no sort of the whole listing. A name is read in 236 instructions where the sorted listing took
// 354 (callgrind, bench/run's faults board: 101 listings, 97,404 names; bench/run --micro,
// BM_ListingLoad: 15 instead of 19 us for 1,000 names, 3.2 instead of 9.0 ms for 100,000).
void DirectoryListing::Load(std::vector<HostDirEntry>& entries) {
  names_.clear();
  entries_.clear();
  groups_.clear();
  added_.clear();
  removed_count_ = 0;
  converted_.Clear();
  size_t total = 0;
  for (const auto& entry : entries) total += entry.name.size();
  // Each name copied into its place in text made at once, not appended: 176 instructions a name
  // loaded instead of 188 (callgrind, bench/run's faults board, read-ahead off: 17.1 M, not 18.3 M).
  names_.resize(total + kPadding);
  std::vector<Entry> loaded;
  loaded.reserve(entries.size());
  size_t offset = 0;
  for (const auto& entry : entries) {
    if (entry.name.size() > std::numeric_limits<uint16_t>::max()) continue;  // no host allows it
    loaded.push_back(Entry{static_cast<uint32_t>(offset), static_cast<uint16_t>(entry.name.size()), entry.kind, false});
    std::memcpy(names_.data() + offset, entry.name.data(), entry.name.size());
    offset += entry.name.size();
  }
  names_.resize(offset + kPadding);
  entries.clear();
  entries.shrink_to_fit();

  // Each name joins the group of the first name that folds equal to it, or begins one; while
  // the listing is read, a slot holds a group's number.
  std::vector<uint64_t> hashes(loaded.size());
  std::vector<uint32_t> group_of(loaded.size());
  std::vector<uint32_t> first_of;  // by group: the name that began it
  groups_.assign(loaded.size() + loaded.size() / 4 + 1, kNoGroup);
  index_mask_ = IndexMaskFor(loaded.size());
  for (size_t i = 0; i < loaded.size(); ++i) {
    std::string_view name = NameOf(loaded[i]);
    hashes[i] = HashOfFold(name);
    size_t slot = SlotOf(hashes[i], groups_.size());
    uint32_t hash_bits = SlotValue(0, hashes[i], index_mask_);
    for (; groups_[slot] != kNoGroup; slot = slot + 1 == groups_.size() ? 0 : slot + 1) {
      if ((groups_[slot] & ~index_mask_) != hash_bits) continue;  // another fold's
      uint32_t first = first_of[groups_[slot] & index_mask_];
      if (hashes[first] == hashes[i] && FoldsEqual(NameOf(loaded[first]), name)) break;
    }
    if (groups_[slot] == kNoGroup) {
      groups_[slot] = SlotValue(static_cast<uint32_t>(first_of.size()), hashes[i], index_mask_);
      first_of.push_back(static_cast<uint32_t>(i));
    }
    group_of[i] = groups_[slot] & index_mask_;
  }
  // Where no two names fold equal, as in most directories, each name is its own group, numbered as
  // read: the names in read order are the groups in order, and each slot already holds where its
  // group begins. A name is loaded in 188 instructions instead of 236 (callgrind, bench/run's faults
  // board, read-ahead off: 101 listings, 97,404 names, 18.3 M instead of 23.0 M).
  if (first_of.size() == loaded.size()) {
    entries_ = std::move(loaded);
    return;
  }
  // The groups one after the other, each in byte order; a slot then holds where its group begins.
  std::vector<uint32_t> begin(first_of.size() + 1, 0);
  for (uint32_t group : group_of) ++begin[group + 1];
  for (size_t group = 0; group < first_of.size(); ++group) begin[group + 1] += begin[group];
  entries_.resize(loaded.size());
  std::vector<uint32_t> next(begin.begin(), begin.end() - 1);
  for (size_t i = 0; i < loaded.size(); ++i) entries_[next[group_of[i]]++] = loaded[i];
  for (size_t group = 0; group < first_of.size(); ++group) {
    if (begin[group + 1] - begin[group] < 2) continue;
    std::sort(entries_.begin() + begin[group], entries_.begin() + begin[group + 1],
              [this](const Entry& a, const Entry& b) { return NameOf(a) < NameOf(b); });
  }
  for (uint32_t& slot : groups_) {
    if (slot != kNoGroup) slot = (slot & ~index_mask_) | begin[slot & index_mask_];
  }
}

// The names lie in names_ one after the other in the order they were loaded: the same bytes at
// the same offsets, with the entries beginning at the same offsets and of the same kinds, are what
// a Load of them makes again. 70 instructions a name where a Load took 228 when this was measured,
// before the Load's later savings (callgrind, bench/run's faults board).
bool DirectoryListing::IsLoadOf(const std::vector<HostDirEntry>& entries) const {
  if (!added_.empty() || removed_count_ != 0) return false;
  size_t total = 0;
  size_t count = 0;
  for (const auto& entry : entries) {
    if (entry.name.size() > std::numeric_limits<uint16_t>::max()) continue;  // as Load passes over it
    if (entry.name.empty()) return false;  // no host gives one; two names would begin at one offset
    total += entry.name.size();
    ++count;
  }
  if (count != entries_.size() || total + kPadding != names_.size()) return false;
  // By offset, the kind (plus one) of the entry that begins there: as many entries begin at the
  // offsets of `entries` as there are, so they begin at the same ones and end where they do.
  std::vector<uint8_t> begins(total, 0);
  for (const Entry& entry : entries_) {
    if (entry.length == 0) return false;
    begins[entry.offset] = static_cast<uint8_t>(static_cast<uint8_t>(entry.kind) + 1);
  }
  size_t offset = 0;
  for (const auto& entry : entries) {
    const std::string& name = entry.name;
    if (name.size() > std::numeric_limits<uint16_t>::max()) continue;
    if (begins[offset] != static_cast<uint8_t>(entry.kind) + 1) return false;
    // SameBytes, without a call of memcmp: a directory of 975 names read again and found unchanged
    // 55,000 instructions instead of 68,000, the run 320.2 M instead of 321.6 M (callgrind,
    // bench/run's faults board, read-ahead off: 112 such readings).
    if (!SameBytes(names_.data() + offset, name.data(), name.size())) return false;
    offset += name.size();
  }
  return true;
}

inline std::vector<DirectoryListing::Entry>::const_iterator DirectoryListing::FirstFolding(
    std::string_view name) const {
  if (groups_.empty()) return entries_.end();
  uint64_t hash = HashOfFold(name);
  uint32_t hash_bits = SlotValue(0, hash, index_mask_);
  for (size_t slot = SlotOf(hash, groups_.size()); groups_[slot] != kNoGroup;
       slot = slot + 1 == groups_.size() ? 0 : slot + 1) {
    uint32_t index = groups_[slot] ^ hash_bits;  // the index alone where the hash's bits agree
    if (index > index_mask_) continue;           // another fold's
    auto first = entries_.begin() + index;
    if (FoldsEqual(NameOf(*first), name)) return first;  // the hash's bits agree: the key would too
  }
  return entries_.end();
}

std::optional<FoundName> DirectoryListing::Find(std::string_view dos_name) const {
  std::optional<FoundName> best;
  // The group's first entry folds equal by its finding; the others are compared as they come.
  auto it = FirstFolding(dos_name);
  if (it != entries_.end() && it->removed) {
    uint64_t key = KeyOfName(dos_name);
    while (it != entries_.end() && it->removed) {
      ++it;
      if (it != entries_.end() && !FoldsAs(*it, key, dos_name)) it = entries_.end();
    }
  }
  if (it != entries_.end()) best = FoundName{NameOf(*it), it->kind};  // the group is in byte order
  for (const auto& extra : added_) {
    if (!FoldsEqual(extra.host_name, dos_name)) continue;
    if (!best || extra.host_name < best->host_name) best = FoundName{extra.host_name, extra.kind};
  }
  return best;
}

void DirectoryListing::Added(std::string_view host_name, HostDirEntry::Kind kind) {
  converted_.Clear();
  uint64_t key = KeyOfName(host_name);
  for (auto it = FirstFolding(host_name); it != entries_.end() && FoldsAs(*it, key, host_name); ++it) {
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

// The emulators' forms stay: they name the listing's own bytes, which stay where they are, and
// a look-up passes over a name removed since (Holds). One made again at every deletion would cost
// a whole conversion of the directory for each empty file a run removes from it.
void DirectoryListing::Removed(std::string_view host_name) {
  for (auto it = added_.begin(); it != added_.end(); ++it) {
    if (it->host_name == host_name) {
      converted_.Clear();  // the forms point into the names added, which move
      added_.erase(it);
      return;
    }
  }
  uint64_t key = KeyOfName(host_name);
  for (auto it = FirstFolding(host_name); it != entries_.end() && FoldsAs(*it, key, host_name); ++it) {
    if (NameOf(*it) != host_name || it->removed) continue;
    entries_[static_cast<size_t>(it - entries_.begin())].removed = true;
    ++removed_count_;
    return;
  }
}

bool DirectoryListing::Holds(std::string_view host_name) const {
  uint64_t key = KeyOfName(host_name);
  for (auto it = FirstFolding(host_name); it != entries_.end() && FoldsAs(*it, key, host_name); ++it) {
    if (NameOf(*it) == host_name) return !it->removed;
  }
  for (const auto& extra : added_) {
    if (extra.host_name == host_name) return true;
  }
  return false;
}

size_t DirectoryListing::Size() const { return entries_.size() - removed_count_ + added_.size(); }

size_t DirectoryListing::RetainedBytes() const {
  size_t bytes = names_.capacity() + entries_.capacity() * sizeof(Entry) + groups_.capacity() * sizeof(uint32_t) +
                 added_.capacity() * sizeof(ListedName);
  for (const auto& extra : added_) bytes += extra.host_name.capacity();
  if (const ConvertedNames* converted = converted_.Get()) bytes += converted->RetainedBytes();
  return bytes;
}

}  // namespace vozudo::platform
