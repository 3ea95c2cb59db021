// For tests: a HostFs over another one that counts every call by kind and fails a chosen call of
// a kind with a chosen errno, or makes it transfer only part of what it was given.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "platform/host_fs.h"

namespace vozudo::platform {

class FaultyHostFs final : public HostFsWrapper {
 public:
  enum class Call : uint8_t {
    Open, Create, Fstat, Stat, Pread, Pwrite, Sync, Close, Unlink, ListDirectory, CheckAccess, kCount
  };
  static constexpr int kShort = 0;  // as `error`: the call succeeds with half the bytes
  // As `error` with a transfer: half the bytes move, then the call fails with `error - kShortThen`.
  static constexpr int kShortThen = 100000;

  explicit FaultyHostFs(HostFs& real) : HostFsWrapper(real) {}

  // Fails calls `first` .. `first + times - 1` of `call`, counted from 1 as the test began.
  void Fail(Call call, int first, int error, int times = 1) { faults_.push_back(Fault{call, first, times, error}); }
  int Count(Call call) const { return counts_[static_cast<size_t>(call)]; }

  // Every open of an existing file counts as an Open, however it is opened.
  int OpenForReading(const std::string& path) override {
    if (const Fault* fault = Next(Call::Open)) return -fault->error;
    return HostFsWrapper::OpenForReading(path);
  }
  int OpenForWriting(const std::string& path) override {
    if (const Fault* fault = Next(Call::Open)) return -fault->error;
    return HostFsWrapper::OpenForWriting(path);
  }
  int OpenForReadingAndWriting(const std::string& path) override {
    if (const Fault* fault = Next(Call::Open)) return -fault->error;
    return HostFsWrapper::OpenForReadingAndWriting(path);
  }
  int OpenToMeasure(const std::string& path) override {
    if (const Fault* fault = Next(Call::Open)) return -fault->error;
    return HostFsWrapper::OpenToMeasure(path);
  }
  int CreateNew(const std::string& path) override {
    if (const Fault* fault = Next(Call::Create)) return -fault->error;
    return HostFsWrapper::CreateNew(path);
  }
  int Fstat(int fd, HostStat& out) override {
    if (const Fault* fault = Next(Call::Fstat)) return -fault->error;
    return HostFsWrapper::Fstat(fd, out);
  }
  int Stat(const std::string& path, HostStat& out) override {
    if (const Fault* fault = Next(Call::Stat)) return -fault->error;
    return HostFsWrapper::Stat(path, out);
  }
  ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) override {
    const Fault* fault = Next(Call::Pread);
    if (fault == nullptr) return HostFsWrapper::Pread(fd, buffer, count, offset);
    if (fault->error != kShort && fault->error < kShortThen) return -fault->error;
    ssize_t moved = HostFsWrapper::Pread(fd, buffer, count / 2, offset);
    return fault->error == kShort || moved < 0 ? moved : -(fault->error - kShortThen);
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, int64_t offset) override {
    const Fault* fault = Next(Call::Pwrite);
    if (fault == nullptr) return HostFsWrapper::Pwrite(fd, buffer, count, offset);
    if (fault->error != kShort && fault->error < kShortThen) return -fault->error;
    ssize_t moved = HostFsWrapper::Pwrite(fd, buffer, count / 2, offset);
    return fault->error == kShort || moved < 0 ? moved : -(fault->error - kShortThen);
  }
  int Sync(int fd) override {
    if (const Fault* fault = Next(Call::Sync)) return -fault->error;
    return HostFsWrapper::Sync(fd);
  }
  // The descriptor is released even when the close is made to fail, as the host does.
  int Close(int fd) override {
    const Fault* fault = Next(Call::Close);
    int result = HostFsWrapper::Close(fd);
    return fault != nullptr ? -fault->error : result;
  }
  int Unlink(const std::string& path) override {
    if (const Fault* fault = Next(Call::Unlink)) return -fault->error;
    return HostFsWrapper::Unlink(path);
  }
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) override {
    if (const Fault* fault = Next(Call::ListDirectory)) return -fault->error;
    return HostFsWrapper::ListDirectory(path, out);
  }
  int CheckAccess(const std::string& path, int mode) override {
    if (const Fault* fault = Next(Call::CheckAccess)) return -fault->error;
    return HostFsWrapper::CheckAccess(path, mode);
  }

 private:
  struct Fault {
    Call call;
    int first;
    int times;
    int error;
  };
  const Fault* Next(Call call) {
    int n = ++counts_[static_cast<size_t>(call)];
    for (const auto& fault : faults_) {
      if (fault.call == call && n >= fault.first && n < fault.first + fault.times) return &fault;
    }
    return nullptr;
  }

  std::vector<Fault> faults_;
  std::array<int, static_cast<size_t>(Call::kCount)> counts_{};
};

}  // namespace vozudo::platform
