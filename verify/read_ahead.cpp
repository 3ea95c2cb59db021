// The read-ahead's threads: one reader of the coming records, and lookers that make the requests.
#include "verify/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

#include "platform/lookup_probe.h"
#include "platform/quiet_thread.h"
#include "verify/entry_check.h"
#include "verify/file_database.h"

namespace vozudo::verify {

namespace {

using State = platform::NameResolver::Resolved::State;

// A run this short is over before a read-ahead could pay for its threads.
constexpr int64_t kFewestRecords = 16'384;
// At most this many requests in flight: one per looker.
constexpr int kMostLookers = 16;
constexpr int kFewestLookers = 4;
// On a spinning disk many parallel look-ups make the head seek between them; a few let the disk
// order them. Virtual disks often call themselves rotational (virtio-blk here, and a loop device
// on it), so the read-ahead is not left out there. 8 on bench/cold's loop device helped the
// lower-case board and slowed the upper-case one (cold with the read-ahead, 5 runs of each
// alternated, medians: upper 1.43 s with 4, 1.47 s with 8; lower 1.72 s with 4, 1.59 s with 8).
constexpr int kRotationalLookers = 4;
// How far ahead of the walk the reader goes, in records, and how many it reads at a time.
constexpr int64_t kWindowRecords = 4096;
// The stretch right ahead of the walk that is left to the walk. A look-up still under way when
// the walk gets there makes the walk wait for it, and its deletions and creations in that
// directory wait for every look-up there: on bench/cold's faults board a cold run took 1.95-2.50 s
// with the read-ahead starting at the walk (2.00-2.50 s without it) and 1.11-1.35 s with it
// starting this far ahead.
constexpr int64_t kLeadRecords = 1024;
constexpr int64_t kChunkRecords = 64;
// While it samples: how far ahead it looks, how many names, and how often (in records of the walk
// before its threads run, in time after).
constexpr int64_t kSampleLead = 1024;
constexpr int64_t kSampleEvery = 16'384;
constexpr int kSampleNames = 8;
constexpr int64_t kSamplePauseMs = 10;
// The reader's wait when it stands a whole window ahead.
constexpr int64_t kWindowPauseMs = 1;
// An automatic read-ahead goes back to sampling when, of this many names looked at, at most one in
// kFewUncached needed the disk.
constexpr int64_t kProbesJudged = 2048;
constexpr int64_t kFewUncached = 64;
// Directories read before the read-ahead's resolver starts afresh, so that its listings stay few.
constexpr uint64_t kListingsKept = 8;
// How often Stop repeats its wake-up of a thread still in a host call.
constexpr auto kWakeRepeat = std::chrono::milliseconds(1);

// The work beside the walk is only a help: a thread that runs out of memory ends, and the run
// goes on as it would without it.
template <typename Body>
void Helping(Body body) {
  try {
    body();
  } catch (const std::exception&) {
  }
}

// Shapes the record's name as the walk's file layer will; false for one it would not look up.
bool Shaped(const FileEntry& entry, const platform::DriveTable& drives, platform::DosPath& out) {
  std::string_view name = PathOf(entry);
  return !platform::EndsInSeparator(name) && platform::MakeAbsolute(name, drives, out) == 0;
}

int LookersFor(int database_fd) {
  if (platform::OnRotationalDisk(database_fd)) return kRotationalLookers;
  return std::clamp(2 * platform::UsableCpus(), kFewestLookers, kMostLookers);
}

}  // namespace

ReadAhead::ReadAhead(const ReadAheadPlan& plan, int database_fd, int64_t count, std::string_view id_list)
    : setting_(plan.setting), host_(plan.host), database_fd_(database_fd), count_(count), id_list_(id_list) {
  if (setting_ != ReadAheadSetting::On && setting_ != ReadAheadSetting::Auto) return;
  if (host_ == nullptr || plan.drives == nullptr || database_fd < 0 || count <= 0) return;
  if (setting_ == ReadAheadSetting::Auto && count < kFewestRecords) return;
  lookers_ = LookersFor(database_fd);
  drives_.emplace(*plan.drives);
  resolver_.emplace(*host_, *drives_);
  chunk_.resize(kChunkRecords * kRecordLength);
  if (setting_ == ReadAheadSetting::On) {
    StartThreads();
  } else {
    next_sample_ = 1;
  }
}

void ReadAhead::SampleBeforeStarting(int64_t walk) {
  next_sample_ = walk + kSampleEvery;
  bool cold = false;
  Helping([&] { cold = SampleIsCold(walk); });
  if (!cold) return;
  next_sample_ = INT64_MAX;
  StartThreads();
}

void ReadAhead::StartThreads() {
  ended_ = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(lookers_) + 1);
  auto ending = [this](size_t index) {
    ended_[index].store(true);
    std::lock_guard lock(mutex_);
    thread_ended_.notify_all();
  };
  threads_.push_back(platform::StartQuietThread([this, ending] {
    Helping([this] { ReadRecords(); });
    ending(0);
  }));
  for (size_t index = 1; index <= static_cast<size_t>(lookers_); ++index) {
    threads_.push_back(platform::StartQuietThread([this, ending, index] {
      Helping([this] { LookUpNames(); });
      ending(index);
    }));
  }
  // A thread the host could not give has ended before it began.
  for (size_t index = 0; index < threads_.size(); ++index) {
    if (!threads_[index].joinable()) ended_[index].store(true);
  }
  if (!threads_[0].joinable()) Stop();
}

