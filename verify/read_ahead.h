// The metadata read-ahead beside the walk: threads that run a little ahead of the walk over the
// coming records, select, shape and resolve their names as the walk will, and look them up, so
// that the walk's own look-ups find the kernel's caches warm on a cold board. It only reads: a
// look-up of a name (stat), a directory listing where the walk's resolver would read one, and
// the records. It hands nothing to the walk, whose probe, resolver and rewrite stay as they are.
#pragma once

#include <atomic>
#include <condition_variable>
#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dos_name.h"
#include "platform/drives.h"
#include "platform/host_fs.h"
#include "platform/name_resolver.h"

namespace vozudo::verify {

// VOZUDO_READAHEAD: auto (also unset or empty) starts it on a cold cache only, on forces it from
// the first record, off never starts it.
enum class ReadAheadSetting : uint8_t { Auto, On, Off, Invalid };

struct ReadAheadPlan {
  ReadAheadSetting setting = ReadAheadSetting::Off;
  // A host whose Stat and ListDirectory are safe from several threads: the real one, also in a
  // dry run (the dry run's own state is not; it changes nothing a look-up sees but its own files).
  platform::HostFs* host = nullptr;
  const platform::DriveTable* drives = nullptr;
};

class ReadAhead {
 public:
  // Starts the threads when the plan and the run call for them: at once when forced on; when
  // automatic, only once a sample of the coming names, taken as the walk goes, finds the cache
  // cold. `database_fd` is the walk's own descriptor of the file database, read with positioned
  // reads only.
  ReadAhead(const ReadAheadPlan& plan, int database_fd, int64_t count, std::string_view id_list);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { Stop(); }

  // The walk has reached record n: what lies behind it is no longer looked up.
  void Reached(int64_t n) {
    walk_.store(n, std::memory_order_relaxed);
    if (n >= next_sample_) SampleBeforeStarting(n);
  }
  // Ends every thread: no request is made after it, one under way is interrupted where the host
  // allows, and every thread has ended when it returns.
  void Stop();

  bool Started() const { return !threads_.empty(); }

 private:
  struct Request {
    int64_t record;
    platform::DosPath path;
  };

  // Until the threads run, an automatic read-ahead samples from the walk's own thread now and
  // then: a process without threads pays less for its memory and locks (bench/compare on
  // bench/run's boards, warm: 4.5-4.9% slower with the threads idle beside the walk).
  void SampleBeforeStarting(int64_t walk);
  void StartThreads();
  void ReadRecords();
  void LookUpNames();
  // Reads the records from `first` on, at most `last`, into `chunk_`; how many came whole.
  int64_t ReadChunk(int64_t first, int64_t last);
  // Looks at a few coming names ahead of `walk`: true when one of them is not in the caches.
  bool SampleIsCold(int64_t walk);
  // The host path the walk's resolver gives `path` now; false when it gives none to look up.
  bool Resolve(const platform::DosPath& path, std::string& host_path);
  void LookUp(const Request& request);
  // The look-ups of the walk's file layer for the name resolved to `host_path`: that path, and
  // after a miss there, the directory listing its resolver reads then and the name it finds in
  // it. True when the first look-up found the name.
  bool LookUpResolved(const platform::DosPath& path, std::string& host_path);
  void Pause(int64_t milliseconds);
  void ForgetListingsWhenMany();

  ReadAheadSetting setting_;
  platform::HostFs* host_ = nullptr;
  std::optional<platform::DriveTable> drives_;
  int database_fd_ = -1;
  int64_t count_ = 0;
  std::string id_list_;

  std::atomic<int64_t> walk_{0};
  int64_t next_sample_ = INT64_MAX;  // the walk's own: the record at which it samples next
  int lookers_ = 0;
  std::atomic<bool> stopping_{false};
  // Names an automatic read-ahead asked about, and those of them that were not cached.
  std::atomic<int64_t> probes_{0};
  std::atomic<int64_t> uncached_{0};

  std::mutex mutex_;  // the queue, the thread ends and the pauses
  std::condition_variable requests_ready_;
  std::condition_variable reader_paused_;
  std::condition_variable thread_ended_;
  std::deque<Request> queue_;
  bool reader_done_ = false;

  // The read-ahead's own resolver, shared by its threads under a lock. A resolver per looker was
  // no faster and held more (bench/cold, lower-case board, cold with the read-ahead, medians of 3:
  // every CPU 1.56-1.57 s shared, 1.64 s one per looker; two CPUs 1.96-2.22 s shared, 1.95 s one
  // per looker; peak memory of the run 10.2-10.3 MiB shared, 10.5 MiB one per looker).
  std::mutex resolver_mutex_;
  std::optional<platform::NameResolver> resolver_;
  platform::NameResolver::Resolved resolved_;

  std::vector<uint8_t> chunk_;  // the reader's records
  std::vector<std::thread> threads_;
  std::unique_ptr<std::atomic<bool>[]> ended_;
};

}  // namespace vozudo::verify
