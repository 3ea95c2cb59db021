// The read-ahead's threads: the reader's walk over the coming records, the lookers' look-ups, and
// the sample that tells an automatic read-ahead whether to look at all.
#include "readahead/read_ahead_threads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <utility>

#include "board/area_selection.h"
#include "board/file_database.h"
#include "dosfs/dos_files.h"
#include "os/helper_process.h"
#include "os/thread_priority.h"
#include "support/run_files.h"

namespace vozudo::verify {

namespace {

// At most this many requests in flight: one per looker.
constexpr int kMostLookers = 16;
constexpr int kFewestLookers = 4;
// On a spinning disk many parallel look-ups make the head seek between them; a few let the disk
// order them. The host believes a disk's rotational flag only where the disk tells a queue depth
// of its own: virtual disks call themselves rotational by default (virtio-blk here, and bench/cold's
// loop device on it), and on those 16 lookers beat 4 (bench/cold, every CPU, the stat floor: 0.68 s
// with 16 threads, 0.90 s with 4).
constexpr int kRotationalLookers = 4;
// How far ahead of the walk the reader goes, in records; it reads them a piece at a time, as the walk.
constexpr int64_t kWindowRecords = 4096;
// The stretch right ahead of the walk that is left to the walk. A look-up still under way when
// the walk gets there makes the walk wait for it, and its deletions and creations in that
// directory wait for every look-up there: on bench/cold's faults board a cold run took 1.95-2.50 s
// with the read-ahead starting at the walk (2.00-2.50 s without it) and 1.11-1.35 s with it
// starting this far ahead.
constexpr int64_t kLeadRecords = 1024;
// On a file system that a server answers, a look-up that the server holds holds every later
// look-up, creation and deletion in its directory, the walk's too, in the kernel, where no key
// or signal reaches it. Measured with a look-up held by the server (bench/held_lookup): a stat or
// an open of another file of that directory, its listing, a deletion and a creation there all
// wait, a stat in another directory does not; so with libfuse's high-level server and with its
// low-level one, also with parallel look-ups granted by the kernel. NFS and SMB could not be
// mounted here and are taken to do the same. So there the lookers look up nothing in a directory
// that one of the walk's next kNearRecords records names: the walk's position as told, up to
// 256 records late, and 64 more. And no more than one look-up at a time in one directory, so
// that one held look-up keeps one looker, not all of them, and the walk meets at most one look-up
// under way when it comes to a directory.
constexpr int64_t kNearRecords = 256 + 64;
// The marks cover every record from the walk to the reader's farthest, a window and a piece on.
constexpr int64_t kDirectoryMarks = 8192;
// The requests waiting for a looker never stand for more than a window of records, even while
// every looker is held in the host: the ring holds that many (64 bytes each, 256 KiB).
constexpr size_t kMostQueued = kWindowRecords;
// While it samples: how far ahead it looks, over how many records, and how many names, and how
// often after the threads run.
constexpr int64_t kSampleLead = 1024;
constexpr int64_t kSampleRecords = 64;
constexpr int kSampleNames = 8;
constexpr int64_t kSamplePauseMs = 10;
// The reader's wait when it stands a whole window ahead, or the queue is full.
constexpr int64_t kWindowPauseMs = 1;
// A looker's wait for its turn in a directory where another looker's look-up is under way.
constexpr int64_t kBusyPauseMs = 1;
// An automatic read-ahead asks whether a name is cached for one name in kProbeEvery only: each
// question is a path walk and a system call of its own, and on a cold board nearly every one is
// answered no, and asked twice. (bench/cold's upper-case boards, cold, pinned to two CPUs, asked
// for every name and for one in 8, alternating, 4 pairs: 1.29-1.43 s and 1.19-1.28 s in records'
// order, 1.48-1.56 s and 1.32-1.47 s in random order. Pinned to two CPUs the run is bound by its
// CPU time, and one in 32 against one in 8, cold, medians of 6 or 7 alternating runs: 1.25 and
// 1.22 s, CPU 2.44 and 2.35 s, on the lower-case board in random order; 1.09 and 1.04 s on the
// upper-case one in random order; 0.65 and 0.63 s on the faults board.) It goes back to sampling
// when, of kProbesJudged names asked about (some 8,000 looked up), at most one in kFewUncached
// needed the disk.
constexpr uint64_t kProbeEvery = 32;
constexpr int64_t kProbesJudged = 256;
constexpr int64_t kFewUncached = 64;
// A looker takes again the directory of its last name, or of a recent one, without the shared
// table's lock, and tells the table of its use once in this many names, so that a directory in
// steady use is not the least recently used one.
constexpr uint64_t kUsesBetweenTouches = 64;
// Each hand-over wakes one sleeping looker, and one more for every this many requests that were
// already waiting: the lookers awake take the rest as they come back from the host, and more wake
// as the requests pile up behind them. (On bench/cold's upper-case boards, cold, every CPU, in
// records' and in random order, in the same wall time within the noise: 23,000-26,000 futex calls
// a run waking one for every 8 requests handed, 15,000-16,500 one for every 64 waiting, 8,000-8,400
// with this.)
constexpr size_t kMostBehind = 256;
// The walk's own descriptors at most: the standard three and the run's files (the database, the
// log, a listed file's probe) but the configuration, which is read and closed before the walk;
// and a margin for the host's libraries.
constexpr int64_t kStandardDescriptors = 3;
constexpr int64_t kWalkDescriptors = kStandardDescriptors + static_cast<int64_t>(support::kRunFileCount) - 1;
constexpr int64_t kDescriptorMargin = 4;
// Each thread's stack, in place of the host's 8 MiB default (17 of those reserved 136 MiB of
// address space). The deepest use measured on a painted stack, its thread's TLS included, was
// 8.4 KiB for a looker and 7.9 KiB for the reader (Release build, forced on over bench boards of
// 60,000 records in upper and lower case, with missing, empty and mismatched files); the margin
// is for the host's own calls. (The sanitizers' run-times raise it to their own least.)
constexpr size_t kThreadStack = 64 * 1024;

// Busy: another looker's look-up is under way in the directory, where one at a time is allowed.
enum class Found : uint8_t { Cached, FromDisk, Other, Busy };

// A look-up under way in a directory, where one at a time is allowed there.
class LookingIn {
 public:
  LookingIn(SharedListings::Directory& directory, bool one_at_a_time)
      : directory_(one_at_a_time ? &directory : nullptr) {
    if (directory_ != nullptr && directory_->looking.fetch_add(1) > 0) {
      directory_->looking.fetch_sub(1);
      directory_ = nullptr;
      refused_ = true;
    }
  }
  ~LookingIn() {
    if (directory_ != nullptr) directory_->looking.fetch_sub(1);
  }
  LookingIn(const LookingIn&) = delete;
  LookingIn& operator=(const LookingIn&) = delete;
  bool Refused() const { return refused_; }

