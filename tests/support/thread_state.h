// For tests: the scheduler's state letter of one of this process's threads, read from /proc, so a
// test can wait until another thread really sleeps in a call rather than guess with a sleep.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace vozudo::test_support {

// 'R' running, 'S' asleep, ...; 0 when unknown.
inline char ThreadState(pid_t tid) {
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char stat[512];
  ssize_t n = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (n <= 0) return 0;
  std::string text(stat, static_cast<size_t>(n));
  size_t name_end = text.rfind(')');  // the thread's name may hold blanks and parentheses
  return name_end == std::string::npos || name_end + 2 >= text.size() ? 0 : text[name_end + 2];
}

}  // namespace vozudo::test_support