void ReadAhead::Stop() {
  if (threads_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true);
  }
  requests_ready_.notify_all();
  reader_paused_.notify_all();
  // A thread may be waiting in a host call: it is woken until it has noticed.
  std::unique_lock lock(mutex_);
  for (;;) {
    bool all_ended = true;
    for (size_t index = 0; index < threads_.size(); ++index) {
      if (ended_[index].load()) continue;
      all_ended = false;
      platform::WakeQuietThread(threads_[index]);
    }
    if (all_ended) break;
    thread_ended_.wait_for(lock, kWakeRepeat);
  }
  lock.unlock();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void ReadAhead::Pause(int64_t milliseconds) {
  std::unique_lock lock(mutex_);
  reader_paused_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_.load(); });
}

int64_t ReadAhead::ReadChunk(int64_t first, int64_t last) {
  size_t wanted = static_cast<size_t>(last - first + 1) * kRecordLength;
  size_t got = platform::ReadSharedAt(database_fd_, chunk_.data(), wanted,
                                      (first - 1) * static_cast<int64_t>(kRecordLength));
  return static_cast<int64_t>(got / kRecordLength);
}

void ReadAhead::ForgetListingsWhenMany() {
  if (resolver_->DirectoryReads() >= kListingsKept) resolver_.emplace(*host_, *drives_);
}

bool ReadAhead::Resolve(const platform::DosPath& path, std::string& host_path) {
  std::lock_guard lock(resolver_mutex_);
  ForgetListingsWhenMany();
  if (resolver_->Resolve(path, resolved_) != 0 || resolved_.state == State::Missing) return false;
  host_path = resolved_.host_path;
  return true;
}

bool ReadAhead::SampleIsCold(int64_t walk) {
  int64_t first = walk + kSampleLead;
  if (first > count_) return false;
  int64_t whole = ReadChunk(first, std::min(count_, first + kChunkRecords - 1));
  int asked = 0;
  FileEntry entry(FileEntry::ToBeRead{});
  platform::DosPath path;
  std::string host_path;
  for (int64_t i = 0; i < whole && asked < kSampleNames && !stopping_.load(); ++i) {
    std::memcpy(entry.bytes.data(), chunk_.data() + i * kRecordLength, kRecordLength);
    if (!IsSelected(entry, id_list_) || !Shaped(entry, *drives_, path)) continue;
    if (!Resolve(path, host_path)) continue;
    ++asked;
    if (!platform::LookupIsCached(host_path) && LookUpResolved(path, host_path)) return true;
  }
  return false;
}

