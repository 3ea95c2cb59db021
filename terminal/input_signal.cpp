// Arrival signals on standard input through O_ASYNC, its owner and its signal number.
#include "terminal/input_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "os/signals.h"

namespace vozudo::platform {

namespace {

// Not SIGIO: setting O_ASYNC on a terminal makes its foreground process group the owner until
// F_SETOWN takes it back, and an arrival in between signals every process of the job. SIGURG is
// ignored by default, so those processes never notice.
constexpr int kInputSignal = SIGURG;

// What the armed descriptor had before; written before any change, read by DisarmInputSignal.
int g_fd = -1;
bool g_had_async = false;
f_owner_ex g_owner{};
int g_signal = 0;
struct sigaction g_previous_action {};

void CountArrival(int) {
  input_signal_detail::arrivals = static_cast<sig_atomic_t>(static_cast<unsigned>(input_signal_detail::arrivals) + 1u);
  RaiseSignalNews();
}

}  // namespace

volatile sig_atomic_t input_signal_detail::arrivals = 0;

bool ArmInputSignal(int fd) {
  if (g_fd >= 0 || fd < 0) return false;
  int flags = fcntl(fd, F_GETFL);
  f_owner_ex owner{};
  int signal = fcntl(fd, F_GETSIG);
  if (flags < 0 || signal < 0 || fcntl(fd, F_GETOWN_EX, &owner) != 0) return false;
  GuardInputFlags(DisarmInputSignal);  // a crash from here on still gives them back

  struct sigaction action {};
  action.sa_handler = CountArrival;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // an arrival must not break the run's reads and writes
  if (sigaction(kInputSignal, &action, &g_previous_action) != 0) return false;
  g_had_async = (flags & O_ASYNC) != 0;
  g_owner = owner;
  g_signal = signal;
  g_fd = fd;

  f_owner_ex self{F_OWNER_PID, getpid()};
  // The owner is set again after O_ASYNC because a terminal takes it over at that moment.
  bool armed = fcntl(fd, F_SETSIG, kInputSignal) == 0 && fcntl(fd, F_SETOWN_EX, &self) == 0 &&
               fcntl(fd, F_SETFL, flags | O_ASYNC) == 0 && fcntl(fd, F_SETOWN_EX, &self) == 0;
  if (!armed) DisarmInputSignal();
  return armed;
}

void DisarmInputSignal() {
  int fd = g_fd;
  if (fd < 0) return;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !g_had_async) fcntl(fd, F_SETFL, flags & ~O_ASYNC);
  fcntl(fd, F_SETOWN_EX, &g_owner);
  fcntl(fd, F_SETSIG, g_signal);
  sigaction(kInputSignal, &g_previous_action, nullptr);
  g_fd = -1;
}

}  // namespace vozudo::platform
