// The helper process: a fork that keeps one descriptor and its link, a SOCK_SEQPACKET pair whose
// messages are whole numbers and whose closing the helper sees at once, even when the program ends
// without a word.
#include "os/helper_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "os/monotonic_clock.h"

namespace vozudo::platform {

namespace {

// How often Stop looks whether the helper has ended.
constexpr auto kEndPoll = std::chrono::microseconds(100);

bool CloseRange(int first, int last) {
  return first > last || ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0;
}

// Whether `fd` is one of those kept (-1 for none).
bool Kept(int fd, int a, int b) { return fd == a || fd == b; }

// Where close_range is missing (kernels before 5.9) or refused (a container's seccomp filter):
// every descriptor /proc lists, listed again until a pass finds none left to close, as a close
// changes the listing under the reader.
bool CloseListedBut(int a, int b) {
  int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  alignas(8) char buffer[4096];
  for (bool closed = true; closed;) {
    closed = false;
    if (::lseek(listing, 0, SEEK_SET) != 0) break;
    for (ssize_t n; (n = ::getdents64(listing, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        int fd = std::atoi(entry->d_name);
        if (fd == listing || Kept(fd, a, b)) continue;
        ::close(fd);
        closed = true;
      }
    }
  }
  ::close(listing);
  return true;
}

// Without /proc either: every number the descriptor limit allows.
void CloseEveryNumberBut(int a, int b) {
  rlimit limit{};
  int64_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                     ? static_cast<int64_t>(limit.rlim_cur)
                     : int64_t{1} << 20;
  for (int64_t fd = 0; fd < last; ++fd) {
    if (!Kept(static_cast<int>(fd), a, b)) ::close(static_cast<int>(fd));
  }
}

// Closes every descriptor of the process but `a` and `b` (-1 for none).
void CloseAllBut(int a, int b) {
  int low = std::min(a, b);
  int high = std::max(a, b);
  if (low < 0) low = high;
  if (CloseRange(0, low - 1) && CloseRange(low + 1, high - 1) && CloseRange(high + 1, INT_MAX)) return;
  if (!CloseListedBut(a, b)) CloseEveryNumberBut(a, b);
}

// The standard three become /dev/null: nothing the helper's libraries write reaches the program's
// output or a pipe that cron waits on, and a descriptor it opens is never taken for one of them.
void StandardToNull(int keep) {
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd != keep && fd != null) ::dup2(null, fd);
  }
  if (null > 2) ::close(null);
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
  ::prctl(PR_SET_NAME, name);  // no host call: what a file server sees of the helper bears its name
  // First of all: the program's descriptors, its open of the database with the run's claim on it
  // among them, are not the helper's to hold, whatever it meets later. (A close, never an unlock:
  // the claim belongs to the open file that the fork shares, and an unlock would drop it.)
  CloseAllBut(keep, link);
  StandardToNull(keep);
  DefaultSignals();
  try {
    HelperLink helper_link(link);
    body(helper_link);
  } catch (...) {
    // Only a help: whatever went wrong ends the helper, and the program goes on without it.
  }
  _exit(0);
}

// In the helper: `fd` moved above the standard three, which become /dev/null there.
int AboveStandard(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return moved >= 0 ? moved : fd;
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

bool HelperLink::Receive(int& fd, int64_t& first, int64_t& second) {
  int64_t numbers[2] = {0, 0};
  iovec data{numbers, sizeof numbers};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(fd_, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;  // the program closed the link or ended
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
      header->cmsg_len != CMSG_LEN(sizeof(int))) {
    return false;
  }
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  if (n != static_cast<ssize_t>(sizeof numbers)) {
    ::close(fd);
    return false;
  }
  first = numbers[0];
  second = numbers[1];
  return true;
}

bool HelperProcess::Start(const char* name, int keep, const std::function<void(HelperLink&)>& body) {
  if (Running()) return false;
  int link[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, link) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) RunHelper(name, keep, AboveStandard(link[1]), body);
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

bool HelperProcess::Hand(int fd, int64_t first, int64_t second) {
  if (link_ < 0) return false;
  int64_t numbers[2] = {first, second};
  iovec data{numbers, sizeof numbers};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  ssize_t n;
  do {
    n = ::sendmsg(link_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof numbers);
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
