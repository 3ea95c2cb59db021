// The census of a board's areas (vozudo --areas): for every DirID in the file database, in the
// order of its first record, how many records it has and the sum of their recorded sizes. It
// only reads: a missing database is an error here, never created.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dosfs/dos_files.h"
#include "support/run_files.h"

namespace vozudo::verify {

struct AreaTally {
  std::string dir_id;
  int64_t records = 0;
  int64_t recorded_bytes = 0;
};

class AreaCensus {
 public:
  // Counts one 338-byte record.
  void Count(const uint8_t* record);
  const std::vector<AreaTally>& Areas() const { return areas_; }
  AreaTally Totals() const;

 private:
  std::vector<AreaTally> areas_;
  // A DirID's four bytes as one number, zero from its end on: one key for each DirID.
  std::unordered_map<uint32_t, size_t> index_;
};

// Reads VOZUDO.CFG and the database it names, a piece at a time as the walk does, opened for
// reading only.
AreaCensus TakeAreaCensus(support::RunFiles& files);

// The DirID as the census writes it: printable ASCII but for blank and '"' as it is, '\' as "\\",
// every other byte as \xHH, and the empty DirID as "", so that a field never holds white space and
// two DirIDs never look alike.
std::string DirIdText(std::string_view dir_id);
// One line for each area ("DirID records bytes"), then "total records bytes".
std::string CensusText(const AreaCensus& census);

// The whole of --areas: the census to standard output, or one line for the operator on standard
// error when VOZUDO.CFG or the database cannot be read. Gives the exit status.
int RunAreaCensus(platform::DosFileSystem& fs, const std::string& cwd);

}  // namespace vozudo::verify
