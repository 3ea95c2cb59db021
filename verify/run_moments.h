// The moments of a run: the only coupling from the verification run to its outputs. Receivers
// return nothing and never change the course of the run.
#pragma once

#include <cstdint>
#include <string_view>

namespace vozudo::verify {

class RunMoments {
 public:
  virtual ~RunMoments() = default;
  virtual void Usage() = 0;
  virtual void RunStart(std::string_view id_list) = 0;
  virtual void TotalKnown(int64_t count) = 0;
  virtual void RecordReached(int64_t n) = 0;
  virtual void SizeCorrected(std::string_view path, std::string_view dir_id, int32_t recorded, int32_t length) = 0;
  // A file that has grown past what the size field can hold: nothing is rewritten.
  virtual void SizeUnrecordable(std::string_view path, std::string_view dir_id, int32_t recorded, int64_t length) = 0;
  virtual void FileMissing(std::string_view path, std::string_view dir_id) = 0;
  virtual void EntryListed(std::string_view path, int32_t recorded, std::string_view dir_id,
                           std::string_view status) = 0;
  virtual void Aborted() = 0;
  virtual void Completed() = 0;
  virtual void RunEnd() = 0;
};

}  // namespace vozudo::verify
