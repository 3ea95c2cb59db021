// The read-ahead beside the walk, as the driver holds it: it decides when the read-ahead's threads
// start (at once when forced on, or where a server answers the board; when automatic, once a
// sample of the coming names, taken on the walk's own thread, finds the cache cold), starts them
// in a process of their own, made before the walk opens anything of the board and handed its own
// open of the database, tells them where the walk stands, and ends them with the walk. It hands nothing to the walk, whose probe,
// resolver and rewrite stay as they are, and the walk's end never waits for a look-up.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string_view>

#include "os/helper_process.h"
#include "readahead/read_ahead_plan.h"

namespace vozudo::verify {

struct ReadAheadWork;
class ReadAheadThreads;

class ReadAhead {
 public:
  // Made before the walk opens anything of the board: a read-ahead in a process of its own forks
  // that process now, so that it never shares an open file of the walk's (a close of one can wait
  // in a file server that holds it, and the run's claim on the database would stay with it).
  // `id_list` outlives this.
  ReadAhead(const ReadAheadPlan& plan, std::string_view id_list);
  // Made and begun at once, for a read-ahead whose threads run in the caller's process.
  ReadAhead(const ReadAheadPlan& plan, int database_fd, int64_t count, std::string_view id_list);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();

  // The walk's database is open: `database_fd` is the walk's own descriptor of it, with `count`
  // records. Decides whether and when the threads start.
  void Begin(int database_fd, int64_t count);

  // The walk has reached record n.
  void Reached(int64_t n) {
    walk_ = n;
    if (n >= next_event_) OnEvent(n);
  }
  // Ends the read-ahead; nothing is asked of the host after it. Its own process is given a short
  // while to end, and one held in a host call that nothing interrupts is left to end by itself.
  void Stop();

  bool Started() const;

 private:
  bool Wanted() const;
  void OnEvent(int64_t n);
  // Until the threads run, an automatic read-ahead samples from the walk's own thread now and
  // then: a process without threads pays less for its memory and locks (bench/compare on
  // bench/run's boards, warm: 4.5-4.9% slower with the threads idle beside the walk).
  void SampleBeforeStarting(int64_t n);
  void Start();
  bool StartProcess();
  // The helper process's whole life: it waits for its own open of the database, then runs the
  // threads, told where the walk stands until it ends.
  void RunInHelper(platform::HelperLink& link);
  ReadAheadWork Work() const;

  ReadAheadPlan plan_;
  int database_fd_ = -1;
  int64_t count_ = 0;
  std::string_view id_list_;

  int64_t walk_ = 0;
  int64_t next_event_ = INT64_MAX;  // the first record at which a sample or a tell is due
  int64_t next_sample_ = INT64_MAX;
  int64_t next_tell_ = INT64_MAX;
  platform::HelperProcess helper_;            // the threads in a process of their own,
  bool handed_ = false;                       // once it has its open of the database
  std::unique_ptr<ReadAheadThreads> threads_;  // or in this one
};

}  // namespace vozudo::verify
