// Threads that work beside the main one without taking its signals: a stop signal or the
// keyboard's signal always reaches the main thread, as in a program with one thread. Each has the
// stack its starter asks for, not the host's default of megabytes of address space.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace vozudo::platform {

class QuietThread {
 public:
  QuietThread() = default;
  // Starts `body` on a thread with `stack_bytes` of stack (at least the host's least) that blocks
  // every signal but the crash signals; the mask is set before the thread starts, so no signal can
  // reach it in between. Not Started() when the host had no thread to give (a limit on processes
  // or on memory). Whatever `body` throws ends the thread and nothing else.
  QuietThread(std::function<void()> body, size_t stack_bytes);
  QuietThread(QuietThread&& other) noexcept;
  QuietThread& operator=(QuietThread&& other) noexcept;
  QuietThread(const QuietThread&) = delete;
  QuietThread& operator=(const QuietThread&) = delete;
  ~QuietThread() { Join(); }

  bool Started() const { return started_; }
  // Waits for the thread to end; nothing when it was not started or has been joined.
  void Join();
  // Lets the thread end by itself, or with the process, with nobody waiting for it.
  void Detach();

 private:
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace vozudo::platform
