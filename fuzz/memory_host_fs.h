// For fuzzing: a HostFs holding one read-only file in memory, so the whole DOS file layer runs
// over bytes the fuzzer chose without touching the disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_fs.h"

namespace vozudo::fuzz {

class MemoryHostFs final : public platform::HostFs {
 public:
  // The file `name` lies in the root directory "/" and holds `data`. A read gives at most
  // `longest_read` bytes, as a pipe or a slow device may, so readers meet short reads.
  MemoryHostFs(std::string name, std::string_view data, size_t longest_read);

  int Open(const std::string& path, int flags, int mode) override;
  int Fstat(int fd, platform::HostStat& out) override;
  int Stat(const std::string& path, platform::HostStat& out) override;
  ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) override;
  ssize_t Pwrite(int fd, const void* buffer, size_t count, int64_t offset) override;
  int Close(int fd) override;
  int Unlink(const std::string& path) override;
  int ListDirectory(const std::string& path, std::vector<platform::HostDirEntry>& out) override;

  bool IsOpen() const { return open_; }

 private:
  static constexpr int kDescriptor = 3;

  std::string name_;
  std::string path_;  // "/" + name_
  std::string_view data_;
  size_t longest_read_;
  bool open_ = false;
};

}  // namespace vozudo::fuzz