 private:
  SharedListings::Directory* directory_;
  bool refused_ = false;
};

uint64_t DirectoryKey(std::string_view directory) {
  uint64_t key = std::hash<std::string_view>{}(directory);
  return key == 0 ? 1 : key;
}

bool Kept(const SharedListings::Directory& directory, std::string_view key) {
  return !directory.dropped.load(std::memory_order_relaxed) && directory.key == key;
}

// The directory of `path`'s name: the last name's, or a recent name's, taken again without a look
// in the shared table; which is told of the use now and then all the same, so that a directory in
// steady use stays kept. (On bench/cold's lower-case board in random order, where nearly every
// name's directory differs from the last name's, warm, forced on: the helper's 362.0 M
// instructions with the last directory alone remembered, 336.1 M so, and no lock, no clock and
// no reference of the shared table's taken for most names; cold, on two CPUs, no change of the
// wall time beyond the noise: 1.255 and 1.247 s, medians of 7 alternating runs.)
SharedListings::Directory* DirectoryFor(SharedListings& listings, NameLookup& lookup, const platform::DosPath& path) {
  std::string_view key = path.DirectoryText();
  const bool touch = ++lookup.uses % kUsesBetweenTouches == 0;
  if (!touch && lookup.directory != nullptr && Kept(*lookup.directory, key)) return lookup.directory.get();
  std::weak_ptr<SharedListings::Directory>& recalled = lookup.recent[DirectoryKey(key) % NameLookup::kRecalled];
  if (!touch) {
    if (SharedListings::DirectoryPtr kept = recalled.lock(); kept != nullptr && Kept(*kept, key)) {
      lookup.directory = std::move(kept);
      return lookup.directory.get();
    }
  }
  lookup.directory = listings.DirectoryOf(path);
  if (lookup.directory != nullptr) recalled = lookup.directory;
  return lookup.directory.get();
}

// Looks `path` up as the walk's file layer will find it, by the walk's policy (LookForEntry): the
// exact upper-case name until its directory is listed, the listed name after (a stat for each
// try), its directories resolved and listed once for every looker. With `probe`, it first asks
// whether the name is in the caches, and looks no further when it is. FromDisk: the name was
// found, not in the caches, at the first try or at the listed name after a guess that was not
// there; a name not there at all is Other.
Found LookUp(platform::LookupHost& host, SharedListings& listings, NameLookup& lookup, const platform::DosPath& path,
             bool probe, bool directory_only = false, bool one_at_a_time = false) {
  std::string_view key = path.DirectoryText();
  SharedListings::Directory* directory = DirectoryFor(listings, lookup, path);
  if (directory == nullptr) return Found::Other;
  LookingIn looking(*directory, one_at_a_time);
  if (looking.Refused()) return Found::Busy;
  Found found = Found::Other;
  std::string_view name = std::string_view(path.text).substr(key.size() + 1);  // the name split once
  const std::string& prefix = SharedListings::PrefixOf(*directory);
  const bool listed = SharedListings::Listed(*directory);
  // Each try asks first, with `probe`, whether the name is cached. The listed name that is the
  // guess just tried is not asked about again. Inlined at both of the policy's tries: a look-up
  // takes 329 instructions so, 372 with the try called (callgrind, the helper of a run with the
  // read-ahead forced on over bench/run's 100,000-record board).
  auto try_name = [&](std::string_view host_name, const platform::FoundName* entry) __attribute__((always_inline)) {
    if (entry != nullptr && !listed && host_name == name) return false;
    lookup.host_path.assign(prefix).append(host_name);
    if (probe && host.IsCached(lookup.host_path)) {
      found = Found::Cached;
      return false;
    }
    platform::HostStat stat;
    int result = host.Stat(lookup.host_path, stat);
    if (result == 0 && probe) found = Found::FromDisk;
    return result == -ENOENT;
  };
  // After a guess that was not there, the listed name is the one the walk will find, and the one
  // to ask about. (Were it not asked, a sample on a lower-case board whose records jump between
  // directories would meet only unread directories, and never find the cache cold.) A request for
  // the directory alone ends with its listing read.
  auto find_listed = [&](std::optional<platform::FoundName>& entry) {
    if ((!listed && listings.Listing(*directory) == nullptr) || directory_only) return false;
    entry = listings.Find(*directory, name);
    return true;
  };
  platform::LookForEntry(listed, name, try_name, find_listed);
  return found;
}

// Shapes the record's name as the walk's file layer will; false for one it would not look up as a file.
bool Shaped(std::string_view name, const platform::DriveTable& drives, platform::DosPath& out) {
  bool names_file = false;
  return platform::ShapeName(name, drives, out, names_file) == 0 && names_file;
}

// Reads the records from `first` on, at most `last` and a piece's worth, into `piece`, as the walk
// reads them; how many came whole.
int64_t ReadPiece(platform::LookupHost& host, int fd, int64_t first, int64_t last, RecordPiece& piece) {
  ssize_t got = host.Pread(fd, piece.Bytes(), piece.Length(first, last), RecordPiece::Offset(first));
  return piece.Took(first, got > 0 ? static_cast<size_t>(got) : 0);
}

// The names lie under the drives' roots, so their disks are the ones asked: a spinning one among
// them gets the few lookers it can order, whatever disk the database is on.
bool NamesOnRotationalDisk(const ReadAheadWork& work) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (work.drives->Exists(letter) && work.host->OnRotationalDisk(work.drives->HostRoot(letter))) return true;
  }
  return false;
}

