// The one failure of the run: an error code with the place in the program's statements that
// called the failing operation. Raised by RaiseFatal, caught only where the run ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vozudo::support {

// A stable place in the program's own statements, shown as SSSS:OOOO in the report.
struct ErrorLocation {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// The file behind a failure, for telling the operator what failed: its DOS name (the name as
// the record or the configuration holds it when none could be made of it) and the host
// path it led to, empty where the failure came before one was found.
struct FailedFile {
  std::string dos_name;
  std::string host_path;
};

struct FatalError {
  uint16_t code = 0;  // error number 1..255, or a start-up code from 9800h
  ErrorLocation where;
  FailedFile file;  // empty when no file was behind it
  // What the operator's line adds to the message about how it came about (a text of the
  // program's own, never made at run time); empty when the message says enough.
  std::string_view cause{};
};

inline constexpr uint16_t kStartupCodes = 0x9800;

[[noreturn]] void RaiseFatal(int number, ErrorLocation where);
[[noreturn]] void RaiseFatal(int number, ErrorLocation where, FailedFile file);
[[noreturn]] void RaiseFatal(int number, ErrorLocation where, FailedFile file, std::string_view cause);

// The catalogue's message for an error code.
std::string_view ErrorMessage(uint16_t code);

// The report's text: CR LF, message, " in ", "module ", "VOZUDO10", " at address ", the location,
// CR LF; for a start-up code CR LF, message, CR LF.
std::string ErrorReport(const FatalError& error);

}  // namespace vozudo::support
