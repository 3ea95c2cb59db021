// The one failure of the run: an error code with the place in the program's statements that
// called the failing operation. Raised by RaiseFatal, caught only where the run ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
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
// The start-up error for memory that ran out before the run began.
inline constexpr uint16_t kStartupOutOfMemory = 0x9802;

[[noreturn]] void RaiseFatal(int number, ErrorLocation where);
[[noreturn]] void RaiseFatal(int number, ErrorLocation where, FailedFile file);
[[noreturn]] void RaiseFatal(int number, ErrorLocation where, FailedFile file, std::string_view cause);

// The catalogue's message for an error code.
std::string_view ErrorMessage(uint16_t code);

// A report's text, held in place rather than on the heap: the report of a run that has run out of
// memory must allocate nothing. Room for the longest message of the catalogue and the rest.
class ReportText {
 public:
  static constexpr size_t kCapacity = 96;

  void Append(std::string_view text);
  void Append(char c) { Append(std::string_view(&c, 1)); }
  std::string_view View() const { return {bytes_.data(), length_}; }
  operator std::string_view() const { return View(); }  // read as the text it holds
  friend bool operator==(const ReportText& report, std::string_view text) { return report.View() == text; }
  friend std::ostream& operator<<(std::ostream& out, const ReportText& report) { return out << report.View(); }

 private:
  std::array<char, kCapacity> bytes_{};
  size_t length_ = 0;
};

// The report's text: CR LF, message, " in ", "module ", "VOZUDO10", " at address ", the location,
// CR LF; for a start-up code CR LF, message, CR LF.
ReportText ErrorReport(const FatalError& error);

}  // namespace vozudo::support
