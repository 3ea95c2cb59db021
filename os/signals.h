// Signals during a run. SIGINT, SIGTERM and SIGHUP stop the walk at the next record boundary as a
// key does; a crash still gives the terminal back its modes and its cursor, and standard input its
// flags.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstdint>

#include <string>

namespace vozudo::platform {

// Installs the stop handlers (no SA_RESTART: a wait for a key ends at once; every host call of the
// file layer makes itself again when a signal interrupts it, so a stop never fails the call it met).
void InstallStopSignals();
namespace stop_signal_detail {
extern volatile sig_atomic_t first;  // set by the stop handler only
}
// 0, or the number of the first stop signal received. Inline: the walk reads it before every
// record.
inline int StopSignal() { return stop_signal_detail::first; }
namespace signal_news_detail {
extern volatile sig_atomic_t count;  // raised by the stop handler and the input's arrival signal only
}
// Raised by every stop signal and every arrival signal of standard input: two equal readings say
// that neither came between them. Inline: the walk reads it before every record.
inline uint32_t SignalNews() { return static_cast<uint32_t>(signal_news_detail::count); }
// For those two signals' handlers.
inline void RaiseSignalNews() {
  signal_news_detail::count = static_cast<sig_atomic_t>(static_cast<unsigned>(signal_news_detail::count) + 1u);
}
// Puts the stop signals back to their default action.
void RestoreStopSignals();

// What a crash handler puts back, with async-signal-safe calls only: the terminal modes found at
// start and the bytes that show the cursor again.
void GuardTerminalModes(int fd, const termios& saved);
void GuardCursorText(const std::string& show_cursor);
// The call that gives standard input back its flags and owner (async-signal-safe, and safe to
// call when there is nothing to give back), registered by whoever changes them.
void GuardInputFlags(void (*give_back)());
void InstallCrashHandlers();
// Calls `call` with `context` so that a crash inside it (a signal of the crash handlers, once they
// are installed) ends the call instead of the program: false when it crashed, the crash handlers
// then installed again. For a C library that does not survive a failed allocation; `call` itself
// must hold nothing that needs destroying, as a crash leaves it without unwinding.
bool CallContainingCrash(void (*call)(void* context), void* context);

// What a crash handler puts back, for an end that cannot go through the console's own (it ran out
// of memory): the terminal's modes, standard input's flags, the cursor shown. Allocates nothing.
void GiveTerminalBack();

}  // namespace vozudo::platform
