// The screen's receivers of the run's moments. The screen answers RunStart twice, around the
// log's header: first with its frame, then with the scanning header; the moment list puts the
// log between the two.
#pragma once

#include "screen/screen_layout.h"
#include "verify/run_moments.h"

namespace vozudo::verify {

// One drawing of the screen's at RunStart: the frame before the log is opened, and in a dry run
// the notice on row 25 after it.
class ScreenAtRunStart final : public RunMoments {
 public:
  using Drawing = void (screen::ScreenLayout::*)();
  ScreenAtRunStart(screen::ScreenLayout& screen, Drawing drawing) : screen_(screen), drawing_(drawing) {}
  MomentSet Takes() const override { return MomentsOf({Moment::RunStart}); }
  void RunStart(std::string_view) override { (screen_.*drawing_)(); }

 private:
  screen::ScreenLayout& screen_;
  Drawing drawing_;
};

// Everything else the screen shows.
class ScreenMoments final : public RunMoments {
 public:
  explicit ScreenMoments(screen::ScreenLayout& screen) : screen_(screen) {}
  MomentSet Takes() const override {
    return MomentsOf({Moment::Usage, Moment::RunStart, Moment::TotalKnown, Moment::RecordReached, Moment::EntryListed,
                      Moment::Aborted, Moment::Completed});
  }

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