int LookersFor(const ReadAheadWork& work) {
  platform::LookupHost& host = *work.host;
  int lookers = NamesOnRotationalDisk(work) ? kRotationalLookers
                                            : std::clamp(2 * host.UsableCpus(), kFewestLookers, kMostLookers);
  // Each looker holds one descriptor at most (a directory it lists, or the name cache's probe),
  // and the reader its duplicate of the database.
  int64_t budget = DescriptorsForTheThreads(work) - 1;
  return static_cast<int>(std::clamp<int64_t>(budget, 0, lookers));
}

}  // namespace

bool NamesServedByAServer(const ReadAheadWork& work) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (work.drives->Exists(letter) && work.host->ServedByAServer(work.drives->HostRoot(letter))) return true;
  }
  return false;
}

namespace {

int64_t DescriptorsBeside(platform::LookupHost& host, int64_t held) {
  int64_t limit = host.DescriptorLimit();
  return limit > held + kDescriptorMargin ? limit - held - kDescriptorMargin : 0;
}

}  // namespace

int64_t DescriptorsBesideTheWalk(platform::LookupHost& host) { return DescriptorsBeside(host, kWalkDescriptors); }

int64_t DescriptorsForTheThreads(const ReadAheadWork& work) {
  return work.in_helper ? DescriptorsBeside(*work.host, platform::kHelperHeldDescriptors)
                        : DescriptorsBesideTheWalk(*work.host);
}

