// The keyboard on a pseudo-terminal (raw mode, decoded keys) and on redirected input.
#include "terminal/keyboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/thread_state.h"

namespace vozudo::platform {

void PrintTo(const KeyPress& key, std::ostream* os);  // in key_decoder_test.cpp

namespace {

// What the keyboard may change on its descriptor while it waits for arrival signals.
struct Ownership {
  int async = 0;
  f_owner_ex owner{};
  int signal = 0;
  bool operator==(const Ownership& other) const {
    return async == other.async && owner.type == other.owner.type && owner.pid == other.owner.pid &&
           signal == other.signal;
  }
};

Ownership OwnershipOf(int fd) {
  Ownership found;
  found.async = fcntl(fd, F_GETFL) & O_ASYNC;
  fcntl(fd, F_GETOWN_EX, &found.owner);
  found.signal = fcntl(fd, F_GETSIG);
  return found;
}

bool SignalsThisProcess(int fd) {
  Ownership now = OwnershipOf(fd);
  return now.async != 0 && now.owner.type == F_OWNER_PID && now.owner.pid == getpid();
}

// A safety net for the waits below, generous on a loaded machine; never a measure of speed.
constexpr auto kPatience = std::chrono::seconds(30);

// Polls as the walk does, one poll a record, until a key or the end; an arrival signalled by
// another CPU may take a moment, so the walk is long but bounded in time.
PollResult WalkUntilInput(Keyboard& keyboard, KeyPress& key, int& polls) {
  auto give_up = std::chrono::steady_clock::now() + kPatience;
  for (polls = 1;; ++polls) {
    PollResult result = keyboard.Poll(key);
    if (result != PollResult::None) return result;
    if (polls % 100 == 0) {
      if (std::chrono::steady_clock::now() > give_up) return PollResult::None;
      usleep(1000);
    }
  }
}

class PseudoTerminal {
 public:
  PseudoTerminal() {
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
  // Types `bytes` as a terminal's keys come, from another process, and waits until the terminal
  // has them ready to be read. Not from the test's own thread: under ThreadSanitizer an arrival
  // signal that the kernel sends within microseconds of the thread's own write to the terminal
  // is, on a loaded machine, now and then never passed on to the program's handler (the kernel
  // shows it sent and delivered each time), while one that comes from another process's write is.
  void Type(const std::string& bytes) {
    pid_t typist = ::fork();
    if (typist == 0) {
      ssize_t written = ::write(master_, bytes.data(), bytes.size());
      ::_exit(written == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
    }
    ASSERT_GT(typist, 0);
    int status = 0;
    ASSERT_TRUE(test_support::WaitChild(typist, status, kPatience)) << "the typist did not end";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the typist could not write";
    for (auto give_up = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < give_up;) {
      int waiting = 0;
      if (ioctl(slave_, FIONREAD, &waiting) == 0 && waiting >= static_cast<int>(bytes.size())) return;
      usleep(1000);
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

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* term = std::getenv("TERM");
    had_term_ = term != nullptr;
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

  PseudoTerminal pty_;

 private:
  bool had_term_ = false;
  std::string saved_term_;
};

TEST_F(KeyboardTest, RawWithoutEchoForTheRunAndRestoredAfter) {
  termios before = pty_.Modes();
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
  Keyboard keyboard(pty_.Slave(), true);
  EXPECT_EQ(pty_.Modes().c_lflag & ECHO, 0u);
}

TEST_F(KeyboardTest, DestroyingTheKeyboardRestoresTheTerminal) {
  termios before = pty_.Modes();
  { Keyboard keyboard(pty_.Slave(), true); }
  EXPECT_EQ(pty_.Modes().c_lflag, before.c_lflag);
  EXPECT_EQ(pty_.Modes().c_iflag, before.c_iflag);
}

TEST_F(KeyboardTest, PollGivesDecodedKeysWithoutWaiting) {
  Keyboard keyboard(pty_.Slave(), true);
  KeyPress key;
  EXPECT_EQ(keyboard.Poll(key), PollResult::None);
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
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{27, 0x01}));
}

TEST_F(KeyboardTest, DiscardDropsDecodedAndUnreadKeys) {
  Keyboard keyboard(pty_.Slave(), true);
  KeyPress key;
  pty_.Type("abc");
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
  ASSERT_TRUE(keyboard.WaitKey(key));
  EXPECT_EQ(key, (KeyPress{'z', 0x2C}));
}

// Keys a wait decoded beyond the one it gave are the next polls', after the input was armed.
TEST_F(KeyboardTest, KeysLeftByAWaitAreTakenByThePollsAfterIt) {
  Keyboard keyboard(pty_.Slave(), true);
  KeyPress key;
  ASSERT_EQ(keyboard.Poll(key), PollResult::None);
  ASSERT_EQ(keyboard.Poll(key), PollResult::None);
  pty_.Type("\x1b[15~zq");
  ASSERT_TRUE(keyboard.WaitKey(key));
  EXPECT_EQ(key, (KeyPress{0, 0x3F}));
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{'z', 0x2C}));
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{'q', 0x10}));
  EXPECT_EQ(keyboard.Poll(key), PollResult::None);
}

