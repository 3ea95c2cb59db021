// The one way a run ends: every open file written out and closed, the return prompt where due,
// the console given back, and the exit status.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "support/fatal_error.h"
#include "support/run_files.h"

namespace vozudo::support {

// What the end of the run needs from the screen and the keyboard.
struct EndOfRun {
  std::function<void(std::string_view)> write_system_text;
  // Draws the screen, then discards every typed-ahead key and waits for one key without echo.
  std::function<void()> await_key;
  std::function<void()> restore_console;
  bool input_redirected = false;
  bool output_redirected = false;
};

// Writes out and closes every open file; a failure on the way is reported and the closing goes on
// with the files still open. Gives the failure that ended the run last (code 0 when none did).
FatalError CloseAllFiles(FatalError failure, RunFiles& files, const EndOfRun& end);

// Termination after `failure` (code 0 for a normal end). Gives the failure that ended the run
// last, code 0 when the run ended without error; the exit status is 1 after a failure.
FatalError Termination(FatalError failure, RunFiles& files, const EndOfRun& end);

}  // namespace vozudo::support
