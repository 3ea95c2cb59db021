#include "support/termination.h"

#include <utility>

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

FatalError CloseAllFiles(FatalError failure, RunFiles& files, const EndOfRun& end) {
  while (files.AnyOpen()) {
    FatalError closing = files.CloseNext(site::kCloseAllFiles);
    if (closing.code != 0) {
      end.write_system_text(ErrorReport(closing));
      failure = std::move(closing);
    }
  }
  return failure;
}

FatalError Termination(FatalError failure, RunFiles& files, const EndOfRun& end) {
  failure = CloseAllFiles(std::move(failure), files, end);
  if (PromptDue(failure.code, end)) {
    end.write_system_text("\r\n");
    end.write_system_text(CatalogueText(kClassReport, 7));
    PromptPause();
    end.await_key();
    end.write_system_text("\r\n");
  }
  end.restore_console();  // a console never used is left untouched by its own rule
  return failure;
}

}  // namespace vozudo::support