TEST_F(KeyboardTest, KeyTypedBeforeTheFirstPollIsTakenByIt) {
  Keyboard keyboard(pty_.Slave(), true);
  pty_.Type("k");  // before the input is armed: only the first poll's own look can see it
  KeyPress key;
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{'k', 0x25}));
}

TEST_F(KeyboardTest, KeyTypedDuringTheWalkIsSignalledAndTaken) {
  Keyboard keyboard(pty_.Slave(), true);
  KeyPress key;
  EXPECT_EQ(keyboard.Poll(key), PollResult::None);
  EXPECT_TRUE(SignalsThisProcess(pty_.Slave()));
  for (int n = 0; n < 100; ++n) ASSERT_EQ(keyboard.Poll(key), PollResult::None);
  pty_.Type("\x1bOP");
  int polls = 0;
  ASSERT_EQ(WalkUntilInput(keyboard, key, polls), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{0, 0x3B}));
  EXPECT_EQ(keyboard.Poll(key), PollResult::None);
}

TEST_F(KeyboardTest, TerminalFlagsAndOwnerAreGivenBack) {
  Ownership before = OwnershipOf(pty_.Slave());
  {
    Keyboard keyboard(pty_.Slave(), true);
    KeyPress key;
    keyboard.Poll(key);
    EXPECT_TRUE(SignalsThisProcess(pty_.Slave()));
    keyboard.Restore();
    EXPECT_EQ(OwnershipOf(pty_.Slave()), before);
    EXPECT_EQ(keyboard.Poll(key), PollResult::None);  // still polls, asking every time
    EXPECT_EQ(OwnershipOf(pty_.Slave()), before);
  }
  {
    Keyboard keyboard(pty_.Slave(), true);
    KeyPress key;
    keyboard.Poll(key);
  }
  EXPECT_EQ(OwnershipOf(pty_.Slave()), before) << "destroying the keyboard gives them back too";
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
    fds_[1] = -1;
  }
  int Writer() const { return fds_[1]; }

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
  input.CloseWriter();
  for (uint8_t expected : {uint8_t{0x1B}, uint8_t{'['}, uint8_t{'A'}}) {
    ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
    EXPECT_EQ(key, (KeyPress{expected, 0}));
  }
  EXPECT_EQ(keyboard.Poll(key), PollResult::Exhausted);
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
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{'y', 0}));
}

// A pipe armed for arrival signals: what happens during the walk, written by another thread as a
// feeding program would.
TEST(RedirectedKeyboardTest, PipeEventsDuringTheWalkAreSeen) {
  struct Case {
    const char* what;
    std::function<void(Pipe&)> event;
    PollResult expected;
  };
  const Case cases[] = {
      {"a byte stops the walk", [](Pipe& input) { input.Write("q"); }, PollResult::Key},
      {"the writer closing ends the run", [](Pipe& input) { input.CloseWriter(); }, PollResult::Exhausted},
  };
  for (const Case& c : cases) {
    Pipe input;
    ASSERT_TRUE(input.Ok());
    Keyboard keyboard(input.Reader(), false);
    KeyPress key;
    EXPECT_EQ(keyboard.Poll(key), PollResult::None) << c.what;
    EXPECT_TRUE(SignalsThisProcess(input.Reader())) << c.what;
    for (int n = 0; n < 100; ++n) ASSERT_EQ(keyboard.Poll(key), PollResult::None) << c.what;
    std::thread feeder([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.event(input);
    });
    int polls = 0;
    PollResult result = WalkUntilInput(keyboard, key, polls);
    feeder.join();
    EXPECT_EQ(result, c.expected) << c.what << " (after " << polls << " polls)";
    if (c.expected == PollResult::Key) {
      EXPECT_EQ(key, (KeyPress{'q', 0})) << c.what;
      EXPECT_EQ(keyboard.Poll(key), PollResult::None) << c.what << ": the byte is gone";
    }
  }
}

