// One host directory's names, kept compactly and searched by their ASCII case fold, so that a
// DOS name finds its host file without a directory scan: a hash of the fold leads to the names.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/host_fs.h"

namespace vozudo::platform {

struct ListedName {
  std::string host_name;
  HostDirEntry::Kind kind = HostDirEntry::Kind::Unknown;
};

// A name found in a listing, as the listing holds it: valid until the listing next changes. A
// look-up that gave a copy of the name cost 532 instructions, this one 340 when it came (callgrind,
// bench/run's faults board; the run 380.6 M instead of 404.7 M).
struct FoundName {
  std::string_view host_name;
  HostDirEntry::Kind kind = HostDirEntry::Kind::Unknown;
  bool ambiguous = false;  // other host names match as well, and only the emulators' forms tell them apart
};

class CodePage;
class ConvertedNames;

// The listing's names as the emulators show them, made at most once for a listing as it stands,
// also by several readers of one listing at once; a copy or a change of the listing starts empty.
class ConvertedCache {
 public:
  ConvertedCache() = default;
  ConvertedCache(const ConvertedCache&) {}
  ConvertedCache& operator=(const ConvertedCache&);
  ~ConvertedCache();
  void Clear();
  const ConvertedNames* Get() const { return names_.load(std::memory_order_acquire); }
  // Keeps `made` unless another reader kept its own first; gives the one kept.
  const ConvertedNames& Keep(const ConvertedNames* made) const;

 private:
  mutable std::atomic<const ConvertedNames*> names_{nullptr};
};

class DirectoryListing {
 public:
  // Replaces the listing with `entries` (consumed).
  void Load(std::vector<HostDirEntry>& entries);
  // Whether the listing is what Load would make of `entries`: the same names in the same order,
  // each of the same kind, and nothing added or removed since it was loaded.
  bool IsLoadOf(const std::vector<HostDirEntry>& entries) const;
  // The host name that `dos_name` (upper-case) stands for: the exact name when present, else the
  // first in byte order of the names that fold equal to it.
  std::optional<FoundName> Find(std::string_view dos_name) const;
  // The program's own creations and deletions, recorded without reading the directory again.
  void Added(std::string_view host_name, HostDirEntry::Kind kind);
  void Removed(std::string_view host_name);

  // Each name, as (host name, kind), in the order the host gave them, the program's own creations
  // last; removed names are left out.
  template <typename Visit>
  void ForEachInReadOrder(Visit visit) const {
    std::vector<const Entry*> order;
    order.reserve(entries_.size());
    for (const Entry& entry : entries_) {
      if (!entry.removed) order.push_back(&entry);
    }
    // The names are stored in the order they were read.
    std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
    for (const Entry* entry : order) visit(NameOf(*entry), entry->kind);
    for (const ListedName& extra : added_) visit(std::string_view(extra.host_name), extra.kind);
  }
  // The names as the emulators show them in `code_page`, made the first time they are asked for;
  // and whether they have been made.
  const ConvertedNames& Converted(const CodePage& code_page) const;
  const ConvertedNames* ConvertedIfMade() const { return converted_.Get(); }

  // Whether the listing holds exactly `host_name`.
  bool Holds(std::string_view host_name) const;

  size_t Size() const;
  // Memory held by the listing, in bytes.
  size_t RetainedBytes() const;

 private:
  struct Entry {
    uint32_t offset;
    uint16_t length;
    HostDirEntry::Kind kind;
    bool removed;
  };
  // Room after the last name, so that eight bytes can be read at any name.
  static constexpr size_t kPadding = 8;

  std::string_view NameOf(const Entry& entry) const { return {names_.data() + entry.offset, entry.length}; }
  // The entry's first eight bytes (fewer for a shorter name) with their case bits cleared.
  uint64_t KeyOf(const Entry& entry) const;
  // Whether the entry folds equal to a name whose key is `key`.
  bool FoldsAs(const Entry& entry, uint64_t key, std::string_view name) const;
  // The first of the entries whose names fold equal to `name`, or the end when there are none.
  std::vector<Entry>::const_iterator FirstFolding(std::string_view name) const;

  // Folded eight bytes at a time and hashed into an open-addressed table, for its measured worth:
  // against a plain sorted vector searched with std::lower_bound and a byte-at-a-time fold, a Find
  // of a listed name costs 21-63 ns instead of 64-193 ns and a Load of 1,000 names 17 us instead of
  // 61 us (bench/run --micro, BM_ListingFind and BM_ListingLoad, 1,000 and 100,000 names); whole
  // runs take 1-2% longer with the plain form on bench/run's lower-case board and 3.4% on its
  // faults board (bench/compare, medians of 40 pairs). The same table with a byte-at-a-time fold
  // and an FNV-1a hash was no faster than the plain form (43-164 ns a Find): it needs the word-wide
  // fold. Grouped through the table instead of sorted, hashed without the case bits, a Find now
  // costs 13-61 ns and a Load of 1,000 names 15 us (same benchmarks).
  std::string names_;           // every host name, one after the other, and the padding
  std::vector<Entry> entries_;  // grouped by folded name, each group in byte order
  // Open addressing by the fold's hash: where each fold's entries begin, in a slot's low bits, and
  // in its high bits the same bits of the fold's hash, so that a probe of another fold mostly reads
  // neither its entry nor its name. In the same four bytes a slot had before, and a hit compares
  // the name without its key first: the faults board's run 208.8 M instructions instead of
  // 210.2 M, the 100,000-record board's unchanged at 18.49 M (callgrind, bench/run, read-ahead off).
  // Cold on two CPUs, bench/cold's lower-random board took 1.060 s instead of 1.107 and 1.120 instead
  // of 1.146 (medians of 7 and of 9 pairs; a first set of 5, run beside other work, 1.331 against
  // 1.266); its faults board is unchanged (0.604 against 0.603 s).
  std::vector<uint32_t> groups_;
  uint32_t index_mask_ = 0;  // the slot's bits that hold where a group begins; the others the hash's
  std::vector<ListedName> added_;
  size_t removed_count_ = 0;
  ConvertedCache converted_;
};

}  // namespace vozudo::platform
