// A line for the operator on standard error, as cron mails it: no byte of it may move a terminal
// or a mail reader, whatever a record or a host name holds.
#pragma once

#include <string>
#include <string_view>

namespace vozudo::platform {

// "vozudo: ", then `line` with every control byte (below 20h, and 7Fh) written as \xNN, then LF.
std::string OperatorLine(std::string_view line);

}  // namespace vozudo::platform
