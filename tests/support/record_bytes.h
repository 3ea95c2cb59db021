// For tests: the bytes of one database record, built from the fields a test names over filler
// that stands for everything the program must carry unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vozudo::test_support {

constexpr size_t kRecordBytes = 338;

struct RecordFields {
  std::optional<std::string_view> name;  // FileName; when absent its bytes stay filler
  std::string_view path;                 // FilePath
  std::string_view dir_id;               // DirId
  uint32_t size = 0;                     // FileSize, little-endian on disk
};

// Filler that differs from byte to byte, so that a byte moved or lost shows.
inline char PatternFiller(size_t at) { return static_cast<char>(0xA0 + at % 50); }
inline char FlatFiller(size_t) { return '\x5A'; }

// The text fields are padded with NUL bytes to their widths and cut to them.
inline std::string RecordBytes(const RecordFields& fields, char (*filler)(size_t)) {
  std::string record(kRecordBytes, '\0');
  for (size_t i = 0; i < record.size(); ++i) record[i] = filler(i);
  auto put_text = [&record](size_t offset, size_t width, std::string_view text) {
    std::string padded(text.substr(0, width));
    padded.resize(width, '\0');
    record.replace(offset, width, padded);
  };
  if (fields.name) put_text(0, 13, *fields.name);
  for (int i = 0; i < 4; ++i) record[13 + i] = static_cast<char>(fields.size >> (8 * i));
  put_text(45, 41, fields.path);
  put_text(106, 4, fields.dir_id);
  return record;
}

}  // namespace vozudo::test_support
