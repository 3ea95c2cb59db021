#include "platform/std_output.h"

#include <cerrno>
#include <unistd.h>

namespace vozudo::platform {

void StdOutput::Flush() {
  size_t done = 0;
  while (!gone_ && done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      continue;  // a non-blocking terminal that is momentarily full
    } else {
      gone_ = true;  // EPIPE and friends: the reader is gone; the run goes on without it
    }
  }
  buffer_.clear();
}

}  // namespace vozudo::platform
