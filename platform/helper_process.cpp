// The helper process: a fork that keeps one descriptor and its link, a SOCK_SEQPACKET pair whose
// messages are whole numbers and whose closing the helper sees at once, even when the program ends
// without a word.
#include "platform/helper_process.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/monotonic_clock.h"

namespace vozudo::platform {

namespace {

// How often Stop looks whether the helper has ended.
constexpr auto kEndPoll = std::chrono::microseconds(100);

void CloseRange(int first, int last) {
  if (first <= last) ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0);
}

// Closes every descriptor of the process but `a` and `b` (-1 for none).
void CloseAllBut(int a, int b) {
  int low = std::min(a, b);
  int high = std::max(a, b);
  if (low < 0) low = high;
  CloseRange(0, low - 1);
  CloseRange(low + 1, high - 1);
  ::close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
}

// The program's handlers and mask are for the program: in the helper every signal does what it
// does by default, so a signal meant to end the program's process group ends the helper too.
void DefaultSignals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) std::signal(signal, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void RunHelper(const char* name, int keep, int link, const std::function<void(HelperLink&)>& body) {
  DefaultSignals();
  CloseAllBut(keep, link);
  ::prctl(PR_SET_NAME, name);
  try {
    HelperLink helper_link(link);
    body(helper_link);
  } catch (...) {
    // Only a help: whatever went wrong ends the helper, and the program goes on without it.
  }
  _exit(0);
}

bool Reaped(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  return got == pid || (got < 0 && errno == ECHILD);
}

}  // namespace

bool HelperLink::Next(int64_t& value) {
  int64_t got = 0;
  ssize_t n;
  do {
    n = ::recv(fd_, &got, sizeof got, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof got)) return false;  // 0: the program closed the link or ended
  value = got;
  while (::recv(fd_, &got, sizeof got, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof got)) value = got;
  return true;
}

bool HelperProcess::Start(const char* name, int keep, const std::function<void(HelperLink&)>& body) {
  if (Running()) return false;
  int link[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, link) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) RunHelper(name, keep, link[1], body);
  ::close(link[1]);
  if (pid < 0) {
    ::close(link[0]);
    return false;
  }
  pid_ = pid;
  link_ = link[0];
  return true;
}

void HelperProcess::Tell(int64_t value) {
  if (link_ >= 0) ::send(link_, &value, sizeof value, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void HelperProcess::Stop(std::chrono::microseconds bound) {
  if (!Running()) return;
  ::close(link_);
  link_ = -1;
  pid_t pid = pid_;
  pid_ = -1;
  auto give_up = std::chrono::steady_clock::now() + bound;
  while (!Reaped(pid)) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(give_up - std::chrono::steady_clock::now());
    if (left <= std::chrono::microseconds::zero()) return;  // left to end by itself
    SleepNanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(std::min(left, kEndPoll)).count());
  }
}

}  // namespace vozudo::platform
