#include "verify/entry_check.h"

#include <limits>
#include <string>

#include "support/number_text.h"
#include "verify/statement_sites.h"

namespace vozudo::verify {

using support::RaiseFatal;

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

int64_t ProbeLength(RunContext& run, std::string_view path) {
  OpenRecordFile(run.fs, run.files, path, run.probe, site::kProbeOpen);
  int64_t length = run.probe.length;
  CloseRecordFile(run.files, run.probe, site::kProbeClose);
  return length;
}

void CheckEntry(RunContext& run, const FileEntry& entry, int64_t n) {
  std::string_view path = PathOf(entry);
  std::string_view dir_id = DirIdOf(entry);
  int32_t recorded = FileSizeOf(entry);
  int64_t length = ProbeLength(run, path);

  char status_text[32];
  std::string_view status = kCheckMark;
  if (length != recorded && length > 0 && recorded > 0) {
    if (length > std::numeric_limits<int32_t>::max()) {
      // The size field cannot hold it: never written back, never counted as missing.
      status = "File Too Large";
      run.moments.SizeUnrecordable(path, dir_id, recorded, length);
    } else {
      RewriteRecord(run.fs, run.files, run.database, n, WithFileSize(entry, static_cast<int32_t>(length)), entry,
                    site::kRewriteRecord);
      // Logged only once the record holds the new size, so the log never claims a lost correction.
      run.moments.SizeCorrected(path, dir_id, recorded, static_cast<int32_t>(length));
      std::string text = "File Size=";
      support::AppendNumberText(text, length);
      size_t size = text.copy(status_text, sizeof status_text);
      status = std::string_view(status_text, size);
    }
  }
  if (length == 0) {
    if (int fault = run.fs.Delete(path, run.files.Identities())) RaiseFatal(fault, site::kDeleteEmptyFile);
    run.moments.FileMissing(path, dir_id);
    status = "File Missing";
  }
  if (recorded == 0) status = "Variable File Size";
  run.moments.EntryListed(path, recorded, dir_id, status);
}

}  // namespace vozudo::verify
