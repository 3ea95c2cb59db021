#include "board/area_selection.h"

namespace vozudo::verify {

bool IsSelected(const FileEntry& entry, std::string_view id_list) { return IsSelected(entry.bytes.data(), id_list); }

// At most five bytes are compared at each "/" of the list, so a plain loop beats a library search.
bool IsSelected(const uint8_t* record, std::string_view id_list) {
  std::string_view dir_id = DirIdOf(record);
  if (id_list.size() <= dir_id.size()) return false;
  for (size_t at = 0; at + dir_id.size() < id_list.size(); ++at) {
    if (id_list[at] != '/') continue;
    size_t same = 0;
    while (same < dir_id.size() && id_list[at + 1 + same] == dir_id[same]) ++same;
    if (same == dir_id.size()) return true;
  }
  return false;
}

bool AreaSelection::Learn(const uint8_t* record, uint32_t field) {
  static_assert(SlotOf(0) == 0 && SlotOf(1) != 0, "the slots' first fields belong elsewhere");
  Slot& slot = slots_[SlotOf(field)];
  slot = Slot{field, IsSelected(record, id_list_)};
  return slot.selected;
}

}  // namespace vozudo::verify
