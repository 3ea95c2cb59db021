// For tests: a HostFs over another one that counts every call by kind and fails a chosen call of
// a kind with a chosen errno, or makes it transfer only half of what it was given.
#pragma once

#include <fcntl.h>

#include <array>
#include <cstddef>
#include <vector>

#include "platform/host_fs.h"

namespace vozudo::platform {

class FaultyHostFs final : public HostFs {
 public:
  enum class Call : uint8_t { Open, Create, Fstat, Stat, Pread, Pwrite, Close, Unlink, ListDirectory, kCount };
  static constexpr int kShort = 0;  // as `error`: the call succeeds with half the bytes

  explicit FaultyHostFs(HostFs& real) : real_(real) {}

  // Fails calls `first` .. `first + times - 1` of `call`, counted from 1 as the test began.
  void Fail(Call call, int first, int error, int times = 1) { faults_.push_back(Fault{call, first, times, error}); }
  int Count(Call call) const { return counts_[static_cast<size_t>(call)]; }

  int Open(const std::string& path, int flags, int mode) override {
    Call call = (flags & O_CREAT) != 0 ? Call::Create : Call::Open;
    if (const Fault* fault = Next(call)) return -fault->error;
    return real_.Open(path, flags, mode);
  }
  int Fstat(int fd, HostStat& out) override {
    if (const Fault* fault = Next(Call::Fstat)) return -fault->error;
    return real_.Fstat(fd, out);
  }
  int Stat(const std::string& path, HostStat& out) override {
    if (const Fault* fault = Next(Call::Stat)) return -fault->error;
    return real_.Stat(path, out);
  }
  ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) override {
    if (const Fault* fault = Next(Call::Pread)) {
      if (fault->error != kShort) return -fault->error;
      return real_.Pread(fd, buffer, count / 2, offset);
    }
    return real_.Pread(fd, buffer, count, offset);
  }
  ssize_t Pwrite(int fd, const void* buffer, size_t count, int64_t offset) override {
    if (const Fault* fault = Next(Call::Pwrite)) {
      if (fault->error != kShort) return -fault->error;
      return real_.Pwrite(fd, buffer, count / 2, offset);
    }
    return real_.Pwrite(fd, buffer, count, offset);
  }
  // The descriptor is released even when the close is made to fail, as the host does.
  int Close(int fd) override {
    const Fault* fault = Next(Call::Close);
    int result = real_.Close(fd);
    return fault != nullptr ? -fault->error : result;
  }
  int Unlink(const std::string& path) override {
    if (const Fault* fault = Next(Call::Unlink)) return -fault->error;
    return real_.Unlink(path);
  }
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& out) override {
    if (const Fault* fault = Next(Call::ListDirectory)) return -fault->error;
    return real_.ListDirectory(path, out);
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

  HostFs& real_;
  std::vector<Fault> faults_;
  std::array<int, static_cast<size_t>(Call::kCount)> counts_{};
};

}  // namespace vozudo::platform
