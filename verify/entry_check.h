// The check of one record: is it in a requested file area, is its file still there with its size.
#pragma once

#include <cstdint>
#include <string_view>

#include "verify/file_database.h"
#include "verify/run_context.h"

namespace vozudo::verify {

// "/" followed by the record's DirID occurs somewhere in the IdList, byte for byte.
bool IsSelected(const FileEntry& entry, std::string_view id_list);

// The length of the file at `path`; an empty file is created there when none exists.
int64_t ProbeLength(support::RunFiles& files, std::string_view path);

// Measures the listed file of the selected record n, corrects its size or deletes the empty file,
// and raises the entry's moments.
void CheckEntry(RunContext& run, const FileEntry& entry, int64_t n);

}  // namespace vozudo::verify
