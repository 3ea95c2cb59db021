// Quiet threads: pthreads with an explicit stack size and a signal mask set before they start.
#include "os/quiet_thread.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <utility>

#include "os/crash_signals.h"

namespace vozudo::platform {

namespace {

// Blocks every signal but the crash signals on the calling thread, and gives its mask back on
// every way out, so that a thread start that fails or throws leaves the caller's mask as it was.
class QuietMask {
 public:
  QuietMask() {
    sigset_t quiet;
    sigfillset(&quiet);
    for (int signal : kCrashSignals) sigdelset(&quiet, signal);
    pthread_sigmask(SIG_SETMASK, &quiet, &saved_);
  }
  ~QuietMask() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  QuietMask(const QuietMask&) = delete;
  QuietMask& operator=(const QuietMask&) = delete;

 private:
  sigset_t saved_;
};

// An attribute object destroyed on every way out.
class StackAttribute {
 public:
  explicit StackAttribute(size_t stack_bytes) {
    initialised_ = pthread_attr_init(&attr_) == 0;
    ready_ = initialised_;
    long least = sysconf(_SC_THREAD_STACK_MIN);
    size_t bytes = std::max(stack_bytes, least > 0 ? static_cast<size_t>(least) : static_cast<size_t>(PTHREAD_STACK_MIN));
    if (ready_) ready_ = pthread_attr_setstacksize(&attr_, bytes) == 0;
  }
  ~StackAttribute() {
    if (initialised_) pthread_attr_destroy(&attr_);
  }
  StackAttribute(const StackAttribute&) = delete;
  StackAttribute& operator=(const StackAttribute&) = delete;

  bool Ready() const { return ready_; }
  const pthread_attr_t* Get() const { return &attr_; }

 private:
  pthread_attr_t attr_;
  bool initialised_ = false;  // only an object made may be destroyed
  bool ready_ = false;
};

void* RunBody(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  try {
    (*body)();
  } catch (...) {
    // The work beside the walk is only a help: whatever went wrong ends this thread alone.
  }
  return nullptr;
}

}  // namespace

QuietThread::QuietThread(std::function<void()> body, size_t stack_bytes) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  StackAttribute attribute(stack_bytes);
  if (!attribute.Ready()) return;
  QuietMask mask;  // inherited by the new thread
  if (pthread_create(&thread_, attribute.Get(), RunBody, owned.get()) != 0) return;
  owned.release();  // the thread's own now
  started_ = true;
}

QuietThread::QuietThread(QuietThread&& other) noexcept
    : thread_(other.thread_), started_(std::exchange(other.started_, false)) {}

QuietThread& QuietThread::operator=(QuietThread&& other) noexcept {
  if (this != &other) {
    Join();
    thread_ = other.thread_;
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

void QuietThread::Join() {
  if (!started_) return;
  pthread_join(thread_, nullptr);
  started_ = false;
}

void QuietThread::Detach() {
  if (!started_) return;
  pthread_detach(thread_);
  started_ = false;
}

}  // namespace vozudo::platform
