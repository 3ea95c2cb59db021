/*
 * Runs a separate file system process that serves the board's directory at a second path and
 * applies the fault rules of one test. SetUp prepares a private mount namespace and two
 * directories beside the board, Mount starts the process and waits until the mount is visible, and
 * Unmount or TearDown ends it. Test and process talk through files in the control directory:
 * Release writes a gate file there, and the Fired methods read the record of faults that hit.
 * Mount clears that directory, so records must be read before the next Mount.
 */
#include "tests/e2e/fault_fs_board.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/wait_for.h"

namespace vozudo::e2e {
namespace {

// Safety nets for the waits below: generous, never a measure of how long anything takes.
constexpr auto kMountBound = std::chrono::seconds(20);
constexpr auto kFiredBound = std::chrono::seconds(30);
constexpr auto kDaemonExitBound = std::chrono::seconds(10);

}  // namespace

void FaultFsBoard::SetUp() {
  Board::SetUp();
#ifndef VOZUDO_FAULTFS
  GTEST_SKIP() << "vozudo_faultfs was not built: pkg-config found no fuse3 (install libfuse3-dev)";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount the fault file system";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse: " << std::strerror(errno);
  if (::access(VOZUDO_FAULTFS, X_OK) != 0) GTEST_SKIP() << "no " << VOZUDO_FAULTFS << ": " << std::strerror(errno);
  // Static, because the namespace belongs to the process and outlasts each test; later tests reuse
  // it.
  static bool in_private_namespace = false;
  if (!in_private_namespace) {
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "unshare(CLONE_NEWNS) refused: " << std::strerror(errno);
    // A new namespace can inherit shared propagation, which would carry the test's mounts back to
    // the host.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) GTEST_SKIP() << "cannot make / private";
    in_private_namespace = true;
  }
  // Beside the root, not inside it, so the served directory does not contain its own mount. Both
  // paths stay empty when SetUp skips earlier, which TearDown checks.
  mount_point_ = Root().string() + ".mnt";
  control_ = Root().string() + ".ctl";
  fs::create_directories(mount_point_);
  fs::create_directories(control_);
#endif
}

void FaultFsBoard::TearDown() {
  // Comes first, so that remove_all does not walk into a live mount and delete the board's files
  // through it.
  Unmount();
  std::error_code ignored;
  if (!mount_point_.empty()) fs::remove_all(mount_point_, ignored);
  if (!control_.empty()) fs::remove_all(control_, ignored);
  Board::TearDown();
}

void FaultFsBoard::Unmount() {
  // Also keeps -1 away from kill, where it would address every process the test may signal.
  if (daemon_ <= 0) return;
  Release("unmount");  // every stall, whatever its gate
  ::umount2(mount_point_.c_str(), MNT_DETACH);
  ::kill(daemon_, SIGTERM);
  int wait_status = 0;
  test_support::WaitChild(daemon_, wait_status, kDaemonExitBound);  // killed when it outstays the bound
  daemon_ = -1;
}

void FaultFsBoard::Mount(const std::vector<std::string>& rules) {
#ifdef VOZUDO_FAULTFS
  Unmount();
  // A gate file left from the last mount, such as "unmount", could release new stalls at once, and
  // old fired lines would be counted again.
  for (const auto& entry : fs::directory_iterator(control_)) fs::remove(entry.path());
  std::vector<std::string> args = {VOZUDO_FAULTFS, "--control", control_.string()};
  for (const std::string& rule : rules) {
    args.push_back("--fault");
    args.push_back(rule);
  }
  args.push_back(Root().string());
  args.push_back(mount_point_.string());
  fs::path daemon_log = control_ / "daemon.log";
  int log = ::open(daemon_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(log, 0) << std::strerror(errno);
  ASSERT_GE(null, 0) << std::strerror(errno);
  test_support::ChildSetup child;
  child.argv = args;
  child.env = test_support::ThisEnvironment();
  child.input = null;
  child.output = log;
  child.errors = log;
  child.before_exec = [] {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test process that dies takes its file system along
    return 0;
  };
  daemon_ = test_support::StartChild(child);
  ::close(log);
  ::close(null);
  ASSERT_GE(daemon_, 0);
  bool exited = false;
  bool mounted = test_support::WaitFor(
      [&] {
        // A process that ends early stops the wait at once instead of using up the bound. This
        // call also reaps it, so its pid is dropped below and never signalled later.
        if (::waitpid(daemon_, nullptr, WNOHANG) == daemon_) return exited = true;
        struct stat mount_st {}, parent_st {};
        // Until the mount is up, the directory has the same device number as its parent; a
        // different one shows that it is being served.
        return ::stat(mount_point_.c_str(), &mount_st) == 0 &&
               ::stat(mount_point_.parent_path().c_str(), &parent_st) == 0 && mount_st.st_dev != parent_st.st_dev;
      },
      kMountBound);
  if (exited) daemon_ = -1;
  ASSERT_TRUE(mounted && !exited) << "vozudo_faultfs did not mount: " << test_support::FileBytes(daemon_log);
#else
  (void)rules;
#endif
}

// The temporary stream is closed at the end of the statement, so the gate file is complete on
// return.
void FaultFsBoard::Release(const std::string& gate) const { std::ofstream(control_ / gate) << "go\n"; }

std::string FaultFsBoard::FiredText() const { return test_support::FileBytes(control_ / "fired"); }

std::vector<std::string> FaultFsBoard::Fired() const {
  std::vector<std::string> lines;
  std::istringstream in(FiredText());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t FaultFsBoard::FiredCount(const std::string& prefix) const {
  size_t count = 0;
  // Adds 1 for each line that begins with the prefix. End a prefix with a space after the call
  // number, as "read FILES.DAT #2 ", or it would also match #20.
  for (const std::string& line : Fired()) count += line.compare(0, prefix.size(), prefix) == 0;
  return count;
}

bool FaultFsBoard::WaitForFired(const std::string& prefix) const {
  return test_support::WaitFor([&] { return FiredCount(prefix) > 0; }, kFiredBound);
}

}  // namespace vozudo::e2e
