// The keyboard on a raw terminal (decoded keys) or on redirected input (one byte a key).
#include "terminal/keyboard.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal/input_signal.h"
#include "os/signals.h"
#include "terminal/terminal_description.h"
#include "terminal/terminal_size.h"

namespace vozudo::platform {

namespace {

enum class Readiness : uint8_t { Ready, Nothing, Interrupted };

// Whether input is waiting, without waiting for it. Even a poll that does not wait can be
// interrupted by a signal, and then nothing is known.
Readiness ReadinessOf(int fd) {
  pollfd p{fd, POLLIN, 0};
  int ready = ::poll(&p, 1, 0);
  if (ready > 0) return Readiness::Ready;
  return ready < 0 && errno == EINTR ? Readiness::Interrupted : Readiness::Nothing;
}

bool Readable(int fd) { return ReadinessOf(fd) == Readiness::Ready; }

}  // namespace

class Keyboard::Remarking {
 public:
  explicit Remarking(Keyboard& keyboard) : keyboard_(keyboard) {}
  ~Remarking() { keyboard_.quiet_at_ = keyboard_.QuietAt(); }
  Remarking(const Remarking&) = delete;
  Remarking& operator=(const Remarking&) = delete;

 private:
  Keyboard& keyboard_;
};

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
  Remarking remark(*this);
  if (watch_ == Watch::Signalled) DisarmInputSignal();
  watch_ = Watch::Asking;
  if (raw_) tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

// Only a raw terminal or a pipe can announce its input; a file or a device is asked every time
// (a file ends the walk at its first poll anyway).
void Keyboard::StartWatching() {
  watch_ = Watch::Asking;
  struct stat st {};
  bool can_signal = is_terminal_ ? raw_ : fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode);
  if (can_signal && ArmInputSignal(fd_)) watch_ = Watch::Signalled;
}

// Armed before the first look, so that input arriving from then on is signalled and what came
// before is seen by that look; the count is read before each look for the same reason.
bool Keyboard::ShouldLook() {
  if (watch_ == Watch::NotYet) StartWatching();
  if (watch_ == Watch::Asking) return true;
  uint32_t signals = InputSignalCount();
  if (!look_again_ && signals == signals_seen_) return false;
  look_again_ = false;
  signals_seen_ = signals;
  return true;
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

// A terminal's look reads all that has arrived; a pipe's reads one byte, so after a byte (or the
// end, or an interrupted read) the next poll looks again.
PollResult Keyboard::Look(KeyPress& key) {
  Remarking remark(*this);
  return LookAtInput(key);
}

PollResult Keyboard::LookAtInput(KeyPress& key) {
  if (!Reads()) return PollResult::None;
  if (is_terminal_) {
    if (pending_.empty() && ShouldLook()) ReadTerminal();
    return TakePending(key) ? PollResult::Key : PollResult::None;
  }
  if (!ShouldLook()) return PollResult::None;
  Readiness readiness = ReadinessOf(fd_);
  if (readiness == Readiness::Nothing) return PollResult::None;
  look_again_ = true;
  return readiness == Readiness::Ready ? ReadByte(key) : PollResult::None;
}

void Keyboard::DiscardTypedAhead() {
  Remarking remark(*this);
  pending_.clear();
  if (is_terminal_) tcflush(fd_, TCIFLUSH);
}

bool Keyboard::WaitKey(KeyPress& key) {
  Remarking remark(*this);
  if (!Reads()) return false;
  if (TakePending(key)) return true;
  for (;;) {
    uint32_t resizes = TerminalResizeCount();
    uint32_t arrivals = InputSignalCount();
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, -1);
    if (ready < 0) {
      // A stop signal ends the wait; the program's own signals (a resize, the input's arrival,
      // the screen's frame timer) do not.
      if (errno == EINTR &&
          (StopSignal() == 0 || TerminalResizeCount() != resizes || InputSignalCount() != arrivals)) {
        continue;
      }
      return false;
    }
    if (!is_terminal_) return ReadByte(key) == PollResult::Key;
    ReadTerminal();
    if (TakePending(key)) return true;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
  }
}

}  // namespace vozudo::platform
