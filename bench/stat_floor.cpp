// vozudo_stat_floor: looks up every path listed in a file (one a line) with statx from THREADS
// threads at once and prints the seconds it took and the CPU seconds it spent (user and system,
// every thread's): the floor of a cold run's metadata waits, and of the kernel's work for them.
//
//   vozudo_stat_floor THREADS LIST
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: vozudo_stat_floor THREADS LIST\n", stderr);
    return 2;
  }
  int threads = std::atoi(argv[1]);
  if (threads < 1) threads = 1;
  std::vector<std::string> paths;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) paths.push_back(line);
  }
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      struct statx st {};
      for (size_t i; (i = next.fetch_add(1)) < paths.size();) {
        if (statx(AT_FDCWD, paths[i].c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0) failed.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::printf("%.4f %.4f\n", seconds, cpu);
  if (failed.load() > 0) std::fprintf(stderr, "vozudo_stat_floor: %zu paths not found\n", failed.load());
  return 0;
}
