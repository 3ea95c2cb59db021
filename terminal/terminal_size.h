// The terminal's size in cells, and a count of the resizes signalled since the watch began.
#pragma once

#include <cstdint>
#include <optional>

namespace vozudo::platform {

struct TerminalSize {
  int rows = 0;
  int columns = 0;
  bool operator==(const TerminalSize&) const = default;
};

// The size of the terminal behind `fd`; nothing when `fd` is no terminal or reports no size.
std::optional<TerminalSize> QueryTerminalSize(int fd);

// Counts SIGWINCH from now on; calling it again changes nothing.
void WatchTerminalResize();
// Raised by every resize signal; compare two readings to learn whether the size may have changed.
uint32_t TerminalResizeCount();

}  // namespace vozudo::platform
