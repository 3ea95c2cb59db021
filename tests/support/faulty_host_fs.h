// For tests: a HostFs over another one that counts every call by kind and fails a chosen call of
// a kind, on any file or on one file, with a chosen errno, or makes it transfer only part of what
// it was given. Its look-ups may come from several threads at once, as every HostFs's may.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dosfs/host_fs.h"

namespace vozudo::platform {

class FaultyHostFs final : public HostFsWrapper {
 public:
  enum class Call : uint8_t {
    Open, Create, Fstat, Stat, Pread, Pwrite, Sync, Close, Unlink, ListDirectory, CheckAccess,
    Lock,   // LockForWriting, LockForReading and their Can- questions
    Unlock,
    Claim,  // ClaimForRun
    Lease,  // TakeReadLease: an error of EAGAIN makes it answer that a writer holds the file
    LeaseBroken,  // an error of EAGAIN makes it answer that an opener broke the lease
    Share,  // ShareModeDenies: an error of EAGAIN makes it answer that a share mode denies the use
    kCount
  };
  static constexpr int kShort = 0;  // as `error`: the call succeeds with half the bytes
  // As `error` with a transfer: half the bytes move, then the call fails with `error - kShortThen`.
  static constexpr int kShortThen = 100000;

  explicit FaultyHostFs(HostFs& real) : HostFsWrapper(real) {}

  // Fails calls `first` .. `first + times - 1` of `call`, counted from 1 as the test began.
  void Fail(Call call, int first, int error, int times = 1) { Fail("", call, first, error, times); }
  // The same, counting from now only the calls on the file whose host name is `file` (the last
  // component of its path); a call on a descriptor counts for the file it was opened on.
  void Fail(std::string file, Call call, int first, int error, int times = 1) {
    int seen = file.empty() ? Count(call) : 0;
    std::lock_guard lock(mutex_);
    faults_.push_back(Fault{std::move(file), call, first, times, error, seen});
  }
  int Count(Call call) const {
    std::lock_guard lock(mutex_);
    return counts_[static_cast<size_t>(call)];
  }

