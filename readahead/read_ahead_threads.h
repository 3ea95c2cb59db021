// The read-ahead's threads: one reader of the coming records, and lookers that select, shape and
// resolve their names as the walk will and look them up, so that the walk's own look-ups find the
// kernel's caches warm on a cold board. Everything they ask of the host goes through one
// LookupHost, which can only look; they hand nothing to the walk.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "dosfs/dos_name.h"
#include "dosfs/drives.h"
#include "dosfs/lookup_host.h"
#include "os/quiet_thread.h"
#include "board/area_selection.h"
#include "board/file_database.h"
#include "readahead/read_ahead_listings.h"
#include "readahead/read_ahead_plan.h"
#include "board/record_pieces.h"
#include "readahead/request_ring.h"

namespace vozudo::verify {

// What the threads work on; everything it points to outlives them.
struct ReadAheadWork {
  ReadAheadSetting setting = ReadAheadSetting::On;  // Auto: they judge as they go whether to look
  platform::LookupHost* host = nullptr;
  const platform::DriveTable* drives = nullptr;
  int64_t count = 0;
  std::string_view id_list;
  int64_t walk = 0;  // the record the walk has reached when they start
  const platform::HostNaming* naming = nullptr;  // as the walk's file layer finds names
  // They run in a helper process of their own, which holds none of the walk's descriptors.
  bool in_helper = false;
};

// The descriptors the read-ahead may hold beside the walk's, at most: what the process's limit
// leaves after the walk's own (the standard three, the database, the log and a listed file's
// probe) and a margin for what the host's libraries open now and then.
int64_t DescriptorsBesideTheWalk(platform::LookupHost& host);
// The same where the threads run: in a helper process, beside what the helper itself holds.
int64_t DescriptorsForTheThreads(const ReadAheadWork& work);

// Whether a drive's root lies on a file system that a server answers.
bool NamesServedByAServer(const ReadAheadWork& work);

// What one looker keeps between its names: the last name's directory, the directories of its
// recent names, and room for a host path.
struct NameLookup {
  SharedListings::DirectoryPtr directory;
  // By a hash of their keys, held weakly: a directory that the shared table drops frees its
  // listing at once, whatever the lookers remember of it. On the heap (16 KiB), not on the
  // looker's small stack.
  static constexpr size_t kRecalled = 1024;
  std::vector<std::weak_ptr<SharedListings::Directory>> recent =
      std::vector<std::weak_ptr<SharedListings::Directory>>(kRecalled);
  uint64_t uses = 0;
  uint64_t names = 0;  // looked up, for the share of them asked whether cached
  std::string host_path;
};

// A look at a few selected names a little ahead of the walk, to tell whether the kernel's caches
// are cold.
class CacheSample {
 public:
  // It looks through `listings`, or through listings of its own when given none, and reads the
  // records into `piece`, or into a piece of its own.
  explicit CacheSample(const ReadAheadWork& work, SharedListings* listings = nullptr, RecordPiece* piece = nullptr);
  // True when one of the names ahead of `walk` needed the disk. `fd` is read for the records.
  bool IsCold(int fd, int64_t walk);

 private:
  const ReadAheadWork& work_;
  AreaSelection selection_;
  std::optional<SharedListings> own_listings_;
  SharedListings* listings_ = nullptr;
  NameLookup lookup_;
  std::optional<RecordPiece> own_piece_;
  RecordPiece* piece_ = nullptr;
};

class ReadAheadThreads {
 public:
  // Starts the lookers and then the reader, as far as the host allows: nothing at all when not
  // even one looker and the reader can run, or when anything fails on the way (Running() says).
  // They read the records through `own_fd`, a Duplicate of the walk's that they close at their
  // end (a negative one: nothing starts).
  ReadAheadThreads(const ReadAheadWork& work, int own_fd);
  // Tells every thread to end and waits for each, a host call under way included: its owner is
  // one that may wait. (The program runs them in a process of their own, which ends without.)
  ~ReadAheadThreads() { EndThreads(); }
  ReadAheadThreads(const ReadAheadThreads&) = delete;
  ReadAheadThreads& operator=(const ReadAheadThreads&) = delete;