// Without another thread the arrival signal comes back with the write itself: the very next poll
// sees it, and each byte of a burst is one key.
TEST(RedirectedKeyboardTest, ArrivalIsSeenByTheNextPoll) {
  Pipe input;
  ASSERT_TRUE(input.Ok());
  Keyboard keyboard(input.Reader(), false);
  KeyPress key;
  ASSERT_EQ(keyboard.Poll(key), PollResult::None);
  ASSERT_EQ(keyboard.Poll(key), PollResult::None);
  input.Write("ab");
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{'a', 0}));
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{'b', 0}));
  EXPECT_EQ(keyboard.Poll(key), PollResult::None);
  input.CloseWriter();
  EXPECT_EQ(keyboard.Poll(key), PollResult::Exhausted);
  EXPECT_EQ(keyboard.Poll(key), PollResult::Exhausted) << "the end stays the end";
}

TEST(RedirectedKeyboardTest, ByteWaitingBeforeTheFirstPollIsTakenByIt) {
  Pipe input;
  ASSERT_TRUE(input.Ok());
  input.Write("x");
  Keyboard keyboard(input.Reader(), false);
  KeyPress key;
  ASSERT_EQ(keyboard.Poll(key), PollResult::Key);
  EXPECT_EQ(key, (KeyPress{'x', 0}));
}

TEST(RedirectedKeyboardTest, PipeFlagsAndOwnerAreGivenBack) {
  Pipe input;
  ASSERT_TRUE(input.Ok());
  int reader = input.Reader();
  fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) | O_NONBLOCK);  // flags of its own stay as they are
  Ownership before = OwnershipOf(reader);
  int flags_before = fcntl(reader, F_GETFL);
  {
    Keyboard keyboard(reader, false);
    KeyPress key;
    EXPECT_EQ(keyboard.Poll(key), PollResult::None);
    EXPECT_TRUE(SignalsThisProcess(reader));
    keyboard.Restore();
    EXPECT_EQ(OwnershipOf(reader), before);
    EXPECT_EQ(fcntl(reader, F_GETFL), flags_before);
    input.Write("y");
    ASSERT_EQ(keyboard.Poll(key), PollResult::Key) << "after Restore every poll asks";
  }
  {
    Keyboard keyboard(reader, false);
    KeyPress key;
    keyboard.Poll(key);
  }
  EXPECT_EQ(OwnershipOf(reader), before);
  EXPECT_EQ(fcntl(reader, F_GETFL), flags_before);
}

TEST(RedirectedKeyboardTest, AnArrivalSignalDoesNotEndAWait) {
  Pipe input;
  ASSERT_TRUE(input.Ok());
  Keyboard keyboard(input.Reader(), false);
  KeyPress key;
  ASSERT_EQ(keyboard.Poll(key), PollResult::None);
  const pid_t waiter = gettid();
  std::thread feeder([&] {
    // Only once the wait sleeps, however late a loaded machine lets it get there.
    for (auto give_up = std::chrono::steady_clock::now() + kPatience;
         test_support::ThreadState(waiter) != 'S' && std::chrono::steady_clock::now() < give_up;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    input.Write("z");
  });
  bool got = keyboard.WaitKey(key);
  feeder.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(key, (KeyPress{'z', 0}));
}

// A file or a device is never armed: its first poll reads, as it always did.
TEST(RedirectedKeyboardTest, FilesAndDevicesAreReadAtTheFirstPoll) {
  ScratchDirectory scratch;
  struct Case {
    const char* what;
    std::string path;
    PollResult expected;
  };
  scratch.Write("keys", "k");
  scratch.Write("empty", "");
  const Case cases[] = {
      {"a file with a byte", scratch.Path("keys"), PollResult::Key},
      {"an empty file", scratch.Path("empty"), PollResult::Exhausted},
      {"the null device", "/dev/null", PollResult::Exhausted},
  };
  for (const Case& c : cases) {
    int fd = open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.what;
    {
      Keyboard keyboard(fd, false);
      KeyPress key;
      EXPECT_EQ(keyboard.Poll(key), c.expected) << c.what;
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_ASYNC, 0) << c.what;
    }
    close(fd);
  }
}

}  // namespace
}  // namespace vozudo::platform