CacheSample::CacheSample(const ReadAheadWork& work, SharedListings* listings, RecordPiece* piece)
    : work_(work), selection_(work.id_list) {
  if (listings == nullptr) listings = &own_listings_.emplace(*work.host, *work.drives, work.naming);
  listings_ = listings;
  piece_ = piece != nullptr ? piece : &own_piece_.emplace(work.count);
}

bool CacheSample::IsCold(int fd, int64_t walk) {
  int64_t first = walk + kSampleLead;
  if (first > work_.count) return false;
  int64_t whole = ReadPiece(*work_.host, fd, first, std::min(work_.count, first + kSampleRecords - 1), *piece_);
  FileEntry entry(FileEntry::ToBeRead{});
  platform::DosPath path;
  int asked = 0;
  for (int64_t n = first; n < first + whole && asked < kSampleNames; ++n) {
    piece_->CopyRecord(n, entry);
    if (!selection_.Selected(entry) || !Shaped(PathOf(entry), *work_.drives, path)) continue;
    ++asked;
    if (LookUp(*work_.host, *listings_, lookup_, path, true) == Found::FromDisk) return true;
  }
  return false;
}

ReadAheadThreads::ReadAheadThreads(const ReadAheadWork& work, int own_fd)
    : work_(work),
      listings_(*work.host, *work.drives, work.naming),
      own_fd_(own_fd),
      walk_(work.walk),
      queue_(kMostQueued) {
  try {
    StartThreads();
  } catch (...) {
    EndThreads();  // the run goes on as without them
  }
}

