// The moments of a run: the only coupling from the verification run to its outputs. Receivers
// return nothing and never change the course of the run; each takes the moments it needs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "support/entry_status.h"

namespace vozudo::verify {

using support::EntryStatus;

class RunMoments {
 public:
  virtual ~RunMoments() = default;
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

// Delivers each moment to its receivers in the order of the list.
class MomentList final : public RunMoments {
 public:
  MomentList(std::initializer_list<RunMoments*> receivers) : receivers_(receivers) {}

  void Usage() override {
    for (RunMoments* r : receivers_) r->Usage();
  }
  void RunStart(std::string_view id_list) override {
    for (RunMoments* r : receivers_) r->RunStart(id_list);
  }
  void TotalKnown(int64_t count) override {
    for (RunMoments* r : receivers_) r->TotalKnown(count);
  }
  void RecordReached(int64_t n) override {
    for (RunMoments* r : receivers_) r->RecordReached(n);
  }
  void SizeCorrected(std::string_view path, std::string_view dir_id, int32_t recorded, int32_t length) override {
    for (RunMoments* r : receivers_) r->SizeCorrected(path, dir_id, recorded, length);
  }
  void SizeUnrecordable(std::string_view path, std::string_view dir_id, int32_t recorded, int64_t length) override {
    for (RunMoments* r : receivers_) r->SizeUnrecordable(path, dir_id, recorded, length);
  }
  void FileMissing(std::string_view path, std::string_view dir_id) override {
    for (RunMoments* r : receivers_) r->FileMissing(path, dir_id);
  }
  void EntryListed(std::string_view path, int32_t recorded, std::string_view dir_id,
                   const EntryStatus& status) override {
    for (RunMoments* r : receivers_) r->EntryListed(path, recorded, dir_id, status);
  }
  void Aborted() override {
    for (RunMoments* r : receivers_) r->Aborted();
  }
  void Completed() override {
    for (RunMoments* r : receivers_) r->Completed();
  }
  void RunEnd() override {
    for (RunMoments* r : receivers_) r->RunEnd();
  }

 private:
  std::vector<RunMoments*> receivers_;
};

}  // namespace vozudo::verify
