// Standard output written out whole: short writes, interrupted writes and a non-blocking
// descriptor inherited from whatever started the program.
#include "os/std_output.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "os/process.h"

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

// A write that failed with EIO on a terminal: its line has hung up, and the hung-up terminal
// answers even the question whether it is one with EIO. Asked only after a failed write.
bool IsTerminalGone(int fd) { return isatty(fd) != 0 || errno == EIO; }

}  // namespace

std::string StdOutput::FailureText() const {
  return std::string("standard output could not be written: ") + std::strerror(failure_);
}

void StdOutput::Flush() {
  WriteOut(buffer_);
  buffer_.clear();
}

void StdOutput::PutWithoutRoom(std::string_view bytes) {
  Flush();
  WriteOut(bytes);
}

void StdOutput::WriteOut(std::string_view bytes) {
  size_t done = 0;
  while (!gone_ && done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // A non-blocking output that is full for now (a terminal or pipe whose reader lags):
      // waited for as a blocking one would be, not spun on.
      if (!WaitUntilWritable(fd_)) {
        failure_ = errno;
        gone_ = true;
      }
    } else {
      // The run goes on without its output either way.
      int error = n < 0 ? errno : EIO;
      bool reader_gone = error == EPIPE || (error == EIO && IsTerminalGone(fd_));
      if (!reader_gone) failure_ = error;
      gone_ = true;
    }
  }
}

int WriteWhole(std::string_view text) {
  StdOutput out(1);
  out.Put(text);
  out.Flush();
  if (out.Failure() == 0) return 0;
  TellOperator(out.FailureText());
  return 1;
}

}  // namespace vozudo::platform
