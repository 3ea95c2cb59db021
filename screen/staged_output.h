// Standard output staged in a small block of the console's own, so that the many short pieces of
// a stream (a counter, a line end) are copied inline and handed on a block at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/std_output.h"

namespace vozudo::screen {

class StagedOutput {
 public:
  explicit StagedOutput(platform::StdOutput& out) : out_(out) {}
  ~StagedOutput() { Drain(); }
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  void Put(std::string_view bytes) {
    if (bytes.size() > kRoom - used_) {
      Drain();
      if (bytes.size() > kRoom) {
        out_.Put(bytes);
        return;
      }
    }
    Copy(block_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // Hands everything staged on to standard output (which buffers it in turn).
  void Drain() {
    if (used_ == 0) return;
    out_.Put(std::string_view(block_, used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kRoom = 4096;

  // Short pieces as two copies of a fixed size that may overlap, which need no library call.
  static void Copy(char* to, const char* from, size_t size) {
    if (size >= 16 && size <= 32) {
      std::memcpy(to, from, 16);
      std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size >= 8 && size < 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 2 && size < 8) {
      std::memcpy(to, from, 2);
      for (size_t i = 2; i < size; ++i) to[i] = from[i];
    } else if (size == 1) {
      to[0] = from[0];
    } else if (size > 32) {
      std::memcpy(to, from, size);
    }
  }

  platform::StdOutput& out_;
  char block_[kRoom];
  size_t used_ = 0;
};

}  // namespace vozudo::screen
