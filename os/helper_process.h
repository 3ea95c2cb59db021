// A process of the program's own beside it, for work that must never hold the program: forked
// from it, it sees the program's memory as it was at the fork (its own copy), keeps only the one
// descriptor it is given (the others are closed before it does anything else, and its standard
// three are /dev/null), and takes every signal's default action. It ends, by _exit, when its
// body returns, when the program closes the link to it or when the program ends, whichever comes
// first; none of the program's exit handlers, destructors or buffers run or are written out in it.
//
// Why a process and not a thread: a thread inside a host call that nothing can interrupt (a FUSE
// request its server has taken and does not answer) keeps the whole process from ending, SIGKILL
// included. A process of its own keeps only itself; its end also ends every thread it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace vozudo::platform {

// What a helper holds of its own beside the descriptor it is given: the standard three
// (/dev/null) and its end of the link.
inline constexpr int kHelperHeldDescriptors = 4;

// The helper's end of the link.
class HelperLink {
 public:
  explicit HelperLink(int fd) : fd_(fd) {}
  // The newest number the program told since the last call, waiting for one; false once the
  // program has closed the link or ended.
  bool Next(int64_t& value);
  // Waits for what the program handed (HelperProcess::Hand): the descriptor, now the helper's, and
  // two numbers; false once the program has closed the link or ended.
  bool Receive(int& fd, int64_t& first, int64_t& second);

 private:
  int fd_;
};

class HelperProcess {
 public:
  HelperProcess() = default;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess() { Stop(std::chrono::milliseconds::zero()); }

  // Starts `body` in a new process named `name` (what ps and top show; at most 15 bytes) that
  // keeps, of the program's descriptors, `keep` alone (its number unchanged; one above the standard
  // three, which are /dev/null there) and the link; false,
  // with nothing started, when the host gives no process (a limit on processes, descriptors or
  // memory). The program must have no other thread then: only the calling thread goes on in the
  // new process.
  bool Start(const char* name, int keep, const std::function<void(HelperLink&)>& body);
  bool Running() const { return pid_ > 0; }

  // Tells the helper a number, without waiting: one the helper is too far behind to take is
  // dropped, and so is one told after it has ended.
  void Tell(int64_t value);
  // Hands the helper a descriptor of the program's (a copy: the program may close its own at once)
  // and two numbers, for a helper started before the program opened that file; false when it could
  // not be sent.
  bool Hand(int fd, int64_t first, int64_t second);

  // Closes the link, which ends the helper as soon as it notices, and waits at most `bound` for
  // it to have ended. A helper that has not (one of its threads waits in a host call that nothing
  // can interrupt) is left to end by itself as soon as that call returns.
  void Stop(std::chrono::microseconds bound);

 private:
  pid_t pid_ = -1;
  int link_ = -1;
};

}  // namespace vozudo::platform
