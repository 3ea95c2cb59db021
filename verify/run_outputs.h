// The receivers of the run's moments: the screen and the log, each called in its fixed order.
#pragma once

#include "screen/screen_layout.h"
#include "verify/run_moments.h"
#include "verify/verify_log.h"

namespace vozudo::verify {

class RunOutputs final : public RunMoments {
 public:
  RunOutputs(screen::ScreenLayout& screen, VerifyLog& log, bool dry_run = false)
      : screen_(screen), log_(log), dry_run_(dry_run) {}

  void Usage() override { screen_.Usage(); }
  void RunStart(std::string_view id_list) override {
    screen_.RunStartFrame();
    if (dry_run_) screen_.DryRunNotice();
    log_.OpenLog();
    screen_.RunStartHeader(id_list);
  }
  void TotalKnown(int64_t count) override { screen_.TotalKnown(count); }
  void RecordReached(int64_t n) override { screen_.RecordReached(n); }
  void SizeCorrected(std::string_view path, std::string_view dir_id, int32_t recorded, int32_t length) override {
    log_.LogSizeCorrected(path, dir_id, recorded, length);
  }
  void SizeUnrecordable(std::string_view path, std::string_view dir_id, int32_t recorded, int64_t length) override {
    log_.LogSizeUnrecordable(path, dir_id, recorded, length);
  }
  void FileMissing(std::string_view path, std::string_view dir_id) override { log_.LogFileMissing(path, dir_id); }
  void EntryListed(std::string_view path, int32_t recorded, std::string_view dir_id,
                   std::string_view status) override {
    screen_.EntryListed(path, recorded, dir_id, status);
  }
  void Aborted() override { screen_.Aborted(); }
  void Completed() override { screen_.Completed(); }
  void RunEnd() override { log_.CloseLog(); }

 private:
  screen::ScreenLayout& screen_;
  VerifyLog& log_;
  bool dry_run_;
};

}  // namespace vozudo::verify
