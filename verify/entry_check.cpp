#include "verify/entry_check.h"

#include <limits>

#include "support/error_locations.h"

namespace vozudo::verify {

using support::RunFile;
namespace site = support::site;

// At most five bytes are compared at each "/" of the list, so a plain loop beats a library search.
bool IsSelected(const FileEntry& entry, std::string_view id_list) {
  std::string_view dir_id = DirIdOf(entry);
  if (id_list.size() <= dir_id.size()) return false;
  for (size_t at = 0; at + dir_id.size() < id_list.size(); ++at) {
    if (id_list[at] != '/') continue;
    size_t same = 0;
    while (same < dir_id.size() && id_list[at + 1 + same] == dir_id[same]) ++same;
    if (same == dir_id.size()) return true;
  }
  return false;
}

bool AreaSelection::Learn(const FileEntry& entry, uint32_t field) {
  Slot& slot = slots_[(field * 0x9E3779B1u) >> 26];
  slot = Slot{field, true, IsSelected(entry, id_list_)};
  return slot.selected;
}

int64_t ProbeLength(support::RunFiles& files, std::string_view path) {
  OpenRecordFile(files, RunFile::Probe, path, site::kProbeOpen);
  int64_t length = files.Length(RunFile::Probe);
  CloseRecordFile(files, RunFile::Probe, site::kProbeClose);
  return length;
}

void CheckEntry(RunContext& run, const FileEntry& entry, int64_t n) {
  std::string_view path = PathOf(entry);
  std::string_view dir_id = DirIdOf(entry);
  int32_t recorded = FileSizeOf(entry);
  int64_t length = ProbeLength(run.files, path);

  EntryStatus status;
  if (length != recorded && length > 0 && recorded > 0) {
    if (length > std::numeric_limits<int32_t>::max()) {
      // The size field cannot hold it: never written back, never counted as missing.
      status.kind = EntryStatus::Kind::TooLarge;
      run.moments.SizeUnrecordable(path, dir_id, recorded, length);
    } else {
      // A file another program is writing (an upload under way) has only its length so far: no
      // change is made on the strength of it. Asked after the probe has closed its own handle.
      run.files.RefuseIfHeldForWriting(path, site::kProbeOpen);
      RewriteRecord(run.files, n, WithFileSize(entry, static_cast<int32_t>(length)), entry, site::kRewriteRecord);
      // Logged only once the record holds the new size, so the log never claims a lost correction.
      run.moments.SizeCorrected(path, dir_id, recorded, static_cast<int32_t>(length));
      status = EntryStatus{EntryStatus::Kind::SizeCorrected, length};
    }
  }
  if (length == 0) {
    run.files.RefuseIfHeldForWriting(path, site::kProbeOpen);
    run.files.Delete(path, site::kDeleteEmptyFile);
    run.moments.FileMissing(path, dir_id);
    status.kind = EntryStatus::Kind::Missing;
  }
  if (recorded == 0) status = EntryStatus{EntryStatus::Kind::Variable, 0};
  run.moments.EntryListed(path, recorded, dir_id, status);
}

}  // namespace vozudo::verify
