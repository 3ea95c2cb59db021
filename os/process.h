// The process around the run: its working directory, its environment, which of its standard
// handles are terminals, and its lines to the operator on standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vozudo::platform {

// The working directory as the host names it; empty when it cannot be read.
std::string WorkingDirectory();
// The value of an environment variable, or nullptr when it is not set.
const char* EnvironmentValue(const char* name);
bool IsTerminal(int fd);
// Whether the process has the memory a run needs to start and to end in order: the heap can give
// a block of `bytes` (given back at once). Below that even the report of a failure could not be
// raised, since the C++ run-time's own reserve for raising one may be missing as well.
bool HasMemoryToStart(size_t bytes);
// A closed output pipe must not kill the run: its writes then fail instead.
void IgnoreBrokenPipe();
// One line to standard error, as OperatorLine writes it.
void TellOperator(std::string_view line);
// The same for a line of plain text (no control or non-ASCII bytes), made without allocating, for
// a run that has run out of memory; a longer line than OperatorLine's room is cut.
void TellOperatorWithoutMemory(std::string_view plain_line);
// Writes all of `bytes` to `fd` now, through interrupted and short writes, allocating nothing;
// stops at the first failure: there is nobody left to tell.
void WriteAllNow(int fd, std::string_view bytes);
// The name of a signal: "SIGTERM".
std::string SignalName(int signal);

}  // namespace vozudo::platform