void ReadAheadThreads::StartThreads() {
  if (own_fd_ < 0) return;
  int lookers = LookersFor(work_);
  if (lookers < 1) return;
  served_ = NamesServedByAServer(work_);
  if (served_) marks_ = std::make_unique<DirectoryMark[]>(kDirectoryMarks);
  // Reserved first: a vector that grew while threads ran would move them.
  threads_.reserve(static_cast<size_t>(lookers) + 1);
  for (int i = 0; i < lookers; ++i) {
    platform::QuietThread looker([this] { LookUpNames(); }, kThreadStack);
    if (!looker.Started()) break;
    threads_.push_back(std::move(looker));
  }
  if (threads_.empty()) return;
  platform::QuietThread reader(
      [this] {
        try {
          ReadRecords();
        } catch (...) {
          // The lookers finish what was asked and end.
        }
        reader_done_.store(true);
        WakeEveryLooker();
      },
      kThreadStack);
  if (!reader.Started()) {
    EndThreads();
    return;
  }
  threads_.push_back(std::move(reader));
  running_ = true;
}

void ReadAheadThreads::EndThreads() {
  {
    std::lock_guard lock(pause_mutex_);
    stopping_.store(true);
  }
  listings_.Stop();
  WakeEveryLooker();
  reader_paused_.notify_all();
  for (platform::QuietThread& thread : threads_) thread.Join();
  threads_.clear();
  running_ = false;
  if (own_fd_ >= 0) work_.host->Close(std::exchange(own_fd_, -1));
}

void ReadAheadThreads::Detach() {
  for (platform::QuietThread& thread : threads_) thread.Detach();
}

size_t ReadAheadThreads::Queued() { return queue_.Size(); }

void ReadAheadThreads::Pause(int64_t milliseconds) {
  std::unique_lock lock(pause_mutex_);
  reader_paused_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_.load(); });
}

bool ReadAheadThreads::Passed(const Request& request, int64_t walk) {
  return request.record <= walk + (request.directory_only ? 0 : kLeadRecords);
}

