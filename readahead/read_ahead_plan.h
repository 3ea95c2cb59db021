// What the entry point asks of the read-ahead beside the walk: whether it runs, on which host,
// and where. The option parser and the run's context need this alone, not the read-ahead itself.
#pragma once

#include <cstdint>

namespace vozudo::platform {
class LookupHost;
class DriveTable;
struct HostNaming;
}  // namespace vozudo::platform

namespace vozudo::verify {

// VOZUDO_READAHEAD: auto (also unset or empty) starts it on a cold cache only, on forces it from
// the first record, off never starts it.
enum class ReadAheadSetting : uint8_t { Auto, On, Off, Invalid };

struct ReadAheadPlan {
  ReadAheadSetting setting = ReadAheadSetting::Off;
  // Everything the read-ahead asks of the host goes through this one face: the real host, also in
  // a dry run (a look-up changes nothing).
  platform::LookupHost* host = nullptr;
  const platform::DriveTable* drives = nullptr;
  // Its threads run in a process of their own, whose end waits for no host call, or, for a caller
  // that waits for every call under way (the tests), in this one.
  bool own_process = true;
  // The rule by which the walk finds names beyond their exact bytes and ASCII fold, if any.
  const platform::HostNaming* naming = nullptr;
};

}  // namespace vozudo::verify
