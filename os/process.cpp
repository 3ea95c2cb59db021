#include "os/process.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "os/operator_line.h"

namespace vozudo::platform {

std::string WorkingDirectory() {
  std::string path(4096, '\0');
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return {};
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

bool HasMemoryToStart(size_t bytes) {
  void* block = std::malloc(bytes);
  std::free(block);
  return block != nullptr;
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void WriteAllNow(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void TellOperator(std::string_view line) { WriteAllNow(2, OperatorLine(line)); }

// The escaping is left out: the line is plain text, and it would need room of its own.
void TellOperatorWithoutMemory(std::string_view plain_line) {
  char text[128];
  size_t length = 0;
  for (std::string_view piece : {std::string_view(kOperatorLinePrefix), plain_line}) {
    size_t take = std::min(piece.size(), sizeof text - 1 - length);
    std::memcpy(text + length, piece.data(), take);
    length += take;
  }
  text[length++] = '\n';
  WriteAllNow(2, std::string_view(text, length));
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace vozudo::platform
