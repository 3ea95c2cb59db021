#include "support/termination.h"

#include "support/error_catalogue.h"
#include "support/error_locations.h"

namespace vozudo::support {

namespace {

// A short fixed pause before the prompt takes its key, so that a key still bouncing from the
// moment of the failure is not taken as the answer. It reads neither clock nor keyboard.
void PromptPause() {
  volatile uint32_t steps = 0;
  while (steps < 200000) steps = steps + 1;
}

bool PromptDue(uint16_t code, const EndOfRun& end) {
  return code != 0 && code < kStartupCodes && !end.input_redirected && !end.output_redirected;
}

}  // namespace

uint16_t CloseAllFiles(uint16_t code, RunFiles& files, const EndOfRun& end) {
  while (files.AnyOpen()) {
    int error = files.CloseNext();
    if (error != 0) {
      code = static_cast<uint16_t>(error);
      end.write_system_text(ErrorReport(FatalError{code, site::kCloseAllFiles}));
    }
  }
  return code;
}

uint16_t Termination(uint16_t code, RunFiles& files, const EndOfRun& end) {
  code = CloseAllFiles(code, files, end);
  if (PromptDue(code, end)) {
    end.write_system_text("\r\n");
    end.write_system_text(CatalogueText(kClassReport, 7));
    PromptPause();
    end.await_key();
    end.write_system_text("\r\n");
  }
  end.restore_console();  // a console never used is left untouched by its own rule
  return code;
}

}  // namespace vozudo::support
