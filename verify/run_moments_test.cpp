// The moment list: each moment reaches the receivers that take it, in the order of the list,
// whether one of them takes it or several.
#include "verify/run_moments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vozudo::verify {
namespace {

// Notes the records it is told of, under its name, in one log shared with the others.
class Noting final : public RunMoments {
 public:
  Noting(std::string name, MomentSet takes, std::vector<std::string>& log)
      : name_(std::move(name)), takes_(takes), log_(log) {}
  MomentSet Takes() const override { return takes_; }
  void RecordReached(int64_t n) override { log_.push_back(name_ + std::to_string(n)); }
  void Completed() override { log_.push_back(name_ + "!"); }

 private:
  std::string name_;
  MomentSet takes_;
  std::vector<std::string>& log_;
};

struct Case {
  const char* what;
  std::vector<MomentSet> takes;  // of receivers a, b, c in turn
  std::vector<std::string> log;  // after RecordReached(7), RecordReached(8), Completed()
};

std::vector<Case> Cases() {
  const MomentSet reached = MomentsOf({Moment::RecordReached});
  const MomentSet completed = MomentsOf({Moment::Completed});
  return {
      {"one receiver takes RecordReached", {reached, completed}, {"a7", "a8", "b!"}},
      {"two take it", {reached | completed, completed, reached}, {"a7", "c7", "a8", "c8", "a!", "b!"}},
      {"none takes it", {completed, completed}, {"a!", "b!"}},
      {"no receiver at all", {}, {}},
  };
}

// The log of each case, RecordReached raised through `reach` of the case's list.
void ExpectEachCase(RunMoments& (*reach)(MomentList& moments)) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> log;
    std::vector<Noting> receivers;
    receivers.reserve(c.takes.size());
    for (size_t i = 0; i < c.takes.size(); ++i) receivers.emplace_back(std::string(1, char('a' + i)), c.takes[i], log);
    std::vector<RunMoments*> pointers;
    for (Noting& receiver : receivers) pointers.push_back(&receiver);
    MomentList moments = pointers.size() == 0   ? MomentList{}
                         : pointers.size() == 2 ? MomentList{pointers[0], pointers[1]}
                                                : MomentList{pointers[0], pointers[1], pointers[2]};
    reach(moments).RecordReached(7);
    reach(moments).RecordReached(8);
    moments.Completed();
    EXPECT_EQ(log, c.log);
  }
}

TEST(MomentList, EachMomentReachesItsReceiversInTheirOrder) {
  ExpectEachCase([](MomentList& moments) -> RunMoments& { return moments; });
}

// The walk asks once who takes RecordReached and raises it there: the same receivers, in the same order.
TEST(MomentList, TheTakerOfRecordReachedReachesTheSameReceivers) {
  ExpectEachCase([](MomentList& moments) -> RunMoments& { return moments.RecordReachedTaker(); });
}

}  // namespace
}  // namespace vozudo::verify
