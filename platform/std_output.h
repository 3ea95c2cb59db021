// Standard output as the program writes it: buffered, written out on demand, and never fatal
// to the run when the reader goes away (a closed pipe only makes further output vanish).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vozudo::platform {

class StdOutput {
 public:
  explicit StdOutput(int fd = 1) : fd_(fd) {}
  ~StdOutput() { Flush(); }
  StdOutput(const StdOutput&) = delete;
  StdOutput& operator=(const StdOutput&) = delete;

  void Put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Put(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // Writes everything buffered; retries on EINTR and short writes, waits for room when a
  // non-blocking output is full, drops it on EPIPE or error.
  void Flush();
  bool Gone() const { return gone_; }
  int Fd() const { return fd_; }

 private:
  static constexpr size_t kFlushAt = 64 * 1024;
  int fd_;
  bool gone_ = false;
  std::string buffer_;
};

}  // namespace vozudo::platform
