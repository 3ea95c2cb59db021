#include "verify/entry_check.h"

#include <limits>
#include <string>

#include "support/number_text.h"
#include "verify/statement_sites.h"

namespace vozudo::verify {

using support::RaiseFatal;

bool IsSelected(const FileEntry& entry, std::string_view id_list) {
  std::string_view dir_id = DirIdOf(entry);
  char key[5] = {'/'};
  for (size_t i = 0; i < dir_id.size(); ++i) key[i + 1] = dir_id[i];
  return id_list.find(std::string_view(key, dir_id.size() + 1)) != std::string_view::npos;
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
