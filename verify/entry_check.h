// The check of one record: is it in a requested file area, is its file still there with its size.
#pragma once

#include <cstdint>
#include <string_view>

#include "board/area_selection.h"
#include "board/file_database.h"
#include "verify/run_context.h"

namespace vozudo::verify {

// The length of the file at `path`, 0 when none exists (nothing is created for it).
int64_t ProbeLength(support::RunFiles& files, std::string_view path);

// Measures the listed file of the selected record n, corrects its size or deletes the empty file,
// and raises the entry's moments. A correction or removal is made, and a missing file or a size
// too large to record is logged, only under the record's hold, on the record as the database
// holds it then: a record that another program changed to list another file is checked again as
// it now stands (when `areas` still selects it), once; changed again by then, the run ends with
// "Permission denied". Gives whether the hold found the record changed since it was read, a sign
// that the records read with it may be out of date too.
bool CheckEntry(RunContext& run, AreaSelection& areas, const FileEntry& entry, int64_t n);

}  // namespace vozudo::verify
