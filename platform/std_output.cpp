// Standard output written out whole: short writes, interrupted writes and a non-blocking
// descriptor inherited from whatever started the program.
#include "platform/std_output.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vozudo::platform {

namespace {

// Sleeps until `fd` takes bytes again; false when it cannot be waited for. A closed reader
// wakes it too, and the write after it tells.
bool WaitUntilWritable(int fd) {
  pollfd wanted{fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&wanted, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void StdOutput::Flush() {
  size_t done = 0;
  while (!gone_ && done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // A non-blocking output that is full for now (a terminal or pipe whose reader lags):
      // waited for as a blocking one would be, not spun on.
      if (!WaitUntilWritable(fd_)) gone_ = true;
    } else {
      gone_ = true;  // EPIPE and friends: the reader is gone; the run goes on without it
    }
  }
  buffer_.clear();
}

}  // namespace vozudo::platform
