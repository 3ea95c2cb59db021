// The terminal size from the kernel, and the SIGWINCH counter with its handler.
#include "terminal/terminal_size.h"

#include <atomic>
#include <csignal>
#include <sys/ioctl.h>

namespace vozudo::platform {

namespace {

// Written only by the signal handler: a lock-free atomic is safe to touch there.
std::atomic<uint32_t> resize_count{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

void CountResize(int) { resize_count.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

std::optional<TerminalSize> QueryTerminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return std::nullopt;
  return TerminalSize{size.ws_row, size.ws_col};
}

void WatchTerminalResize() {
  static bool watching = false;
  if (watching) return;
  struct sigaction action {};
  action.sa_handler = CountResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  watching = sigaction(SIGWINCH, &action, nullptr) == 0;
}

uint32_t TerminalResizeCount() { return resize_count.load(std::memory_order_relaxed); }

}  // namespace vozudo::platform
