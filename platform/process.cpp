/*
 * Thin calls to the host, where a failed getcwd becomes an empty path and a failed write to
 * standard error ends the line silently.
 */
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/operator_line.h"

namespace vozudo::platform {

std::string WorkingDirectory() {
  std::string path(4096, '\0');
  // ERANGE means only that the buffer is too short, so it doubles, 4096 to 8192 and on.
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return {};
    path.resize(path.size() * 2);
  }
  // Cuts the unused zero bytes after the path.
  path.resize(path.find('\0'));
  return path;
}

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

bool IsTerminal(int fd) { return isatty(fd) != 0; }

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void TellOperator(std::string_view line) {
  std::string text = OperatorLine(line);
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = write(2, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody to tell
    // After a short write only the remainder is sent: 12 of 20 bytes written leaves 8.
    rest.remove_prefix(static_cast<size_t>(n));
  }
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
