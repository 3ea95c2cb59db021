// vozudo_failing_allocator: an LD_PRELOAD library for the end-to-end tests that makes the built
// program run out of memory from a chosen allocation on. Once an allocation has failed every later
// one fails too, so whatever the program does after its first failure (its report, its end, its
// lines for cron) must do without memory.
//
//   VOZUDO_FAIL_ALLOCATION_FROM=N  the N-th allocation made since main was entered, and every one
//                                  after it, fails (malloc, calloc, realloc and the aligned ones;
//                                  operator new and the C library's own allocations come through
//                                  them)
//   VOZUDO_ALLOCATION_COUNT=PATH   at exit the number of allocations made since main was entered
//                                  is written to PATH, so that a test learns how many a run makes
//
// It replaces the allocator's entry points rather than operator new alone, so that the C library's
// allocations (a directory stream, the time zone, a locale) fail as well, and the program is the
// built one, unchanged. Counting starts at main (the C library's start-up call is wrapped): what
// the loader and the libraries' own start-up allocate is the same in every run and is not the
// program's to handle.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_made{0};
long g_fail_from = 0;  // 0: none fails

// Counts one allocation of main's; true when it is to fail.
bool Refused() {
  if (!g_counting.load(std::memory_order_relaxed)) return false;
  long made = g_made.fetch_add(1, std::memory_order_relaxed) + 1;
  if (g_fail_from == 0 || made < g_fail_from) return false;
  errno = ENOMEM;
  return true;
}

using Main = int (*)(int, char**, char**);
Main g_main = nullptr;

int CountingMain(int argc, char** argv, char** envp) {
  const char* from = std::getenv("VOZUDO_FAIL_ALLOCATION_FROM");
  g_fail_from = from != nullptr ? std::atol(from) : 0;
  g_counting = true;
  return g_main(argc, argv, envp);
}

// Written at exit, whether main returned or the program called exit.
__attribute__((destructor)) void WriteCount() {
  if (!g_counting.exchange(false)) return;
  const char* path = std::getenv("VOZUDO_ALLOCATION_COUNT");
  if (path == nullptr) return;
  char text[32];
  int length = std::snprintf(text, sizeof text, "%ld\n", g_made.load());
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, text, static_cast<size_t>(length));
  (void)ignored;
  ::close(fd);
}

}  // namespace

extern "C" {

using StartMain = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);

int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtld_fini)(),
                      void* stack_end) {
  auto start = reinterpret_cast<StartMain>(::dlsym(RTLD_NEXT, "__libc_start_main"));
  g_main = main;
  return start(CountingMain, argc, argv, init, fini, rtld_fini, stack_end);
}

void* malloc(size_t size) { return Refused() ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return Refused() ? nullptr : __libc_calloc(count, size); }
// A refused realloc leaves the block as it was, as the C library's own does.
void* realloc(void* pointer, size_t size) { return Refused() ? nullptr : __libc_realloc(pointer, size); }
void free(void* pointer) { __libc_free(pointer); }
void* memalign(size_t alignment, size_t size) { return Refused() ? nullptr : __libc_memalign(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* pointer = memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *out = pointer;
  return 0;
}

}  // extern "C"
