// vozudo_run_timed: runs a command and writes its wall time, its peak memory, its exit status and
// its CPU time (user and system, its reaped children's included) to a file; it also works where the
// command runs inside a terminal that the caller cannot wait on.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double SecondsOf(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

double Seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: vozudo_run_timed RESULT_FILE COMMAND [ARG...]\n"
                "writes \"<seconds> <peak KiB> <exit status> <CPU seconds>\" to RESULT_FILE\n",
                stderr);
    return 2;
  }
  double start = Seconds();
  pid_t child = fork();
  if (child < 0) {
    std::perror("vozudo_run_timed: fork");
    return 125;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "vozudo_run_timed: %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("vozudo_run_timed: wait4");
      return 125;
    }
  }
  double elapsed = Seconds() - start;
  int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  // Written to a temporary name and renamed, so a reader polling for the file sees it whole.
  char temporary[4096];
  std::snprintf(temporary, sizeof temporary, "%s.part", argv[1]);
  std::FILE* out = std::fopen(temporary, "w");
  if (out == nullptr) {
    std::perror("vozudo_run_timed: result file");
    return 125;
  }
  double cpu = SecondsOf(usage.ru_utime) + SecondsOf(usage.ru_stime);
  std::fprintf(out, "%.6f %ld %d %.6f\n", elapsed, usage.ru_maxrss, exit_status, cpu);
  if (std::fclose(out) != 0 || std::rename(temporary, argv[1]) != 0) {
    std::perror("vozudo_run_timed: result file");
    return 125;
  }
  return exit_status;
}
