#include "verify/entry_check.h"

#include <limits>

#include "support/error_catalogue.h"
#include "support/error_locations.h"

namespace vozudo::verify {

using support::RunFile;
namespace site = support::site;

int64_t ProbeLength(support::RunFiles& files, std::string_view path) {
  if (!files.OpenToProbe(RunFile::Probe, path, site::kProbeOpen)) return 0;
  int64_t length = files.Length(RunFile::Probe);
  if (files.IsOpen(RunFile::Probe)) CloseRecordFile(files, RunFile::Probe, site::kProbeClose);
  return length;
}

namespace {

// What a listed file's length makes due for its record.
enum class Due : uint8_t { Nothing, TooLarge, Rewrite, Removal };

Due DueFor(int32_t recorded, int64_t length) {
  if (length == 0) return Due::Removal;
  if (length == recorded || recorded <= 0) return Due::Nothing;
  return length > std::numeric_limits<int32_t>::max() ? Due::TooLarge : Due::Rewrite;
}

// The moments of what was done for the record, and its list line; `path` is the record's (PathOf),
// found once for the record's probe and its report: 3.8 M instead of 7.1 M on bench/run's faults
// board (callgrind, read-ahead off; 33 instructions a record).
void Report(RunContext& run, const FileEntry& entry, std::string_view path, Due done, int64_t length) {
  std::string_view dir_id = DirIdOf(entry);
  int32_t recorded = FileSizeOf(entry);
  EntryStatus status;
  switch (done) {
    case Due::Nothing: break;
    case Due::TooLarge:
      // The size field cannot hold it: never written back, never counted as missing.
      status.kind = EntryStatus::Kind::TooLarge;
      run.moments.SizeUnrecordable(path, dir_id, recorded, length);
      break;
    case Due::Rewrite:
      // Raised only once the record holds the new size, so the log never claims a lost correction.
      run.moments.SizeCorrected(path, dir_id, recorded, static_cast<int32_t>(length));
      status = EntryStatus{EntryStatus::Kind::SizeCorrected, length};
      break;
    case Due::Removal:
      run.moments.FileMissing(path, dir_id);
      status.kind = EntryStatus::Kind::Missing;
      break;
  }
  if (recorded == 0) status = EntryStatus{EntryStatus::Kind::Variable, 0};
  run.moments.EntryListed(path, recorded, dir_id, status);
}

// What a look under the record's hold found of the record. The record as the database now holds
// it goes to the caller's room, not into the look: a std::optional of a record is zeroed whole
// wherever one is made (GCC), 42 stores of eight bytes for every record checked: the check's own
// work 49 instructions a record instead of 89 (callgrind, bench/run's faults board, read-ahead
// off: 4.9 M instead of 8.9 M).
struct Look {
  bool changed = false;   // another program changed it since it was read
  bool relisted = false;  // it now lists another file: the caller's room holds it as it stands
};

// Makes the correction or removal that the probe found due, or logs the size too large to
// record, under the record's hold and the listed file's lease, on the length measured under
// both; nothing is done when the record now lists another file. `path` is the record's, as the
// probe found it.
Look CorrectUnderHold(RunContext& run, const FileEntry& entry, std::string_view path, int64_t n, Due due,
                      bool last_look, FileEntry& now) {
  // A size too large to record is checked as a rewrite would be, though nothing is written: the
  // log names no entry that another program has changed meanwhile.
  const support::ErrorLocation where = due == Due::Removal ? site::kDeleteEmptyFile : site::kRewriteRecord;
  // A record that came short was cut by another program's shortening of the database: nothing is
  // done on the strength of it, as nothing is for a record the hold finds past the end.
  if (!entry.whole) run.files.Refuse(RunFile::Database, support::error::kPathFileAccessError, where);
  RecordHold hold(run.files, n, due == Due::Rewrite ? platform::LockKind::Writing : platform::LockKind::Reading,
                  where);
  if (!ListsTheSameFile(hold.Now(), entry)) {
    if (last_look) run.files.Refuse(RunFile::Database, support::error::kPermissionDenied, where);
    now = hold.Now();
    return Look{true, true};
  }
  // Another program's new size stays, and nothing is decided on the strength of it.
  if (FileSizeOf(hold.Now()) != FileSizeOf(entry)) {
    Report(run, hold.Now(), PathOf(hold.Now()), Due::Nothing, 0);
    return Look{true, false};
  }
  bool writer = false;
  bool exists = run.files.OpenLeased(RunFile::Probe, path, site::kProbeOpen, writer);
  int64_t length = exists ? run.files.Length(RunFile::Probe) : 0;
  Due now_due = DueFor(FileSizeOf(entry), length);
  bool changes = exists && (now_due == Due::Rewrite || now_due == Due::Removal);
  // A file another program is writing (an upload under way) has only its length so far, and one
  // that an opener waits to write has broken the lease: nothing is changed on the strength of it.
  if (changes && (writer || (now_due == Due::Removal && run.files.LeaseBroken(RunFile::Probe)))) {
    run.files.Refuse(RunFile::Probe, support::error::kPermissionDenied, site::kProbeOpen);
  }
  if (now_due == Due::Rewrite) hold.WriteSize(static_cast<int32_t>(length));
  if (now_due == Due::Removal && exists) run.files.Delete(path, site::kDeleteEmptyFile);
  if (exists) CloseRecordFile(run.files, RunFile::Probe, site::kProbeClose);  // the lease goes with it
  Report(run, entry, path, now_due, length);
  return Look{};
}

// One look at the selected record; `last_look` when the record was checked once already.
Look CheckOnce(RunContext& run, const FileEntry& entry, int64_t n, bool last_look, FileEntry& now) {
  std::string_view path = PathOf(entry);
  int64_t length = ProbeLength(run.files, path);
  Due due = DueFor(FileSizeOf(entry), length);
  if (due != Due::Nothing) return CorrectUnderHold(run, entry, path, n, due, last_look, now);
  Report(run, entry, path, due, length);
  return Look{};
}

}  // namespace

bool CheckEntry(RunContext& run, AreaSelection& areas, const FileEntry& entry, int64_t n) {
  FileEntry relisted{FileEntry::ToBeRead{}};  // filled only when the look says so
  Look look = CheckOnce(run, entry, n, false, relisted);
  if (look.relisted && areas.Selected(relisted)) {
    FileEntry again{FileEntry::ToBeRead{}};  // what a last look finds is not looked at
    CheckOnce(run, relisted, n, true, again);
  }
  return look.changed;
}

}  // namespace vozudo::verify
