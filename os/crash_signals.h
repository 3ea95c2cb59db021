// The signals of a crash: the crash handlers take them, and every thread leaves them unblocked so
// that a crash anywhere ends the program as it would with one thread.
#pragma once

#include <csignal>

namespace vozudo::platform {

inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

}  // namespace vozudo::platform
