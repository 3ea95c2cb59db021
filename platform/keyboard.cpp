// The keyboard on a raw terminal (decoded keys) or on redirected input (one byte a key).
#include "platform/keyboard.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "platform/signals.h"
#include "platform/terminal_description.h"
#include "platform/terminal_size.h"

namespace vozudo::platform {

namespace {

// Whether input is waiting, without waiting for it.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

Keyboard::Keyboard(int fd, bool is_terminal) : fd_(fd), is_terminal_(is_terminal) {
  if (!is_terminal_) return;
  if (auto description = TerminalDescription::Load(fd_)) {
    DefineTerminalKeys(decoder_, [&description](const char* name) { return description->Text(name); });
  }
  if (tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 0;  // a read gives what is there and never waits
  raw.c_cc[VTIME] = 0;
  raw_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
  if (raw_) GuardTerminalModes(fd_, saved_);  // a crash still gives the terminal its modes back
}

void Keyboard::Restore() {
  if (raw_) tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

// One decoding takes everything that has arrived, so that a key's sequence is not cut by the
// size of a read.
void Keyboard::ReadTerminal() {
  if (!raw_ && !Readable(fd_)) return;  // a terminal left in its own modes would make read wait
  char buffer[1024];
  std::string bytes;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
    if (n < static_cast<ssize_t>(sizeof buffer) || !Readable(fd_)) break;
  }
  if (bytes.empty()) return;
  for (const KeyPress& key : decoder_.Decode(bytes)) pending_.push_back(key);
}

bool Keyboard::TakePending(KeyPress& key) {
  if (pending_.empty()) return false;
  key = pending_.front();
  pending_.pop_front();
  return true;
}

PollResult Keyboard::ReadByte(KeyPress& key) {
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

PollResult Keyboard::Poll(KeyPress& key) {
  if (is_terminal_) {
    if (pending_.empty()) ReadTerminal();
    return TakePending(key) ? PollResult::Key : PollResult::None;
  }
  if (!Readable(fd_)) return PollResult::None;
  return ReadByte(key);
}

void Keyboard::DiscardTypedAhead() {
  pending_.clear();
  if (is_terminal_) tcflush(fd_, TCIFLUSH);
}

bool Keyboard::WaitKey(KeyPress& key) {
  if (TakePending(key)) return true;
  for (;;) {
    uint32_t resizes = TerminalResizeCount();
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, -1);
    if (ready < 0) {
      if (errno == EINTR && TerminalResizeCount() != resizes) continue;
      return false;
    }
    if (!is_terminal_) return ReadByte(key) == PollResult::Key;
    ReadTerminal();
    if (TakePending(key)) return true;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
  }
}

}  // namespace vozudo::platform
