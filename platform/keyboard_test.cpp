// The keyboard on a pseudo-terminal (raw mode, decoded keys) and on redirected input.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vozudo::platform {

// Declared outside the unnamed namespace so that it names the definition in the other test file;
// googletest finds it by the argument's type and prints keys with it when a comparison fails.
void PrintTo(const KeyPress& key, std::ostream* os);  // in key_decoder_test.cpp

namespace {

// A terminal with both ends in this process: what is written to the master arrives at the slave as
// typed input, and the slave is the descriptor given to the Keyboard.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // O_NOCTTY keeps the pair from becoming the test process's controlling terminal. The slave can
    // be opened only after grantpt and unlockpt; if a step fails, slave_ stays -1 and Ok gives
    // false.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool Ok() const { return slave_ >= 0; }
  int Slave() const { return slave_; }
  // Types `bytes` and waits until the terminal has them ready to be read.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Looks every 10 ms, at most 500 times, so about 5 seconds. The Keyboard must already have
    // made the terminal raw: in line mode, bytes without a line end do not count as waiting.
    for (int tries = 0; tries < 500; ++tries) {
      int waiting = 0;
      if (ioctl(slave_, FIONREAD, &waiting) == 0 && waiting >= static_cast<int>(bytes.size())) return;
      usleep(10000);
    }
    FAIL() << "the typed bytes did not arrive";
  }
  termios Modes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
  }

 private:
  int master_ = -1, slave_ = -1;
};

// The Keyboard loads a terminal description when it is built, so TERM is set before each test body
// and put back after it, or removed if there was none.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* term = std::getenv("TERM");
    had_term_ = term != nullptr;
    // Copied, since the setenv below may invalidate the pointer getenv gave.
    if (had_term_) saved_term_ = term;
    setenv("TERM", "xterm-256color", 1);
    ASSERT_TRUE(pty_.Ok());
  }
  void TearDown() override {
    if (had_term_) {
      setenv("TERM", saved_term_.c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }

  // Outlives a Keyboard local to a test body, so the destructor's Restore still has an open
  // descriptor.
  PseudoTerminal pty_;

 private:
  bool had_term_ = false;
  std::string saved_term_;
};

TEST_F(KeyboardTest, RawWithoutEchoForTheRunAndRestoredAfter) {
  termios before = pty_.Modes();
  // Echo must be on at first, or finding it off later would prove nothing.
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  {
    Keyboard keyboard(pty_.Slave(), true);
    termios during = pty_.Modes();
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(during.c_cc[VMIN], 0);
    keyboard.Restore();
    EXPECT_EQ(pty_.Modes().c_lflag, before.c_lflag);
    keyboard.Restore();  // a second time changes nothing
    EXPECT_EQ(pty_.Modes().c_lflag, before.c_lflag);
  }
  // The first Keyboard is gone by now; a new one can make the same terminal raw again.
  Keyboard keyboard(pty_.Slave(), true);
  EXPECT_EQ(pty_.Modes().c_lflag & ECHO, 0u);
}

TEST_F(KeyboardTest, DestroyingTheKeyboardRestoresTheTerminal) {
  termios before = pty_.Modes();
  { Keyboard keyboard(pty_.Slave(), true); }
  EXPECT_EQ(pty_.Modes().c_lflag, before.c_lflag);
  // The input flags are compared too, because raw mode also clears some of them, such as IXON and
  // ICRNL.
  EXPECT_EQ(pty_.Modes().c_iflag, before.c_iflag);
}

TEST_F(KeyboardTest, PollGivesDecodedKeysWithoutWaiting) {
  Keyboard keyboard(pty_.Slave(), true);
  KeyPress key;
  EXPECT_EQ(keyboard.Poll(key), PollResult::None);
  // Eleven bytes, four keys: Ctrl-Left, q, F1 and Ctrl-C. The first Poll reads and decodes them
  // all; the next three take theirs from the queue, and the last finds both queue and terminal
  // empty.
  pty_.Type("\x1b[1;5Dq\x1bOP\x03");
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{0, 0x73}));
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{'q', 0x10}));
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{0, 0x3B}));
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);  // Ctrl-C is a key, not a signal
  EXPECT_EQ(key, (KeyPress{3, 0x2E}));
  EXPECT_EQ(keyboard.Poll(key), PollResult::None);
}