void ReadAheadThreads::MarkDirectory(int64_t record, const FileEntry& entry, AreaSelection& selection,
                                     platform::DosPath& path) {
  if (!served_) return;
  uint64_t key = selection.Selected(entry) && Shaped(PathOf(entry), *work_.drives, path) ? DirectoryKey(path.DirectoryText()) : 0;
  DirectoryMark& mark = marks_[static_cast<size_t>(record % kDirectoryMarks)];
  mark.record.store(-1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  mark.key.store(key, std::memory_order_relaxed);
  mark.record.store(record, std::memory_order_release);
}

// A record not marked (not read yet, or its slot already taken again) counts as one of that
// directory's: the lookers leave it alone rather than guess.
bool ReadAheadThreads::NearTheWalk(uint64_t key, int64_t walk) const {
  int64_t last = std::min(work_.count, walk + kNearRecords);
  for (int64_t record = std::max<int64_t>(walk, 1); record <= last; ++record) {
    const DirectoryMark& mark = marks_[static_cast<size_t>(record % kDirectoryMarks)];
    if (mark.record.load(std::memory_order_acquire) != record) return true;
    uint64_t marked = mark.key.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (mark.record.load(std::memory_order_relaxed) != record || marked == key) return true;
  }
  return false;
}

void ReadAheadThreads::DropPassed(int64_t walk) {
  Request passed;
  while (queue_.Claim(passed, [walk](const Request& request) { return Passed(request, walk); })) {
  }
}

bool ReadAheadThreads::RoomInQueue(int64_t walk) {
  DropPassed(walk);
  return queue_.Size() + kPieceRecords <= kMostQueued;
}

// The threads start when the read-ahead is wanted: the reader begins with requests at once.
void ReadAheadThreads::ReadRecords() {
  // One piece for all the reader's reads: the sample's, the directories' and the names'.
  RecordPiece piece(work_.count);
  CacheSample sample(work_, &listings_, &piece);
  AreaSelection selection(work_.id_list);
  std::vector<Request> found;
  bool requesting = true;
  int64_t next = 1;
  FileEntry entry(FileEntry::ToBeRead{});
  platform::DosPath path;
  RequestDirectoriesAhead(walk_.load(std::memory_order_relaxed), selection, piece);
  while (!stopping_.load()) {
    int64_t walk = walk_.load(std::memory_order_relaxed);
    if (!requesting) {
      if (sample.IsCold(own_fd_, walk)) {
        RequestDirectoriesAhead(walk, selection, piece);
        requesting = true;
        probes_.store(0);
        uncached_.store(0);
        next = walk + kLeadRecords + 1;
      } else {
        Pause(kSamplePauseMs);
      }
      continue;
    }
    if (work_.setting == ReadAheadSetting::Auto && probes_.load() >= kProbesJudged) {
      requesting = uncached_.load() * kFewUncached > probes_.load();
      probes_.store(0);
      uncached_.store(0);
      if (!requesting) continue;
    }
    next = std::max(next, walk + kLeadRecords + 1);
    if (next > work_.count) break;
    // A piece at a time, cut at the window's edge: 7,770 reads on bench/run's upper-case board
    // (strace -f -c) where 64 records a read took 15,597.
    int64_t last = std::min({work_.count, walk + kWindowRecords, next + kPieceRecords - 1});
    if (last < next || !RoomInQueue(walk)) {
      Pause(kWindowPauseMs);
      continue;
    }
    int64_t whole = ReadPiece(*work_.host, own_fd_, next, last, piece);
    if (whole == 0) break;  // the database ends earlier than the walk thinks, or cannot be read
    found.clear();
    for (int64_t n = next; n < next + whole; ++n) {
      piece.CopyRecord(n, entry);
      MarkDirectory(n, entry, selection, path);
      if (selection.Selected(entry)) found.emplace_back(n, PathOf(entry), false);
    }
    next += whole;
    Hand(found);
  }
}

void ReadAheadThreads::Hand(std::vector<Request>& requests) {
  // Only the directories ahead may find the ring full: their bound is the stretch they cover.
  for (size_t handed = 0; handed < requests.size();) {
    size_t added = queue_.Add(requests.data() + handed, requests.size() - handed);
    handed += added;
    if (added > 0) WakeLookers(added, queue_.Size());
    if (handed == requests.size() || stopping_.load()) return;
    DropPassed(walk_.load(std::memory_order_relaxed));
    Pause(kWindowPauseMs);
  }
}

// The count of wake-ups changes before the sleepers are counted, and a looker counts itself before
// it reads that count and then looks at the ring: either it finds the new requests, or it is
// counted here and woken.
void ReadAheadThreads::WakeLookers(size_t handed, size_t waiting) {
  wake_ups_.fetch_add(1);
  int sleepers = sleepers_.load();
  if (sleepers == 0) return;
  size_t behind = waiting > handed ? waiting - handed : 0;
  size_t wanted = 1 + behind / kMostBehind;
  if (wanted >= static_cast<size_t>(sleepers)) {
    wake_ups_.notify_all();
    return;
  }
  for (size_t i = 0; i < wanted; ++i) wake_ups_.notify_one();
}

void ReadAheadThreads::WakeEveryLooker() {
  wake_ups_.fetch_add(1);
  wake_ups_.notify_all();
}

// On a board whose records jump between directories, the walk meets most of them within its
// first thousand records, and would read each listing there itself, one after the other.
void ReadAheadThreads::RequestDirectoriesAhead(int64_t walk, AreaSelection& selection, RecordPiece& piece) {
  std::vector<Request> found;
  std::unordered_set<std::string> seen;
  platform::DosPath path;
  FileEntry entry(FileEntry::ToBeRead{});
  int64_t last = std::min(work_.count, walk + kLeadRecords);
  // From the walk's own record on, which is marked too: the walk may not be done with its directory.
  for (int64_t next = std::max<int64_t>(walk, 1); next <= last && !stopping_.load();) {
    int64_t whole = ReadPiece(*work_.host, own_fd_, next, last, piece);
    if (whole == 0) break;
    found.clear();
    for (int64_t n = next; n < next + whole; ++n) {
      piece.CopyRecord(n, entry);
      MarkDirectory(n, entry, selection, path);
      std::string_view name = PathOf(entry);
      if (!selection.Selected(entry) || !Shaped(name, *work_.drives, path)) continue;
      if (seen.emplace(path.DirectoryText()).second) found.emplace_back(n, name, true);
    }
    next += whole;
    Hand(found);
  }
}

bool ReadAheadThreads::AwaitRequests() {
  auto ended = [this] { return stopping_.load() || reader_done_.load(); };
  sleepers_.fetch_add(1);
  uint32_t wake_ups = wake_ups_.load();
  while (!ended() && queue_.Size() == 0) {
    wake_ups_.wait(wake_ups);
    wake_ups = wake_ups_.load();
  }
  sleepers_.fetch_sub(1);
  return !stopping_.load() && queue_.Size() > 0;
}

// Each looker claims one request at a time: a claim costs no more than an atomic operation, and a
// looker held in the host holds back no other name.
void ReadAheadThreads::LookUpNames() {
  // The walk is the run's own path, and a looker only saves it time: where the CPUs are too few
  // for both, a looker takes what the walk leaves, and a name it comes to too late is left to the
  // walk, which looks it up once, not after a looker. (Cold, pinned to two CPUs, where the run is
  // bound by its CPU time; medians of 6 alternating runs, lookers at the walk's priority and at
  // the lowest: 1.17 and 1.11 s, CPU 2.24 and 2.13 s, on bench/cold's lower-case board in random
  // order; 1.02 and 0.99 s on its upper-case one in random order; 0.66 and 0.64 s on its faults
  // board. The idle class instead made the walk wait for lookers held from the CPU: 1.5-4.7 s.)
  platform::GiveWayToOtherThreads();
  NameLookup lookup;
  platform::DosPath path;
  Request request;
  while (!stopping_.load()) {
    if (queue_.Claim(request)) {
      LookUpName(request, lookup, path);
    } else if (!AwaitRequests()) {
      return;
    }
  }
}

// An automatic read-ahead first asks whether some of the names are cached, and counts what it found.
void ReadAheadThreads::LookUpName(const Request& request, NameLookup& lookup, platform::DosPath& path) {
  const bool automatic = work_.setting == ReadAheadSetting::Auto;
  int64_t walk = walk_.load(std::memory_order_relaxed);
  if (Passed(request, walk)) return;
  if (!Shaped(request.Name(), *work_.drives, path)) return;
  if (served_ && NearTheWalk(DirectoryKey(path.DirectoryText()), walk)) return;
  bool probe = automatic && !request.directory_only && lookup.names++ % kProbeEvery == 0;
  Found found = LookUp(*work_.host, listings_, lookup, path, probe, request.directory_only, served_);
  // Its turn in the directory comes when the other look-up there ends, unless the walk comes near
  // first: a held one keeps the lookers that wait behind it only until then.
  while (found == Found::Busy && !stopping_.load()) {
    Pause(kBusyPauseMs);
    walk = walk_.load(std::memory_order_relaxed);
    if (Passed(request, walk) || NearTheWalk(DirectoryKey(path.DirectoryText()), walk)) return;
    found = LookUp(*work_.host, listings_, lookup, path, probe, request.directory_only, served_);
  }
  if (!probe || found == Found::Other || found == Found::Busy) return;
  probes_.fetch_add(1);
  if (found == Found::FromDisk) uncached_.fetch_add(1);
}

}  // namespace vozudo::verify