  // Every open of an existing file counts as an Open, however it is opened.
  int OpenForReading(const std::string& path) override {
    if (const Fault* fault = Next(Call::Open, path)) return -fault->error;
    return Opened(path, HostFsWrapper::OpenForReading(path));
  }
  int OpenForWriting(const std::string& path) override {
    if (const Fault* fault = Next(Call::Open, path)) return -fault->error;
    return Opened(path, HostFsWrapper::OpenForWriting(path));
  }
  int OpenForReadingAndWriting(const std::string& path) override {
    if (const Fault* fault = Next(Call::Open, path)) return -fault->error;
    return Opened(path, HostFsWrapper::OpenForReadingAndWriting(path));
  }
  int OpenToMeasure(const std::string& path) override {
    if (const Fault* fault = Next(Call::Open, path)) return -fault->error;
    return Opened(path, HostFsWrapper::OpenToMeasure(path));
  }
  int CreateNew(const std::string& path) override {
    if (const Fault* fault = Next(Call::Create, path)) return -fault->error;
    return Opened(path, HostFsWrapper::CreateNew(path));
  }
  int Fstat(int fd, HostStat& out) override {
    if (const Fault* fault = Next(Call::Fstat, PathOf(fd))) return -fault->error;
    return HostFsWrapper::Fstat(fd, out);
  }
  int Stat(const std::string& path, HostStat& out) override {
    if (const Fault* fault = Next(Call::Stat, path)) return -fault->error;
    return HostFsWrapper::Stat(path, out);
  }
  // No look-up stands in for an open here, so that every open the faults are set on is made.
  int StatWithMount(const std::string& /*path*/, HostStat& /*out*/) override { return -ENOSYS; }
  ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) override {
    const Fault* fault = Next(Call::Pread, PathOf(fd));
    if (fault == nullptr) return HostFsWrapper::Pread(fd, buffer, count, offset);
    if (fault->error != kShort && fault->error < kShortThen) return -fault->error;
    ssize_t moved = HostFsWrapper::Pread(fd, buffer, count / 2, offset);
    return fault->error == kShort || moved < 0 ? moved : -(fault->error - kShortThen);
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, int64_t offset) override {
    const Fault* fault = Next(Call::Pwrite, PathOf(fd));
    if (fault == nullptr) return HostFsWrapper::Pwrite(fd, buffer, count, offset);
    if (fault->error != kShort && fault->error < kShortThen) return -fault->error;
    ssize_t moved = HostFsWrapper::Pwrite(fd, buffer, count / 2, offset);
    return fault->error == kShort || moved < 0 ? moved : -(fault->error - kShortThen);
  }
  int Sync(int fd) override {
    if (const Fault* fault = Next(Call::Sync, PathOf(fd))) return -fault->error;
    return HostFsWrapper::Sync(fd);
  }
  // The descriptor is released even when the close is made to fail, as the host does.
  int Close(int fd) override {
    const Fault* fault = Next(Call::Close, PathOf(fd));
    {
      std::lock_guard lock(mutex_);
      paths_.erase(fd);
    }
    int result = HostFsWrapper::Close(fd);
    return fault != nullptr ? -fault->error : result;
  }
  int Unlink(const std::string& path) override {
    if (const Fault* fault = Next(Call::Unlink, path)) return -fault->error;
    return HostFsWrapper::Unlink(path);
  }
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) override {
    if (const Fault* fault = Next(Call::ListDirectory, path)) return -fault->error;
    return HostFsWrapper::ListDirectory(path, out);
  }
  int CheckAccess(const std::string& path, int mode) override {
    if (const Fault* fault = Next(Call::CheckAccess, path)) return -fault->error;
    return HostFsWrapper::CheckAccess(path, mode);
  }
  int LockForWriting(int fd, int64_t offset, int64_t length) override {
    if (const Fault* fault = Next(Call::Lock, PathOf(fd))) return -fault->error;
    return HostFsWrapper::LockForWriting(fd, offset, length);
  }
  int CanLockForWriting(int fd, int64_t offset, int64_t length) override {
    if (const Fault* fault = Next(Call::Lock, PathOf(fd))) return -fault->error;
    return HostFsWrapper::CanLockForWriting(fd, offset, length);
  }
  int LockForReading(int fd, int64_t offset, int64_t length) override {
    if (const Fault* fault = Next(Call::Lock, PathOf(fd))) return -fault->error;
    return HostFsWrapper::LockForReading(fd, offset, length);
  }
  int CanLockForReading(int fd, int64_t offset, int64_t length) override {
    if (const Fault* fault = Next(Call::Lock, PathOf(fd))) return -fault->error;
    return HostFsWrapper::CanLockForReading(fd, offset, length);
  }
  int Unlock(int fd, int64_t offset, int64_t length) override {
    if (const Fault* fault = Next(Call::Unlock, PathOf(fd))) return -fault->error;
    return HostFsWrapper::Unlock(fd, offset, length);
  }
  int ClaimForRun(int fd, RunClaim claim) override {
    if (const Fault* fault = Next(Call::Claim, PathOf(fd))) return -fault->error;
    return HostFsWrapper::ClaimForRun(fd, claim);
  }
  int ShareModeDenies(int fd, RunClaim claim) override {
    if (const Fault* fault = Next(Call::Share, PathOf(fd))) return fault->error == EAGAIN ? 1 : -fault->error;
    return HostFsWrapper::ShareModeDenies(fd, claim);
  }
  int TakeReadLease(int fd) override {
    if (const Fault* fault = Next(Call::Lease, PathOf(fd))) return fault->error == EAGAIN ? 1 : -fault->error;
    return HostFsWrapper::TakeReadLease(fd);
  }
  int LeaseBroken(int fd) override {
    if (const Fault* fault = Next(Call::LeaseBroken, PathOf(fd))) return fault->error == EAGAIN ? 1 : -fault->error;
    return HostFsWrapper::LeaseBroken(fd);
  }

 private:
  struct Fault {
    std::string file;  // empty for any file
    Call call;
    int first;
    int times;
    int error;
    int seen;  // calls of `call` on `file` so far
  };
  static bool Names(const std::string& path, const std::string& file) {
    return path.size() >= file.size() && path.compare(path.size() - file.size(), file.size(), file) == 0 &&
           (path.size() == file.size() || path[path.size() - file.size() - 1] == '/');
  }
  // A fault once added is never removed nor moved, so what this gives stays valid without the lock.
  const Fault* Next(Call call, const std::string& path) {
    std::lock_guard lock(mutex_);
    ++counts_[static_cast<size_t>(call)];
    const Fault* due = nullptr;
    for (auto& fault : faults_) {
      if (fault.call != call || (!fault.file.empty() && !Names(path, fault.file))) continue;
      int n = ++fault.seen;
      if (due == nullptr && n >= fault.first && n < fault.first + fault.times) due = &fault;
    }
    return due;
  }
  int Opened(const std::string& path, int fd) {
    std::lock_guard lock(mutex_);
    if (fd >= 0) paths_[fd] = path;
    return fd;
  }
  std::string PathOf(int fd) const {
    std::lock_guard lock(mutex_);
    auto it = paths_.find(fd);
    return it == paths_.end() ? std::string() : it->second;
  }

  mutable std::mutex mutex_;  // the faults, the counts and the paths
  std::deque<Fault> faults_;  // a deque: what Next gave stays where it is as more are added
  std::array<int, static_cast<size_t>(Call::kCount)> counts_{};
  std::unordered_map<int, std::string> paths_;  // what each open descriptor was opened on
};

}  // namespace vozudo::platform
