// VOZUDO.LOG: a header per run, a line per corrected size and per missing file, and a trailer
// when the run ends in order. Appended to, never truncated.
#pragma once

#include <string>
#include <string_view>

#include "support/fatal_error.h"
#include "support/run_files.h"
#include "verify/run_moments.h"

namespace vozudo::verify {

class VerifyLog final : public RunMoments {
 public:
  explicit VerifyLog(support::RunFiles& files) : files_(files) {}

  void OpenLog();
  void LogSizeCorrected(std::string_view path, std::string_view dir_id, int32_t recorded, int32_t length);
  void LogSizeUnrecordable(std::string_view path, std::string_view dir_id, int32_t recorded, int64_t length);
  void LogFileMissing(std::string_view path, std::string_view dir_id);
  void CloseLog();

  // The moments the log answers.
  MomentSet Takes() const override {
    return MomentsOf(
        {Moment::RunStart, Moment::SizeCorrected, Moment::SizeUnrecordable, Moment::FileMissing, Moment::RunEnd});
  }
  void RunStart(std::string_view) override { OpenLog(); }
  void SizeCorrected(std::string_view path, std::string_view dir_id, int32_t recorded, int32_t length) override {
    LogSizeCorrected(path, dir_id, recorded, length);
  }
  void SizeUnrecordable(std::string_view path, std::string_view dir_id, int32_t recorded, int64_t length) override {
    LogSizeUnrecordable(path, dir_id, recorded, length);
  }
  void FileMissing(std::string_view path, std::string_view dir_id) override { LogFileMissing(path, dir_id); }
  void RunEnd() override { CloseLog(); }

 private:
  int64_t WritingPosition();
  void SizeLine(std::string_view path, std::string_view dir_id, int32_t recorded, std::string_view label,
                int64_t value);
  void WriteLine(support::ErrorLocation where);
  // Room for an entry's line of up to `most` bytes, laid in place; PutLaid writes out what was laid
  // up to `end`.
  char* LineRoom(size_t most);
  void PutLaid(const char* end, support::ErrorLocation where);

  support::RunFiles& files_;
  std::string line_;  // the header's and the trailer's
  std::string room_;  // an entry's line, its room kept from line to line
};

}  // namespace vozudo::verify
