// The read-ahead's side in the walk's process: when to start, the helper process, the stop.
#include "readahead/read_ahead.h"

#include <algorithm>
#include <chrono>

#include "readahead/read_ahead_threads.h"

namespace vozudo::verify {

namespace {

// A run this short is over before a read-ahead could pay for its threads.
constexpr int64_t kFewestRecords = 16'384;
// How often an automatic read-ahead samples before its threads run, in records of the walk.
constexpr int64_t kSampleEvery = 16'384;
// How often the helper is told where the walk stands, in records: it lags at most this far
// behind, within the stretch of 1,024 records it leaves to the walk, for one send(2) per tell.
constexpr int64_t kTellEvery = 256;
// The fewest descriptors beside the walk's that the threads can run with: the reader's open of the
// database and one looker's. (The helper's link, of which the walk's process keeps one end, and
// the helper's open in the walk's process for the moment of its hand-over, lie within the margin.)
constexpr int64_t kFewestDescriptors = 2;
// How long the stop waits for the helper to have ended before it leaves it to end by itself. One
// that is not held ended (reaped, its memory given back) 0.4-1.8 ms after its link closed, median
// 0.9 ms, at the end of 20 walks over bench boards of 60,000 records, and 0.5-7.1 ms, median
// 5.8 ms, beside a busy loop on every CPU. A helper held in a host call delays the run's end by
// this much and no more.
constexpr auto kStopWait = std::chrono::milliseconds(10);

}  // namespace

ReadAhead::ReadAhead(const ReadAheadPlan& plan, std::string_view id_list) : plan_(plan), id_list_(id_list) {
  if (!Wanted() || !plan_.own_process) return;
  if (DescriptorsBesideTheWalk(*plan_.host) < kFewestDescriptors) return;
  helper_.Start("vozudo-ahead", -1, [this](platform::HelperLink& link) { RunInHelper(link); });
}

ReadAhead::ReadAhead(const ReadAheadPlan& plan, int database_fd, int64_t count, std::string_view id_list)
    : ReadAhead(plan, id_list) {
  Begin(database_fd, count);
}

bool ReadAhead::Wanted() const {
  return (plan_.setting == ReadAheadSetting::On || plan_.setting == ReadAheadSetting::Auto) && plan_.host != nullptr &&
         plan_.drives != nullptr;
}

void ReadAhead::Begin(int database_fd, int64_t count) {
  database_fd_ = database_fd;
  count_ = count;
  bool automatic = plan_.setting == ReadAheadSetting::Auto;
  // Without the host's word on what is cached, there is no telling a cold board from a warm one.
  bool may_start = Wanted() && database_fd >= 0 && count > 0 &&
                   (!automatic || (count >= kFewestRecords && plan_.host->CanTellCached()));
  if (!may_start) {
    helper_.Stop(kStopWait);  // it waited for nothing
    return;
  }
  // A sample's look-up is made by the walk's own thread, and one that a server holds would hold
  // the walk: where a server answers, the helper starts at once and judges for itself.
  if (automatic && (!plan_.own_process || !NamesServedByAServer(Work()))) {
    next_event_ = next_sample_ = 1;
    return;
  }
  Start();
}

ReadAhead::~ReadAhead() { Stop(); }

ReadAheadWork ReadAhead::Work() const {
  return ReadAheadWork{plan_.setting, plan_.host, plan_.drives, count_, id_list_, walk_, plan_.naming, plan_.own_process};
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
    } else if (DescriptorsBesideTheWalk(*plan_.host) >= kFewestDescriptors) {
      threads_ = std::make_unique<ReadAheadThreads>(Work(), plan_.host->Duplicate(database_fd_));
      if (threads_->Running()) next_tell_ = walk_ + kTellEvery;
    }
  } catch (...) {
    threads_.reset();  // the run goes on as without the read-ahead
  }
  next_event_ = std::min(next_tell_, next_sample_);
}

// The helper's open of the database is made here, by the walk's process, which waits for the
// database's file system anyway, and handed over: whatever holds the helper afterwards holds
// nothing of the walk's, the run's claim on the database included.
bool ReadAhead::StartProcess() {
  if (!helper_.Running()) return false;
  int own_fd = plan_.host->Duplicate(database_fd_);
  if (own_fd >= 0) {
    handed_ = helper_.Hand(own_fd, count_, walk_);
    plan_.host->Close(own_fd);  // the helper's now
  }
  if (!handed_) helper_.Stop(kStopWait);
  return handed_;
}

void ReadAhead::RunInHelper(platform::HelperLink& link) {
  int own_fd = -1;
  if (!link.Receive(own_fd, count_, walk_)) return;
  // Never destroyed: the helper's _exit ends its threads with it and waits for none of them.
  auto* threads = new ReadAheadThreads(Work(), own_fd);
  if (!threads->Running()) return;
  threads->Detach();
  for (int64_t n = 0; link.Next(n);) threads->Tell(n);
}

void ReadAhead::Stop() {
  next_event_ = next_sample_ = next_tell_ = INT64_MAX;
  helper_.Stop(kStopWait);
  threads_.reset();
}

bool ReadAhead::Started() const { return (handed_ && helper_.Running()) || (threads_ != nullptr && threads_->Running()); }

}  // namespace vozudo::verify
