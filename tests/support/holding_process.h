// For tests: a second process that takes hold of a file as another program on a live board does
// (a node's lock on a record, an upload's handle open for writing, another run's claim) and keeps
// it until the test lets go.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "dosfs/host_fs.h"
#include "tests/support/child_process.h"

namespace vozudo::test_support {

class HoldingProcess {
 public:
  // Runs `take` in a child process, which keeps whatever it took (descriptors, locks) until
  // Release. Waits, bounded by time, until `take` has answered.
  explicit HoldingProcess(const std::function<bool()>& take) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies takes its holder along
      ::alarm(static_cast<unsigned>(kChildBound.count()));  // and one that forgets it, in the end
      char answer = take() ? 'y' : 'n';
      if (::write(ready[1], &answer, 1) != 1) _exit(1);
      for (;;) ::pause();  // until Release ends it
    }
    ::close(ready[1]);
    char answer = 'n';
    if (pid_ > 0 && WaitReadable(ready[0]) && ::read(ready[0], &answer, 1) == 1) holds_ = answer == 'y';
    ::close(ready[0]);
  }
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;
  ~HoldingProcess() { Release(); }

  // Whether `take` took hold.
  bool Holds() const { return holds_; }
  // The child ends, and with it everything it held; waited for.
  void Release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int wait_status = 0;
    WaitChild(pid_, wait_status);
    pid_ = -1;
    holds_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool holds_ = false;
};

// The two kinds of byte-range lock a node may hold: one of its open file (open-file-description,
// as DOSEMU2 maps a DOS region lock) or one of its process (a classic fcntl lock, as DOSBox-X does).
enum class LockKind { OpenFile, Process };

// For `take`: a lock of `type` (F_WRLCK, F_RDLCK) on [offset, offset + length) of `path`.
inline bool TakeRangeLock(const std::string& path, LockKind kind, short type, off_t offset, off_t length) {
  int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  return ::fcntl(fd, kind == LockKind::OpenFile ? F_OFD_SETLK : F_SETLK, &lock) == 0;
}

// For `take`: a run's claim of `claim`'s kind on `path`, taken as a run takes it.
inline bool TakeRunClaim(const std::string& path, platform::RunClaim claim) {
  platform::HostFs& fs = platform::PosixFs();
  int fd = claim == platform::RunClaim::Changing ? fs.OpenForReadingAndWriting(path) : fs.OpenForReading(path);
  return fd >= 0 && fs.ClaimForRun(fd, claim) == 0;
}

// For `take`: `path` held open for writing, with `bytes` written to it first.
inline bool HoldOpenForWriting(const std::string& path, std::string_view bytes = {}) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  return fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

}  // namespace vozudo::test_support
