// Which records the run's areas select: the record's DirID, written after a "/", in the IdList.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "board/file_database.h"

namespace vozudo::verify {

// "/" followed by the record's DirID occurs somewhere in the IdList, byte for byte.
bool IsSelected(const FileEntry& entry, std::string_view id_list);
bool IsSelected(const uint8_t* record, std::string_view id_list);  // of a record's kRecordLength bytes

// IsSelected for the records of a walk, each DirID's answer kept for the records after it: a
// database holds few areas, met again and again. Answers are kept by the four bytes of the DirID
// field in a small table of slots, one DirID a slot, a later one taking the slot over.
class AreaSelection {
 public:
  explicit AreaSelection(std::string_view id_list) : id_list_(id_list) {
    // Each slot starts with a field that belongs in another slot (0, slot 0's; there 1), so that
    // nothing is found in a slot before its first DirID is learnt, without a mark of its own to
    // test: 3 instructions a record less (callgrind, bench/run's 100,000-record board).
    slots_[0].field = 1;
  }
  // About 5 instructions a record instead of IsSelected's 28 on bench/run's upper-case board with
  // ten areas (the run 448.9 M instead of 471.8 M) and 54 on its faults board with one (308.6 M
  // instead of 313.5 M; callgrind, read-ahead off).
  bool Selected(const FileEntry& entry) { return Selected(entry.bytes.data()); }
  // The same of a record's kRecordLength bytes.
  bool Selected(const uint8_t* record) {
    static_assert(kDirIdWidth == sizeof(uint32_t));
    uint32_t field;
    std::memcpy(&field, record + kDirIdOffset, sizeof field);
    const Slot& slot = slots_[SlotOf(field)];
    return slot.field == field ? slot.selected : Learn(record, field);
  }

 private:
  struct Slot {
    uint32_t field = 0;  // the DirID field's bytes, also those after its end
    bool selected = false;
  };

  static constexpr size_t SlotOf(uint32_t field) { return (field * 0x9E3779B1u) >> 26; }

  // Finds the answer for a DirID not in its slot, and keeps it there.
  bool Learn(const uint8_t* record, uint32_t field);

  std::string_view id_list_;
  std::array<Slot, 64> slots_{};
};

}  // namespace vozudo::verify