// The threads start when the read-ahead is wanted: the reader begins with requests at once.
void ReadAhead::ReadRecords() {
  bool requesting = true;
  int64_t next = 1;
  FileEntry entry(FileEntry::ToBeRead{});
  while (!stopping_.load()) {
    int64_t walk = walk_.load(std::memory_order_relaxed);
    if (!requesting) {
      if (SampleIsCold(walk)) {
        requesting = true;
        probes_.store(0);
        uncached_.store(0);
        next = walk + kLeadRecords + 1;
      } else {
        Pause(kSamplePauseMs);
      }
      continue;
    }
    if (setting_ == ReadAheadSetting::Auto && probes_.load() >= kProbesJudged) {
      requesting = uncached_.load() * kFewUncached > probes_.load();
      probes_.store(0);
      uncached_.store(0);
      if (!requesting) continue;
    }
    next = std::max(next, walk + kLeadRecords + 1);
    if (next > count_) break;
    int64_t last = std::min({count_, walk + kWindowRecords, next + kChunkRecords - 1});
    if (last < next) {
      Pause(kWindowPauseMs);
      continue;
    }
    int64_t whole = ReadChunk(next, last);
    if (whole == 0) break;  // the database ends earlier than the walk thinks, or cannot be read
    std::vector<Request> found;
    for (int64_t i = 0; i < whole; ++i) {
      std::memcpy(entry.bytes.data(), chunk_.data() + i * kRecordLength, kRecordLength);
      Request request{next + i, {}};
      if (IsSelected(entry, id_list_) && Shaped(entry, *drives_, request.path)) found.push_back(std::move(request));
    }
    next += whole;
    if (found.empty()) continue;
    {
      std::lock_guard lock(mutex_);
      for (Request& request : found) queue_.push_back(std::move(request));
    }
    requests_ready_.notify_all();
  }
  std::lock_guard lock(mutex_);
  reader_done_ = true;
  requests_ready_.notify_all();
}

void ReadAhead::LookUpNames() {
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      requests_ready_.wait(lock, [this] { return stopping_.load() || reader_done_ || !queue_.empty(); });
      if (stopping_.load() || queue_.empty()) return;
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    // The walk is too close to it, or past it: a look-up now would only stand in the walk's way.
    if (request.record <= walk_.load(std::memory_order_relaxed) + kLeadRecords) continue;
    LookUp(request);
  }
}

// An automatic read-ahead first asks whether the name is cached, and counts what it found: a name
// that is not there at all (the upper-case guess in a lower-case directory) counts for nothing.
void ReadAhead::LookUp(const Request& request) {
  std::string host_path;
  if (!Resolve(request.path, host_path)) return;
  if (setting_ == ReadAheadSetting::Auto) {
    bool cached = platform::LookupIsCached(host_path);
    if (!cached && !LookUpResolved(request.path, host_path)) return;
    probes_.fetch_add(1);
    if (!cached) uncached_.fetch_add(1);
    return;
  }
  LookUpResolved(request.path, host_path);
}

bool ReadAhead::LookUpResolved(const platform::DosPath& path, std::string& host_path) {
  platform::HostStat stat;
  if (host_->Stat(host_path, stat) != -ENOENT) return true;
  if (stopping_.load()) return false;
  std::unique_lock lock(resolver_mutex_);
  if (resolver_->Resolve(path, resolved_) != 0) return false;
  bool listed_again = resolved_.state == State::Guess ||
                      (resolved_.state == State::Listed && resolved_.host_path == host_path);
  if (listed_again && resolver_->Refresh(resolved_) != 0) return false;
  if (resolved_.state != State::Listed || resolved_.host_path == host_path) return false;
  host_path = resolved_.host_path;
  lock.unlock();
  host_->Stat(host_path, stat);
  return false;
}

}  // namespace vozudo::verify
