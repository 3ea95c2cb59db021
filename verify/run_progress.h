// How far the walk got, for the line that tells the operator how a run ended.
#pragma once

#include <cstdint>
#include <string>

#include "verify/run_moments.h"

namespace vozudo::verify {

class RunProgress final : public RunMoments {
 public:
  void TotalKnown(int64_t count) override {
    count_ = count;
    walking_ = true;
  }
  void RecordReached(int64_t n) override { reached_ = n; }
  void Aborted() override {
    walking_ = false;
    aborted_ = true;
  }
  void Completed() override { walking_ = false; }

  bool Walking() const { return walking_; }
  bool WasAborted() const { return aborted_; }
  // " at record n of N" for the record in hand, or the next one when the walk stands between two.
  std::string AtRecord(bool between_records) const {
    int64_t n = between_records ? reached_ + 1 : reached_;
    if (n < 1) return {};
    return " at record " + std::to_string(n) + " of " + std::to_string(count_);
  }

 private:
  int64_t count_ = 0;
  int64_t reached_ = 0;
  bool walking_ = false;
  bool aborted_ = false;
};

}  // namespace vozudo::verify
