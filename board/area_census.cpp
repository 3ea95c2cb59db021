#include "board/area_census.h"

#include "dosfs/drives.h"
#include "os/operator_line.h"
#include "os/process.h"
#include "os/std_output.h"
#include "support/error_locations.h"
#include "support/fatal_error.h"
#include "board/configuration.h"
#include "board/file_database.h"
#include "board/record_pieces.h"

namespace vozudo::verify {

namespace {

using support::RunFile;

// Where the host holds the file, or would hold it when a directory on the way is missing (the
// name as written, under its drive's directory).
std::string HostPathOf(const support::FailedFile& failed, const platform::DriveTable& drives, const std::string& cwd) {
  if (!failed.host_path.empty()) return platform::AbsolutePath(failed.host_path, cwd);
  const std::string& name = failed.dos_name;
  if (name.size() < 3 || name[1] != ':' || !drives.Exists(name[0])) return "";
  std::string path = drives.HostRoot(name[0]);
  for (size_t i = 2; i < name.size(); ++i) path.push_back(name[i] == '\\' ? '/' : name[i]);
  return path;
}

}  // namespace

void AreaCensus::Count(const uint8_t* record) {
  const std::string_view dir_id = DirIdOf(record);
  uint32_t key = 0;
  for (size_t i = 0; i < dir_id.size(); ++i) key |= uint32_t{static_cast<uint8_t>(dir_id[i])} << (8 * i);
  auto [at, added] = index_.try_emplace(key, areas_.size());
  if (added) areas_.push_back(AreaTally{std::string(dir_id), 0, 0});
  AreaTally& area = areas_[at->second];
  ++area.records;
  area.recorded_bytes += FileSizeOf(record);
}

AreaTally AreaCensus::Totals() const {
  AreaTally totals;
  for (const AreaTally& area : areas_) {
    totals.records += area.records;
    totals.recorded_bytes += area.recorded_bytes;
  }
  return totals;
}

AreaCensus TakeAreaCensus(support::RunFiles& files) {
  std::string path = ReadConfiguration(files);
  files.OpenForReading(RunFile::Database, path, support::site::kOpenDatabase);
  const int64_t records = RecordCount(files);
  AreaCensus census;
  // The walk's pieces and its views of a record's fields, so that both read records one way:
  // 23.7 ms for 1,000,000 records in the page cache against 20.8 ms with a reader of its own in
  // pieces of 1,024 records (medians of 15 pairs; 5,159 reads instead of 981), well inside the
  // half second that bench/run asks of the census.
  RecordPiece piece(records);
  for (int64_t first = 1; first <= records;) {
    size_t wanted = piece.Length(first, records);
    size_t got = files.ReadAt(RunFile::Database, RecordPiece::Offset(first), piece.Bytes(), wanted,
                              support::site::kReadRecord);
    const int64_t whole = piece.Took(first, got);
    for (int64_t n = first; n < first + whole; ++n) census.Count(piece.Record(n));
    first += whole;
    if (got < wanted) break;  // the file was shortened since it was opened: count what is there
  }
  files.Close(RunFile::Database, support::site::kCloseDatabase);
  return census;
}

// The operator's lines' escaping, and the blank and '"' as well: a field is one word, and "" is
// the empty DirID alone.
std::string DirIdText(std::string_view dir_id) {
  if (dir_id.empty()) return "\"\"";
  std::string text;
  platform::AppendEscaped(text, dir_id, " \"");
  return text;
}

std::string CensusText(const AreaCensus& census) {
  std::string text;
  auto line = [&text](const std::string& name, const AreaTally& tally) {
    text += name + " " + std::to_string(tally.records) + " " + std::to_string(tally.recorded_bytes) + "\n";
  };
  for (const AreaTally& area : census.Areas()) line(DirIdText(area.dir_id), area);
  line("total", census.Totals());
  return text;
}

int RunAreaCensus(platform::DosFileSystem& fs, const std::string& cwd) {
  support::RunFiles files(fs);
  try {
    AreaCensus census = TakeAreaCensus(files);
    return platform::WriteWhole(CensusText(census));
  } catch (const support::FatalError& error) {
    std::string line(support::ErrorMessage(error.code));
    const support::FailedFile& failed = error.file;
    if (!failed.dos_name.empty()) {
      line += ": " + failed.dos_name;
      std::string host_path = HostPathOf(failed, fs.Drives(), cwd);
      if (!host_path.empty()) line += " (" + host_path + ")";
    }
    while (files.AnyOpen()) files.CloseNext(support::ErrorLocation{});
    platform::TellOperator(line);
    return 1;
  }
}

}  // namespace vozudo::verify
