// What the environment and the command line ask of a run besides its IdList: a dry run, or only
// the program's help or version.
#pragma once

#include <string>

#include "dosfs/emulator_names.h"

#include "readahead/read_ahead_plan.h"

namespace vozudo::verify {

enum class DryRunSetting : uint8_t { Real, Dry, Invalid };

// VOZUDO_DRY_RUN: 1, yes, true, on (any case) ask for a dry run; unset, empty, 0, no, false, off
// for a real one; anything else is refused, so that a misspelt wish is never a real run.
DryRunSetting DryRunSettingOf(const char* value);
// The line for the operator when the value is refused.
std::string DryRunSettingProblem(const char* value);

// VOZUDO_READAHEAD: on, off or auto (any case); unset or empty is auto; anything else is refused.
ReadAheadSetting ReadAheadSettingOf(const char* value);
std::string ReadAheadSettingProblem(const char* value);

enum class KeyboardSetting : uint8_t { On, Off, Invalid };

// VOZUDO_KEYBOARD: off (any case) for a run that never reads standard input, so that only a signal
// stops its walk; unset, empty or on for the keyboard as usual; anything else is refused.
KeyboardSetting KeyboardSettingOf(const char* value);
std::string KeyboardSettingProblem(const char* value);

enum class CharsetSetting : uint8_t { Cp437, Utf8, Invalid };

// VOZUDO_CHARSET: utf-8 or utf8 (any case) for a stream in UTF-8; unset, empty or cp437 for the
// code page 437 bytes as written; anything else is refused.
CharsetSetting CharsetSettingOf(const char* value);
std::string CharsetSettingProblem(const char* value);

// VOZUDO_CODEPAGE: the board's DOS code page, 437, 850, 852, 858, 865 or 866, also with "cp" before
// it (any case); unset or empty is 437; anything else is refused.
enum class CodePageSetting : uint16_t {
  Invalid = 0, Cp437 = 437, Cp850 = 850, Cp852 = 852, Cp858 = 858, Cp865 = 865, Cp866 = 866
};
CodePageSetting CodePageSettingOf(const char* value);
std::string CodePageSettingProblem(const char* value);

enum class EmulatorSetting : uint8_t { Both, Dosemu2, Dosbox, Invalid };

// VOZUDO_EMULATOR: dosemu2, or dosbox or dosbox-x (any case), for the one emulator whose names the
// board's programs see; unset, empty or both for either's.
EmulatorSetting EmulatorSettingOf(const char* value);
std::string EmulatorSettingProblem(const char* value);

// The emulators' rules that the setting names.
platform::Emulator EmulatorOf(EmulatorSetting setting);

enum class InfoRequest : uint8_t { None, Help, Version, Areas };

// "--help", "--version" or "--areas" as the only argument; every other command line is a run's.
InfoRequest InfoRequestOf(int argc, const char* const* argv);
// The usage screen's text and where the whole reference is; the version and what the program is.
std::string HelpText();
std::string VersionText();

}  // namespace vozudo::verify
