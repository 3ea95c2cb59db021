// What a run found, counted from its moments, for the line that tells an operator who is not
// watching the screen: how many records were checked in which areas, and the log's lines by kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "verify/run_moments.h"

namespace vozudo::verify {

class RunTally final : public RunMoments {
 public:
  MomentSet Takes() const override {
    return MomentsOf({Moment::RunStart, Moment::SizeCorrected, Moment::SizeUnrecordable, Moment::FileMissing,
                      Moment::EntryListed, Moment::Completed});
  }
  void RunStart(std::string_view id_list) override { id_list_.assign(id_list); }
  void SizeCorrected(std::string_view, std::string_view, int32_t, int32_t) override { ++corrected_; }
  void SizeUnrecordable(std::string_view, std::string_view, int32_t, int64_t) override { ++too_large_; }
  void FileMissing(std::string_view, std::string_view) override { ++missing_; }
  void EntryListed(std::string_view, int32_t, std::string_view, const EntryStatus&) override { ++checked_; }
  void Completed() override { completed_ = true; }

  // After a completed walk that gave the log a line: "12 records checked in MISC/UPLS: 2 sizes
  // corrected, 1 file missing", and in a dry run what a real run would have logged, said to be a
  // dry run's. Empty after any other walk: news only when there is news.
  std::string News(bool dry_run) const;

 private:
  std::string id_list_;
  int64_t checked_ = 0;
  int64_t corrected_ = 0;
  int64_t too_large_ = 0;
  int64_t missing_ = 0;
  bool completed_ = false;
};

}  // namespace vozudo::verify
