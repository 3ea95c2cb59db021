#include "platform/keyboard.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vozudo::platform {

Keyboard::Keyboard(int fd, bool is_terminal) : fd_(fd), is_terminal_(is_terminal) {
  if (!is_terminal_ || tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  raw_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
}

void Keyboard::Restore() {
  if (raw_) tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

void Keyboard::ReadAvailable() {
  unsigned char bytes[64];
  ssize_t n = ::read(fd_, bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i) pending_.push_back(KeyPress{bytes[i], 0});
}

PollResult Keyboard::Poll(KeyPress& key) {
  if (is_terminal_) {
    if (pending_.empty()) ReadAvailable();
    if (pending_.empty()) return PollResult::None;
    key = pending_.front();
    pending_.pop_front();
    return PollResult::Key;
  }
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, 0);
  if (ready == 0) return PollResult::None;
  unsigned char byte = 0;
  ssize_t n = ::read(fd_, &byte, 1);
  if (n == 1) {
    key = KeyPress{byte, 0};
    return PollResult::Key;
  }
  if (n == 0) return PollResult::Exhausted;
  if (errno == EAGAIN || errno == EINTR) return PollResult::None;
  return PollResult::Exhausted;  // an input that cannot be read any more has ended
}

void Keyboard::DiscardTypedAhead() {
  pending_.clear();
  if (is_terminal_) tcflush(fd_, TCIFLUSH);
}

bool Keyboard::WaitKey(KeyPress& key) {
  if (!pending_.empty()) {
    key = pending_.front();
    pending_.pop_front();
    return true;
  }
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, -1) <= 0) return false;
  ReadAvailable();
  if (pending_.empty()) return false;
  key = pending_.front();
  pending_.pop_front();
  return true;
}

}  // namespace vozudo::platform
