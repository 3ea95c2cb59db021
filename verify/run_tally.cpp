/*
 * Words the summary of a run from the counts its moments left behind. News first decides whether
 * there is anything to tell, then joins the findings that are not zero and puts the records
 * checked and the areas in front.
 */
#include "verify/run_tally.h"

namespace vozudo::verify {

namespace {

std::string Counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The comma depends on the text so far, so whichever finding comes first gets none.
void AddFinding(std::string& line, const std::string& finding) {
  if (!line.empty()) line += ", ";
  line += finding;
}

}  // namespace

std::string RunTally::News(bool dry_run) const {
  // A stopped walk has no news even if it found something; main then words its end otherwise.
  if (!completed_ || corrected_ + too_large_ + missing_ == 0) return {};
  std::string found;
  if (corrected_ > 0) AddFinding(found, Counted(corrected_, "size", "sizes") + (dry_run ? " to correct" : " corrected"));
  if (too_large_ > 0) AddFinding(found, Counted(too_large_, "file", "files") + " too large to record");
  if (missing_ > 0) AddFinding(found, Counted(missing_, "file", "files") + " missing");
  // The areas as they were asked for: the IdList without the "/" the run puts in front.
  std::string_view areas = id_list_.size() > 1 ? std::string_view(id_list_).substr(1) : std::string_view(id_list_);
  std::string line = dry_run ? "dry run: " : "";
  line += Counted(checked_, "record", "records") + " checked in ";
  line.append(areas);
  line += ": " + found;
  if (dry_run) line += "; nothing on disk was changed";
  return line;
}

}  // namespace vozudo::verify
