// Standard input that announces its own input: a terminal or a pipe armed to raise a signal when
// input arrives or the writer goes, so that a poll asks the system only when there is news.
//
// Its measured worth: the walk looks for a key before every record, and on an armed input a quiet
// look costs 0.9 ns against 168 ns for a poll() system call (bench/run --micro, BM_KeyPoll); with a
// system call a record instead, a run on bench/run's upper-case board to /dev/null takes 33% longer,
// and one in an 80 x 25 terminal, where the look is a read() of the terminal, 70% longer
// (bench/compare, medians of 20 pairs).
#pragma once

#include <csignal>
#include <cstdint>

namespace vozudo::platform {

// Makes `fd` signal this process on every arrival. False, with `fd` as it was, when the host
// refuses any step or another descriptor is armed already.
bool ArmInputSignal(int fd);
// Gives the armed descriptor back its flags, owner and signal as found, and the signal its old
// action. Uses async-signal-safe calls only, so a crash handler may call it; safe to call again.
void DisarmInputSignal();
namespace input_signal_detail {
extern volatile sig_atomic_t arrivals;  // raised by the signal handler only
}

// Raised by every arrival signal; compare two readings to learn whether input may have arrived.
// Inline: the walk reads it before every record.
inline uint32_t InputSignalCount() { return static_cast<uint32_t>(input_signal_detail::arrivals); }

}  // namespace vozudo::platform
