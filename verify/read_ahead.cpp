// The read-ahead's side in the walk's process: when to start, the helper process, the stop.
#include "verify/read_ahead.h"

#include <algorithm>
#include <chrono>

#include "verify/read_ahead_threads.h"

namespace vozudo::verify {

namespace {

// A run this short is over before a read-ahead could pay for its threads.
constexpr int64_t kFewestRecords = 16'384;
// How often an automatic read-ahead samples before its threads run, in records of the walk.
constexpr int64_t kSampleEvery = 16'384;
// How often the helper is told where the walk stands, in records: it lags at most this far
// behind, within the stretch of 1,024 records it leaves to the walk, for one send(2) per tell.
constexpr int64_t kTellEvery = 256;
// The helper's link: a socket pair, of which the walk's process keeps one end.
constexpr int64_t kLinkDescriptors = 2;
// How long the stop waits for the helper to have ended before it leaves it to end by itself. One
// that is not held ended (reaped, its memory given back) 0.4-1.8 ms after its link closed, median
// 0.9 ms, at the end of 20 walks over bench boards of 60,000 records, and 0.5-7.1 ms, median
// 5.8 ms, beside a busy loop on every CPU. A helper held in a host call delays the run's end by
// this much and no more.
constexpr auto kStopWait = std::chrono::milliseconds(10);

}  // namespace

ReadAhead::ReadAhead(const ReadAheadPlan& plan, int database_fd, int64_t count, std::string_view id_list)
    : plan_(plan), database_fd_(database_fd), count_(count), id_list_(id_list) {
  if (plan_.setting != ReadAheadSetting::On && plan_.setting != ReadAheadSetting::Auto) return;
  if (plan_.host == nullptr || plan_.drives == nullptr || database_fd < 0 || count <= 0) return;
  if (plan_.setting == ReadAheadSetting::Auto) {
    // Without the host's word on what is cached, there is no telling a cold board from a warm one.
    if (count >= kFewestRecords && plan_.host->CanTellCached()) next_event_ = next_sample_ = 1;
    return;
  }
  Start();
}

ReadAhead::~ReadAhead() { Stop(); }

ReadAheadWork ReadAhead::Work() const {
  return ReadAheadWork{plan_.setting, plan_.host, plan_.drives, database_fd_, count_, id_list_, walk_, plan_.naming};
}

void ReadAhead::OnEvent(int64_t n) {
  if (n >= next_tell_) {
    if (threads_ != nullptr) {
      threads_->Tell(n);
    } else {
      helper_.Tell(n);
    }
    next_tell_ = n + kTellEvery;
  }
  if (n >= next_sample_) SampleBeforeStarting(n);
  next_event_ = std::min(next_tell_, next_sample_);
}

void ReadAhead::SampleBeforeStarting(int64_t n) {
  next_sample_ = n + kSampleEvery;
  bool cold = false;
  try {
    ReadAheadWork work = Work();
    cold = CacheSample(work).IsCold(database_fd_, n);
  } catch (...) {
    next_sample_ = INT64_MAX;  // no memory for a sample: the run goes on without the read-ahead
    return;
  }
  if (!cold) return;
  next_sample_ = INT64_MAX;
  Start();
}

void ReadAhead::Start() {
  try {
    if (plan_.own_process) {
      if (StartProcess()) next_tell_ = walk_ + kTellEvery;
    } else {
      threads_ = std::make_unique<ReadAheadThreads>(Work());
      if (threads_->Running()) next_tell_ = walk_ + kTellEvery;
    }
  } catch (...) {
    threads_.reset();  // the run goes on as without the read-ahead
  }
  next_event_ = std::min(next_tell_, next_sample_);
}

bool ReadAhead::StartProcess() {
  if (DescriptorsBesideTheWalk(*plan_.host) < kLinkDescriptors) return false;
  return helper_.Start("vozudo-ahead", database_fd_, [this](platform::HelperLink& link) { RunInHelper(link); });
}

void ReadAhead::RunInHelper(platform::HelperLink& link) {
  // Never destroyed: the helper's _exit ends its threads with it and waits for none of them.
  auto* threads = new ReadAheadThreads(Work());
  if (!threads->Running()) return;
  // The threads read through an open file of their own: the walk's, and the locks on it, are not
  // kept here.
  plan_.host->Close(database_fd_);
  threads->Detach();
  for (int64_t n = 0; link.Next(n);) threads->Tell(n);
}

void ReadAhead::Stop() {
  next_event_ = next_sample_ = next_tell_ = INT64_MAX;
  helper_.Stop(kStopWait);
  threads_.reset();
}

bool ReadAhead::Started() const { return helper_.Running() || (threads_ != nullptr && threads_->Running()); }

}  // namespace vozudo::verify
