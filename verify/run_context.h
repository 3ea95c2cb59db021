// What the steps of a run share: the run's files, the keyboard and the receivers of the moments.
#pragma once

#include "platform/keyboard.h"
#include "support/run_files.h"
#include "verify/run_moments.h"

namespace vozudo::verify {

struct RunContext {
  support::RunFiles& files;
  platform::Keyboard& keyboard;
  RunMoments& moments;
};

}  // namespace vozudo::verify