TEST_F(KeyboardTest, LoneEscIsTheEscKey) {
  Keyboard keyboard(pty_.Slave(), true);
  pty_.Type("\x1b");
  KeyPress key;
  // The escape byte also begins longer sequences; with nothing after it, Poll must give the key at
  // once and not hold it back for more.
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{27, 0x01}));
}

TEST_F(KeyboardTest, DiscardDropsDecodedAndUnreadKeys) {
  Keyboard keyboard(pty_.Slave(), true);
  KeyPress key;
  pty_.Type("abc");
  // This Poll takes a and leaves b and c decoded in the queue, which the discard must clear. The
  // later xyz is never polled, so it is still in the terminal's own buffer and needs the flush.
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  keyboard.DiscardTypedAhead();
  EXPECT_EQ(keyboard.Poll(key), PollResult::None);
  pty_.Type("xyz");
  keyboard.DiscardTypedAhead();
  EXPECT_EQ(keyboard.Poll(key), PollResult::None);
}

TEST_F(KeyboardTest, WaitKeyTakesTheNextKey) {
  Keyboard keyboard(pty_.Slave(), true);
  pty_.Type("\x1b[15~z");
  KeyPress key;
  ASSERT_TRUE(keyboard.WaitKey(key));
  EXPECT_EQ(key, (KeyPress{0, 0x3F}));
  // Both keys came in with the first read, so z must come from the queue: a wait on the now empty
  // terminal would have no time limit.
  ASSERT_TRUE(keyboard.WaitKey(key));
  EXPECT_EQ(key, (KeyPress{'z', 0x2C}));
}

class Pipe {
 public:
  Pipe() { ok_ = pipe(fds_) == 0; }
  ~Pipe() {
    CloseWriter();
    if (ok_) close(fds_[0]);
  }
  bool Ok() const { return ok_; }
  int Reader() const { return fds_[0]; }
  void Write(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    if (ok_ && fds_[1] >= 0) close(fds_[1]);
    // Marks the end as closed, so the destructor does not close the same number again after a test
    // has done so.
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

TEST(RedirectedKeyboardTest, OneKeyPerByteUndecodedThenExhausted) {
  Pipe input;
  ASSERT_TRUE(input.Ok());
  Keyboard keyboard(input.Reader(), false);
  KeyPress key;
  EXPECT_EQ(keyboard.Poll(key), PollResult::None);  // nothing yet, and the writer is still there
  input.Write("\x1b[A");
  // Bytes already in the pipe stay readable after the writer closes. Only then does read give 0,
  // which Poll reports as Exhausted; with the writer open, an empty pipe gives None.
  input.CloseWriter();
  // On a terminal these three bytes would be one cursor key; here each is a key of its own with 0
  // as its second number.
  for (uint8_t expected : {uint8_t{0x1B}, uint8_t{'['}, uint8_t{'A'}}) {
    ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
    EXPECT_EQ(key, (KeyPress{expected, 0}));
  }
  EXPECT_EQ(keyboard.Poll(key), PollResult::Exhausted);
  // A closed pipe wakes the poll at once, so WaitKey gives false and does not hang.
  EXPECT_FALSE(keyboard.WaitKey(key));
}

TEST(RedirectedKeyboardTest, WaitKeyReadsOneByte) {
  Pipe input;
  ASSERT_TRUE(input.Ok());
  Keyboard keyboard(input.Reader(), false);
  input.Write("xy");
  KeyPress key;
  ASSERT_TRUE(keyboard.WaitKey(key));
  EXPECT_EQ(key, (KeyPress{'x', 0}));
  // The wait took only x from the pipe, so y is still there for Poll to read.
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{'y', 0}));
}

}  // namespace
}  // namespace vozudo::platform
