// A line for the operator on standard error, as cron mails it: no byte of it may move a terminal
// or a mail reader, whatever a record or a host name holds. Its escaping is the one form in which
// the program writes bytes that may be anything, also in the census of --areas.
#pragma once

#include <string>
#include <string_view>

namespace vozudo::platform {

// Appends `bytes` as plain ASCII: printable ASCII (20h to 7Eh) as it is, but "\" written "\\" so
// that it never reads as the start of an escape; every other byte (controls, 7Fh, and 80h to FFh,
// among them the C1 controls such as 9Bh, a terminal's CSI) and each byte of `also` as \xHH.
void AppendEscaped(std::string& out, std::string_view bytes, std::string_view also = {});

inline constexpr char kOperatorLinePrefix[] = "vozudo: ";

// kOperatorLinePrefix, then `line` escaped, then LF.
std::string OperatorLine(std::string_view line);

}  // namespace vozudo::platform
