// The screen's receivers of the run's moments. The screen answers RunStart twice, around the
// log's header: first with its frame, then with the scanning header; the moment list puts the
// log between the two.
#pragma once

#include "screen/screen_layout.h"
#include "verify/run_moments.h"

namespace vozudo::verify {

// The screen cleared and framed, before the log is opened.
class ScreenFrame final : public RunMoments {
 public:
  explicit ScreenFrame(screen::ScreenLayout& screen) : screen_(screen) {}
  void RunStart(std::string_view) override { screen_.RunStartFrame(); }

 private:
  screen::ScreenLayout& screen_;
};

// Row 25 tells that the run changes nothing on disk; in the list of a dry run only.
class DryRunNotice final : public RunMoments {
 public:
  explicit DryRunNotice(screen::ScreenLayout& screen) : screen_(screen) {}
  void RunStart(std::string_view) override { screen_.DryRunNotice(); }

 private:
  screen::ScreenLayout& screen_;
};

// Everything else the screen shows.
class ScreenMoments final : public RunMoments {
 public:
  explicit ScreenMoments(screen::ScreenLayout& screen) : screen_(screen) {}

  void Usage() override { screen_.Usage(); }
  void RunStart(std::string_view id_list) override { screen_.RunStartHeader(id_list); }
  void TotalKnown(int64_t count) override { screen_.TotalKnown(count); }
  void RecordReached(int64_t n) override { screen_.RecordReached(n); }
  void EntryListed(std::string_view path, int32_t recorded, std::string_view dir_id,
                   const EntryStatus& status) override {
    screen_.EntryListed(path, recorded, dir_id, status);
  }
  void Aborted() override { screen_.Aborted(); }
  void Completed() override { screen_.Completed(); }

 private:
  screen::ScreenLayout& screen_;
};

}  // namespace vozudo::verify
