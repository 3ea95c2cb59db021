// The moments of a run: the only coupling from the verification run to its outputs. Receivers
// return nothing and never change the course of the run; each takes the moments it needs.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "support/entry_status.h"

namespace vozudo::verify {

using support::EntryStatus;

// The moments, to say which of them a receiver takes.
enum class Moment : uint8_t {
  Usage, RunStart, TotalKnown, RecordReached, SizeCorrected, SizeUnrecordable, FileMissing, EntryListed,
  Aborted, Completed, RunEnd, kCount
};
using MomentSet = std::bitset<static_cast<size_t>(Moment::kCount)>;

constexpr MomentSet MomentsOf(std::initializer_list<Moment> moments) {
  uint64_t bits = 0;
  for (Moment moment : moments) bits |= uint64_t{1} << static_cast<size_t>(moment);
  return MomentSet(bits);
}

class RunMoments {
 public:
  virtual ~RunMoments() = default;
  // The moments this receiver answers; the others never reach it.
  virtual MomentSet Takes() const { return MomentSet().set(); }
  virtual void Usage() {}
  virtual void RunStart(std::string_view /*id_list*/) {}
  virtual void TotalKnown(int64_t /*count*/) {}
  virtual void RecordReached(int64_t /*n*/) {}
  virtual void SizeCorrected(std::string_view /*path*/, std::string_view /*dir_id*/, int32_t /*recorded*/,
                             int32_t /*length*/) {}
  // A file that has grown past what the size field can hold: nothing is rewritten.
  virtual void SizeUnrecordable(std::string_view /*path*/, std::string_view /*dir_id*/, int32_t /*recorded*/,
                                int64_t /*length*/) {}
  virtual void FileMissing(std::string_view /*path*/, std::string_view /*dir_id*/) {}
  virtual void EntryListed(std::string_view /*path*/, int32_t /*recorded*/, std::string_view /*dir_id*/,
                           const EntryStatus& /*status*/) {}
  virtual void Aborted() {}
  virtual void Completed() {}
  virtual void RunEnd() {}
};

// Delivers each moment to the receivers that take it, in the order of the list. Each moment has
// its list of receivers made once: RecordReached, raised for every record, then costs one call
// instead of one for every receiver (21 of the 570 instructions of a record with three receivers,
// callgrind on the 100,000-record bench board).
class MomentList final : public RunMoments {
 public:
  MomentList(std::initializer_list<RunMoments*> receivers) {
    for (RunMoments* receiver : receivers) {
      MomentSet takes = receiver->Takes();
      for (size_t m = 0; m < by_moment_.size(); ++m) {
        if (takes.test(m)) by_moment_[m].push_back(receiver);
      }
    }
    const std::vector<RunMoments*>& reached = Of(Moment::RecordReached);
    if (reached.size() == 1) reached_alone_ = reached.front();
  }

  void Usage() override {
    for (RunMoments* r : Of(Moment::Usage)) r->Usage();
  }
  void RunStart(std::string_view id_list) override {
    for (RunMoments* r : Of(Moment::RunStart)) r->RunStart(id_list);
  }
  void TotalKnown(int64_t count) override {
    for (RunMoments* r : Of(Moment::TotalKnown)) r->TotalKnown(count);
  }
  // Who takes RecordReached, for a caller that raises it for every record: the one receiver
  // that takes it where there is one, else the list. Asked once before the walk, it saves the
  // walk the list's own look for that receiver, 3 instructions a record (callgrind, bench/run's
  // 100,000-record board).
  RunMoments& RecordReachedTaker() { return reached_alone_ != nullptr ? *reached_alone_ : *this; }
  void RecordReached(int64_t n) override {
    if (reached_alone_ != nullptr) {
      reached_alone_->RecordReached(n);
      return;
    }
    for (RunMoments* r : Of(Moment::RecordReached)) r->RecordReached(n);
  }
  void SizeCorrected(std::string_view path, std::string_view dir_id, int32_t recorded, int32_t length) override {
    for (RunMoments* r : Of(Moment::SizeCorrected)) r->SizeCorrected(path, dir_id, recorded, length);
  }
  void SizeUnrecordable(std::string_view path, std::string_view dir_id, int32_t recorded, int64_t length) override {
    for (RunMoments* r : Of(Moment::SizeUnrecordable)) r->SizeUnrecordable(path, dir_id, recorded, length);
  }
  void FileMissing(std::string_view path, std::string_view dir_id) override {
    for (RunMoments* r : Of(Moment::FileMissing)) r->FileMissing(path, dir_id);
  }
  void EntryListed(std::string_view path, int32_t recorded, std::string_view dir_id,
                   const EntryStatus& status) override {
    for (RunMoments* r : Of(Moment::EntryListed)) r->EntryListed(path, recorded, dir_id, status);
  }
  void Aborted() override {
    for (RunMoments* r : Of(Moment::Aborted)) r->Aborted();
  }
  void Completed() override {
    for (RunMoments* r : Of(Moment::Completed)) r->Completed();
  }
  void RunEnd() override {
    for (RunMoments* r : Of(Moment::RunEnd)) r->RunEnd();
  }

 private:
  const std::vector<RunMoments*>& Of(Moment moment) const { return by_moment_[static_cast<size_t>(moment)]; }

  std::array<std::vector<RunMoments*>, static_cast<size_t>(Moment::kCount)> by_moment_;
  // The one receiver of RecordReached where there is one, as in every run (the screen): called
  // without the loop, 6 instructions a record less (callgrind, bench/run's 100,000-record board).
  RunMoments* reached_alone_ = nullptr;
};

}  // namespace vozudo::verify
