// Standard output staged in a small block of the console's own, so that the many short pieces of
// a stream (a counter, a line end) are gathered and handed on a block at a time.
//
// Kept for its measured worth, which is small: without it every piece goes to StdOutput's string,
// and a run on bench/run's upper-case board to /dev/null takes 0.9% to 1.1% longer (bench/compare,
// medians of 40 and 60 pairs; two copies of one build differ by 0.2%). Piece by piece it is within
// the noise of bench/run --micro (BM_LayoutStream: 9.3 to 9.5 ns a counter either way). A copy
// routine of its own for short pieces in place of std::memcpy gained nothing (0.4% over a run).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "os/std_output.h"

namespace vozudo::screen {

class StagedOutput {
 public:
  explicit StagedOutput(platform::StdOutput& out) : out_(out) {}
  ~StagedOutput() { Drain(); }
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  void Put(std::string_view bytes) {
    if (bytes.empty()) return;  // which may have no data at all, where memcpy wants some
    if (bytes.size() > kRoom - used_) {
      Drain();
      if (bytes.size() > kRoom) {
        out_.Put(bytes);
        return;
      }
    }
    std::memcpy(block_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // Whether PutFromRoom<kMost> stages its bytes at once.
  template <size_t kMost>
  bool HasRoom() const {
    static_assert(kMost <= kRoom);
    // A comparison with a constant: the counter 2 instructions a record fewer than with the room
    // left worked out (callgrind, bench/run's 100,000-record board).
    return used_ <= kRoom - kMost;
  }
  // Put of at most kMost bytes from a buffer that may be read for kMost bytes from their start,
  // where HasRoom<kMost>(): copied as kMost bytes, a copy of a fixed length with no call. For the
  // progress counter: 8 instructions a record instead of about 28 through Put and its call of
  // memcpy (callgrind, bench/run's 100,000-record board).
  template <size_t kMost>
  void PutFromRoom(std::string_view bytes) {
    std::memcpy(block_ + used_, bytes.data(), kMost);
    used_ += bytes.size();
  }
  // Put of at most kMost bytes from a buffer that may be read for kMost bytes from their start:
  // PutFromRoom where there is room, else Put. For the stream's line ends and the counter's
  // slower cases: the run on bench/run's 100,000-record board 33.37 M instructions instead of
  // 33.55 M with Put (callgrind).
  template <size_t kMost>
  void PutShort(std::string_view bytes) {
    if (HasRoom<kMost>()) {
      PutFromRoom<kMost>(bytes);
    } else {
      Put(bytes);
    }
  }
  // Put of `bytes`, then of the kTail bytes at `tail`, where they all fit in the room left and
  // `copy(to, bytes)`, which copies `bytes` to `to`, gives true; otherwise false, with nothing
  // staged.
  template <size_t kTail = 0, typename Copy>
  bool PutCopied(std::string_view bytes, Copy copy, const char* tail = nullptr) {
    const size_t at = used_;
    if (bytes.size() + kTail > kRoom - at || !copy(block_ + at, bytes)) return false;
    if constexpr (kTail > 0) std::memcpy(block_ + at + bytes.size(), tail, kTail);
    used_ = at + bytes.size() + kTail;
    return true;
  }
  // Hands everything staged on to standard output (which buffers it in turn). Out of line, as
  // it is seldom needed, so that the quick paths that may need it save no registers for it: a
  // list line written 6 instructions fewer (callgrind, bench/run's 100,000-record board).
  [[gnu::noinline]] void Drain() {
    if (used_ == 0) return;
    out_.Put(std::string_view(block_, used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kRoom = 4096;

  platform::StdOutput& out_;
  char block_[kRoom];
  size_t used_ = 0;
};

}  // namespace vozudo::screen
