// What the steps of a run share: the run's files, the keyboard and the receivers of the moments.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/keyboard.h"
#include "support/run_files.h"
#include "readahead/read_ahead_plan.h"
#include "verify/run_moments.h"

namespace vozudo::verify {

// How far the walk got, kept by the driver for the line that tells the operator how a run ended.
struct WalkPosition {
  int64_t count = 0;
  int64_t reached = 0;   // the record whose RecordReached was raised last
  bool walking = false;  // between TotalKnown and Completed or Aborted
  bool aborted = false;
  int stop_signal = 0;   // the stop signal that aborted the walk; 0 when a key did
  // The walk wrote to the database, and at its end the database's path named another file (or
  // none): the corrections may have gone with the file another program replaced.
  bool database_replaced = false;

  // " at record n of N" for the record in hand, or the next one when the walk stands between two.
  std::string AtRecord(bool between_records) const {
    int64_t n = between_records ? reached + 1 : reached;
    if (n < 1) return {};
    return " at record " + std::to_string(n) + " of " + std::to_string(count);
  }
};

struct RunContext {
  support::RunFiles& files;
  platform::Keyboard& keyboard;
  MomentList& moments;  // the class itself, so that a moment costs no call through its interface
  WalkPosition position = {};
  ReadAheadPlan read_ahead = {};  // off unless the entry point plans one
};

}  // namespace vozudo::verify
