// For tests: a program started in a child process with the standard handles, working directory
// and environment the test chose, and no other descriptor of the test's.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace vozudo::test_support {

struct ChildSetup {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::string> env;   // the whole environment, "NAME=value" each
  std::string cwd;                // empty: the test's own
  // The child's standard input, output and error; -1 leaves the test's own in place.
  int input = -1;
  int output = -1;
  int errors = -1;
  // Runs in the child last before the program starts; a result other than 0 ends the child
  // with that exit status.
  std::function<int()> before_exec;
};

// Gives the child's pid, or -1 when there is none. The child ends with 126 when it cannot enter
// its working directory and 127 when the program cannot be started.
inline pid_t StartChild(const ChildSetup& setup) {
  // Built before the fork, so that the child only places handles and starts the program.
  std::vector<std::string> argv_strings = setup.argv, env_strings = setup.env;
  std::vector<char*> argv, envp;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Lifted above the standard handles first, so that none is overwritten before it is placed
  // (the test itself may run with no standard input at all).
  const int wanted[3] = {setup.input, setup.output, setup.errors};
  int lifted[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    if (wanted[i] >= 0) lifted[i] = ::fcntl(wanted[i], F_DUPFD, 10);
  }
  for (int i = 0; i < 3; ++i) {
    if (lifted[i] >= 0) ::dup2(lifted[i], i);
  }
  ::close_range(3, ~0U, 0);
  if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) _exit(126);
  if (setup.before_exec) {
    if (int status = setup.before_exec(); status != 0) _exit(status);
  }
  ::execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// A safety net for a child that never ends, generous for a sanitizer build on a loaded machine;
// never a measure of how long a run takes.
constexpr std::chrono::seconds kChildBound{300};

// Waits until `fd` has something to read or its writers are gone, at most `bound`; false when
// the time passed.
inline bool WaitReadable(int fd, std::chrono::milliseconds bound = kChildBound) {
  auto give_up = std::chrono::steady_clock::now() + bound;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    int n = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (n != 0 && !(n < 0 && errno == EINTR)) return true;  // an error: the read that follows tells
    if (n == 0) return false;
  }
}

// Waits until the child has ended, at most `bound`; a child still running then is killed.
// Gives whether it ended by itself; `wait_status` is waitpid's either way.
inline bool WaitChild(pid_t pid, int& wait_status, std::chrono::milliseconds bound = kChildBound) {
  if (pid <= 0) return false;  // no child: waitpid would wait for any other
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = true;
  if (pidfd >= 0) {
    auto give_up = std::chrono::steady_clock::now() + bound;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      pollfd ready{pidfd, POLLIN, 0};
      int n = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (n > 0) break;
      if (n == 0) {
        ended = false;
        ::kill(pid, SIGKILL);
        break;
      }
      if (errno != EINTR) break;  // then waitpid waits without a bound
    }
    ::close(pidfd);
  }
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return ended;
}

// The test's own environment, "NAME=value" each, for a child that should see what the test sees.
inline std::vector<std::string> ThisEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

// What a child wrote so far to `fd`, a file in memory (memfd_create) or on disk: only what stands
// there now, since something the child left running may still be writing.
inline std::string CaughtBytes(int fd) {
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

struct ChildRun {
  bool ended = false;  // by itself within the bound; otherwise it was killed
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output, when the setup left it to the run
  std::string errors;  // standard error, likewise
};

// Runs the child to its end, at most `bound`. A standard output or error the setup leaves
// unplaced is caught in a file in memory rather than a pipe: a child that writes more than a pipe
// holds never stalls, and whatever it leaves running cannot hold the test up waiting for an end
// of file.
inline ChildRun RunChild(ChildSetup setup, std::chrono::milliseconds bound = kChildBound) {
  ChildRun run;
  int caught[2] = {-1, -1};
  int* placed[2] = {&setup.output, &setup.errors};
  for (int i = 0; i < 2; ++i) {
    if (*placed[i] >= 0) continue;
    caught[i] = ::memfd_create("child-output", MFD_CLOEXEC);
    *placed[i] = caught[i];
  }
  pid_t pid = StartChild(setup);
  int wait_status = 0;
  run.ended = WaitChild(pid, wait_status, bound);
  if (pid > 0) run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  std::string* into[2] = {&run.output, &run.errors};
  for (int i = 0; i < 2; ++i) {
    if (caught[i] < 0) continue;
    *into[i] = CaughtBytes(caught[i]);
    ::close(caught[i]);
  }
  return run;
}

}  // namespace vozudo::test_support
