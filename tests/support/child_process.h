// For tests: a program started in a child process with the standard handles, working directory
// and environment the test chose, and no other descriptor of the test's.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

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

}  // namespace vozudo::test_support
