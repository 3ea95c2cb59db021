// Standard output as the program writes it: buffered, written out on demand, and never fatal
// to the run: after a failed write further output vanishes. A reader that went away (a closed
// pipe, a terminal hung up) is no failure; any other failed write (a full disk, a device error)
// is kept, for the operator's line and the exit status.
#pragma once

#include <cstddef>
#include <new>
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
    try {
      buffer_.push_back(c);
    } catch (const std::bad_alloc&) {
      PutWithoutRoom(std::string_view(&c, 1));
      return;
    }
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Put(std::string_view bytes) {
    try {
      buffer_.append(bytes);
    } catch (const std::bad_alloc&) {
      PutWithoutRoom(bytes);
      return;
    }
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // Writes everything buffered; retries on EINTR and short writes, waits for room when a
  // non-blocking output is full, drops it on EPIPE or error.
  void Flush();
  bool Gone() const { return gone_; }
  // 0, or the errno of the write that failed for another reason than a reader gone.
  int Failure() const { return failure_; }
  // "standard output could not be written: " and the reason; for a Failure() only.
  std::string FailureText() const;
  int Fd() const { return fd_; }

 private:
  // Where the buffer cannot grow for want of memory, what it holds and then `bytes` are written
  // straight out, so that the screen and the report still reach their reader.
  void PutWithoutRoom(std::string_view bytes);
  // Writes `bytes` whole; retries on EINTR and short writes, waits for room when a non-blocking
  // output is full, stops for good on EPIPE or error.
  void WriteOut(std::string_view bytes);

  static constexpr size_t kFlushAt = 64 * 1024;
  int fd_;
  bool gone_ = false;
  int failure_ = 0;
  std::string buffer_;
};

// Writes `text` to standard output whole, for an answer that is all the program prints (--help,
// --version, --areas): 0, or 1 once the operator has been told why it could not be written.
int WriteWhole(std::string_view text);

}  // namespace vozudo::platform
