// A command followed with ptrace from before its program starts, so that a test can hold it at a
// point of its run that it cannot pass without the test, whatever the scheduler does meanwhile.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace vozudo::e2e {

class TracedCommand {
 public:
  TracedCommand() = default;
  TracedCommand(const TracedCommand&) = delete;
  TracedCommand& operator=(const TracedCommand&) = delete;
  ~TracedCommand() { Release(); }

  // Starts following `pid`, and leaves it standing still; false when it cannot be traced.
  bool Seize(pid_t pid);
  // Lets it go on to its next read of a file at an offset (pread64) after a write to its standard
  // output, and holds it at the entry of that call: what it wrote is all written, and it reads
  // nothing more until it goes on. False when it ended first, or when `deadline` passed (it is then
  // let go).
  bool ToNextReadAfterOutput(std::chrono::steady_clock::time_point deadline);
  // Lets it go on untraced; signals that came while it stood still are delivered then.
  void Release();

  bool Held() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

 private:
  void Detach(int signal);

  pid_t pid_ = -1;  // followed, and standing still at a stop of its tracer, while set
};

}  // namespace vozudo::e2e
