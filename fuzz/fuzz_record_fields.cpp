// Fuzzes the field access on a FileEntry and the selection of a record by its DirID. Input: a
// size (4 bytes), an IdList length (1 byte), the IdList, then the record's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "verify/entry_check.h"
#include "board/file_database.h"

namespace {

using vozudo::verify::FileEntry;
using vozudo::verify::kRecordLength;

// A text field: the bytes from `offset` up to its first NUL, at most `width` of them.
void CheckTextField(std::string_view field, const FileEntry& entry, size_t offset, size_t width) {
  const char* start = reinterpret_cast<const char*>(entry.bytes.data()) + offset;
  FUZZ_REQUIRE(field.size() <= width);
  if (!field.empty()) FUZZ_REQUIRE(field.data() == start);  // a view into the record, not a copy
  FUZZ_REQUIRE(field.find('\0') == std::string_view::npos);
  FUZZ_REQUIRE(field.size() == width || start[field.size()] == '\0');
}

int32_t LittleEndianAt(const FileEntry& entry, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | entry.bytes[offset + i];
  return static_cast<int32_t>(value);
}

// "/" and the DirID somewhere in the list, compared byte by byte at every position.
bool NaivelySelected(std::string_view dir_id, std::string_view id_list) {
  std::string wanted = "/" + std::string(dir_id);
  for (size_t start = 0; start + wanted.size() <= id_list.size(); ++start) {
    size_t same = 0;
    while (same < wanted.size() && id_list[start + same] == wanted[same]) ++same;
    if (same == wanted.size()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  vozudo::fuzz::FuzzInput input(bytes, size);
  uint32_t raw_size = 0;
  for (int i = 0; i < 4; ++i) raw_size = raw_size << 8 | input.Byte();
  const auto new_size = static_cast<int32_t>(raw_size);
  std::string id_list(input.Text(input.Byte()));
  FileEntry entry;
  for (uint8_t& byte : entry.bytes) byte = input.Byte();

  std::string_view dir_id = vozudo::verify::DirIdOf(entry);
  std::string_view path = vozudo::verify::PathOf(entry);
  CheckTextField(dir_id, entry, 106, 4);
  CheckTextField(path, entry, 45, 41);
  FUZZ_REQUIRE(vozudo::verify::FileSizeOf(entry) == LittleEndianAt(entry, 13));

  FileEntry changed = vozudo::verify::WithFileSize(entry, new_size);
  FUZZ_REQUIRE(vozudo::verify::FileSizeOf(changed) == new_size);
  for (size_t i = 0; i < kRecordLength; ++i) {
    if (i < 13 || i > 16) FUZZ_REQUIRE(changed.bytes[i] == entry.bytes[i]);
  }
  FUZZ_REQUIRE(vozudo::verify::DirIdOf(changed) == dir_id);
  FUZZ_REQUIRE(vozudo::verify::PathOf(changed) == path);

  FUZZ_REQUIRE(vozudo::verify::IsSelected(entry, id_list) == NaivelySelected(dir_id, id_list));
  // A list that holds "/" and the DirID, wherever, selects the record.
  std::string holding = id_list;
  holding.insert(raw_size % (holding.size() + 1), "/" + std::string(dir_id));
  FUZZ_REQUIRE(vozudo::verify::IsSelected(entry, holding));
  return 0;
}
