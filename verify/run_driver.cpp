#include "verify/run_driver.h"

#include <string>

#include "board/configuration.h"
#include "verify/entry_check.h"
#include "board/file_database.h"
#include "board/id_list.h"
#include "verify/key_poll.h"
#include "readahead/read_ahead.h"
#include "board/record_pieces.h"
#include "support/error_locations.h"

namespace vozudo::verify {

using support::RunFile;
namespace site = support::site;

namespace {

// Steps the walk over the records; gives false when a key stopped it.
bool WalkRecords(RunContext& run, std::string_view id_list, int64_t count, ReadAhead& read_ahead) {
  AreaSelection areas(id_list);
  RecordPieces records(run.files, count);
  RunMoments& reached = run.moments.RecordReachedTaker();
  platform::Keyboard& keyboard = run.keyboard;
  // What comes at record n before it is read; false when a key or a stop signal stops the walk there.
  auto reach = [&](int64_t n) {
    if (WalkStop stop = PollKey(keyboard); stop.stops) {
      run.position.stop_signal = stop.signal;
      return false;
    }
    run.position.reached = n;
    read_ahead.Reached(n);
    reached.RecordReached(n);
    return true;
  };
  int64_t n = 1;
  while (n <= count) {
    if (!reach(n)) return false;
    const RecordStretch stretch = records.From(n, site::kReadRecord);
    const int64_t end = n + stretch.records;
    for (const uint8_t* record = stretch.bytes;; record += kRecordLength) {
      const bool changed =
          areas.Selected(record) && CheckEntry(run, areas, RecordView{record, stretch.whole}.Entry(), n);
      ++n;
      // Another program changed the database under the walk: what the piece holds after this
      // record is read again, as the file now stands.
      if (changed) {
        records.ReadAfresh();
        break;
      }
      if (n == end) break;
      if (!reach(n)) return false;
    }
  }
  return true;
}

}  // namespace

void NoteDatabaseReplaced(RunContext& run) {
  run.position.database_replaced =
      run.files.Written(RunFile::Database) && !run.files.StillNamed(RunFile::Database);
}

void RunVerification(RunContext& run, std::string_view command_tail) {
  std::string database_path = ReadConfiguration(run.files);
  std::string id_list = BuildIdList(command_tail);
  if (id_list.empty()) {
    run.moments.Usage();
    return;
  }
  // Before anything of the board is open: its process shares no open file with the walk.
  ReadAhead read_ahead(run.read_ahead, id_list);
  // Another run of this program on the database is met before this one writes a log header.
  DatabaseOpening opening = OpenDatabaseEarly(run.files, database_path, site::kOpenDatabase);
  run.moments.RunStart(id_list);
  OpenDatabase(run.files, opening, database_path, site::kOpenDatabase);
  int64_t count = RecordCount(run.files);
  run.position.count = count;
  run.position.walking = true;
  run.moments.TotalKnown(count);
  // Stopped by its destructor when a failure or the end of input leaves the walk.
  read_ahead.Begin(run.files.HostDescriptor(RunFile::Database), count);
  bool completed = WalkRecords(run, id_list, count, read_ahead);
  read_ahead.Stop();
  NoteDatabaseReplaced(run);
  run.position.walking = false;
  run.position.aborted = !completed;
  if (completed) {
    run.moments.Completed();
  } else {
    run.moments.Aborted();
  }
  CloseRecordFile(run.files, RunFile::Database, site::kCloseDatabase);
  run.moments.RunEnd();
}

}  // namespace vozudo::verify