  bool Running() const { return running_; }
  // Lets every thread end with the process, none waited for: for a process of their own, whose
  // end ends them wherever they are.
  void Detach();
  // The walk has reached record n: what lies behind it is no longer looked up.
  void Tell(int64_t n) { walk_.store(n, std::memory_order_relaxed); }
  // Requests waiting for a looker; never more than one window of records.
  size_t Queued();

 private:
  // The record's name as it stands there, shaped by the looker that takes it: a request holds
  // nothing on the heap, so that a looker frees nothing that the reader allocated. (With a shaped
  // name in a string, each request cost a free into the reader's heap arena under its lock: on
  // bench/cold's upper-case board, cold, about one futex call a record.)
  struct Request {
    int64_t record = 0;
    bool directory_only = false;  // only its directory's listing, where the walk will read one
    uint8_t length = 0;
    std::array<char, kFilePathWidth> name{};

    Request() = default;
    Request(int64_t at, std::string_view text, bool only_directory) : record(at), directory_only(only_directory) {
      length = static_cast<uint8_t>(std::min(text.size(), name.size()));
      std::memcpy(name.data(), text.data(), length);
    }
    std::string_view Name() const { return {name.data(), length}; }
  };
  // The walk is too close to it, or past it: a look-up now would only stand in the walk's way.
  // A directory's listing is wanted until the walk gets there.
  static bool Passed(const Request& request, int64_t walk);
  // Which directory each record read names, for a board that a server answers: the walk's next
  // records' directories are left alone there. One slot per record, written by the reader alone;
  // a slot whose record is not the one asked about tells nothing.
  struct DirectoryMark {
    std::atomic<int64_t> record{-1};
    std::atomic<uint64_t> key{0};  // the DOS directory's hash; 0: a record that names none
  };
  void MarkDirectory(int64_t record, const FileEntry& entry, AreaSelection& selection, platform::DosPath& path);
  bool NearTheWalk(uint64_t key, int64_t walk) const;

  void StartThreads();
  void EndThreads();
  void ReadRecords();
  // The directories of the records right ahead of `walk`, which the walk reaches before any name
  // the lookers look up: each one's listing, read once, where the walk will read one.
  void RequestDirectoriesAhead(int64_t walk, AreaSelection& selection, RecordPiece& piece);
  void Hand(std::vector<Request>& requests);
  // Wakes enough sleeping lookers for `handed` new requests of `waiting` in all.
  void WakeLookers(size_t handed, size_t waiting);
  // For the lookers to see that no more will come.
  void WakeEveryLooker();
  void LookUpNames();
  // Sleeps until requests come, or there will be no more; false then.
  bool AwaitRequests();
  void LookUpName(const Request& request, NameLookup& lookup, platform::DosPath& path);
  // Drops the requests the walk has come too close to; whether a piece's more fit the bound.
  bool RoomInQueue(int64_t walk);
  void DropPassed(int64_t walk);
  void Pause(int64_t milliseconds);

  ReadAheadWork work_;
  SharedListings listings_;
  int own_fd_ = -1;
  bool running_ = false;
  bool served_ = false;  // a drive's root lies on a file system that a server answers
  std::unique_ptr<DirectoryMark[]> marks_;

  std::atomic<int64_t> walk_;
  std::atomic<bool> stopping_{false};
  // Names an automatic read-ahead asked about, and those of them that were not cached.
  std::atomic<int64_t> probes_{0};
  std::atomic<int64_t> uncached_{0};

  RequestRing<Request> queue_;
  std::atomic<bool> reader_done_{false};
  // Lookers asleep or on their way to sleep; they sleep on the count of wake-ups.
  std::atomic<int> sleepers_{0};
  std::atomic<uint32_t> wake_ups_{0};

  std::mutex pause_mutex_;  // the reader's and the lookers' pauses, and their end at the stop
  std::condition_variable reader_paused_;

  std::vector<platform::QuietThread> threads_;  // reserved before the first starts
};

}  // namespace vozudo::verify
