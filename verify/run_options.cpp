#include "verify/run_options.h"

#include <string_view>

#include "platform/ascii.h"
#include "screen/screen_layout.h"

namespace vozudo::verify {

namespace {

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = platform::AsciiUpper(c);
  return folded;
}

}  // namespace

DryRunSetting DryRunSettingOf(const char* value) {
  if (value == nullptr) return DryRunSetting::Real;
  std::string folded = Folded(value);
  for (const char* yes : {"1", "YES", "TRUE", "ON"}) {
    if (folded == yes) return DryRunSetting::Dry;
  }
  for (const char* no : {"", "0", "NO", "FALSE", "OFF"}) {
    if (folded == no) return DryRunSetting::Real;
  }
  return DryRunSetting::Invalid;
}

std::string DryRunSettingProblem(const char* value) {
  return std::string("VOZUDO_DRY_RUN=") + value +
         " is not understood: 1, yes, true or on ask for a dry run; 0, no, false, off or empty for a real one";
}

KeyboardSetting KeyboardSettingOf(const char* value) {
  if (value == nullptr) return KeyboardSetting::On;
  std::string folded = Folded(value);
  if (folded.empty() || folded == "ON") return KeyboardSetting::On;
  if (folded == "OFF") return KeyboardSetting::Off;
  return KeyboardSetting::Invalid;
}

std::string KeyboardSettingProblem(const char* value) {
  return std::string("VOZUDO_KEYBOARD=") + value +
         " is not understood: off for a run that never reads standard input; on or empty for the keyboard";
}

ReadAheadSetting ReadAheadSettingOf(const char* value) {
  if (value == nullptr) return ReadAheadSetting::Auto;
  std::string folded = Folded(value);
  if (folded.empty() || folded == "AUTO") return ReadAheadSetting::Auto;
  if (folded == "ON") return ReadAheadSetting::On;
  if (folded == "OFF") return ReadAheadSetting::Off;
  return ReadAheadSetting::Invalid;
}

std::string ReadAheadSettingProblem(const char* value) {
  return std::string("VOZUDO_READAHEAD=") + value +
         " is not understood: on or off, or auto or empty for the default (on when the cache is cold)";
}

CharsetSetting CharsetSettingOf(const char* value) {
  if (value == nullptr) return CharsetSetting::Cp437;
  std::string folded = Folded(value);
  if (folded.empty() || folded == "CP437") return CharsetSetting::Cp437;
  if (folded == "UTF-8" || folded == "UTF8") return CharsetSetting::Utf8;
  return CharsetSetting::Invalid;
}

std::string CharsetSettingProblem(const char* value) {
  return std::string("VOZUDO_CHARSET=") + value +
         " is not understood: utf-8 for the output to a file or a pipe in UTF-8; cp437 or empty for code page 437";
}

CodePageSetting CodePageSettingOf(const char* value) {
  if (value == nullptr) return CodePageSetting::Cp437;
  std::string folded = Folded(value);
  if (folded.empty()) return CodePageSetting::Cp437;
  std::string_view number = folded;
  if (number.substr(0, 2) == "CP") number.remove_prefix(2);
  for (CodePageSetting page : {CodePageSetting::Cp437, CodePageSetting::Cp850, CodePageSetting::Cp852,
                               CodePageSetting::Cp858, CodePageSetting::Cp865, CodePageSetting::Cp866}) {
    if (number == std::to_string(static_cast<int>(page))) return page;
  }
  return CodePageSetting::Invalid;
}

std::string CodePageSettingProblem(const char* value) {
  return std::string("VOZUDO_CODEPAGE=") + value +
         " is not understood: the board's DOS code page, 437, 850, 852, 858, 865 or 866; empty for 437";
}

EmulatorSetting EmulatorSettingOf(const char* value) {
  if (value == nullptr) return EmulatorSetting::Both;
  std::string folded = Folded(value);
  if (folded.empty() || folded == "BOTH") return EmulatorSetting::Both;
  if (folded == "DOSEMU2") return EmulatorSetting::Dosemu2;
  if (folded == "DOSBOX" || folded == "DOSBOX-X") return EmulatorSetting::Dosbox;
  return EmulatorSetting::Invalid;
}

std::string EmulatorSettingProblem(const char* value) {
  return std::string("VOZUDO_EMULATOR=") + value +
         " is not understood: dosemu2 or dosbox-x for the emulator that runs the board; both or empty for either";
}

platform::Emulator EmulatorOf(EmulatorSetting setting) {
  switch (setting) {
    case EmulatorSetting::Dosemu2: return platform::Emulator::Dosemu2;
    case EmulatorSetting::Dosbox: return platform::Emulator::Dosbox;
    case EmulatorSetting::Both:
    case EmulatorSetting::Invalid: break;
  }
  return platform::Emulator::Both;
}

InfoRequest InfoRequestOf(int argc, const char* const* argv) {
  if (argc != 2) return InfoRequest::None;
  std::string_view argument = argv[1];
  if (argument == "--help") return InfoRequest::Help;
  if (argument == "--version") return InfoRequest::Version;
  if (argument == "--areas") return InfoRequest::Areas;
  return InfoRequest::None;
}

std::string HelpText() {
  std::string text;
  for (std::string_view line : screen::UsageLines()) text.append(line).append("\n");
  text.append("vozudo --areas lists the database's DirIDs with their records and sizes\n");
  text.append("VOZUDO_CODEPAGE: the board's DOS code page, 437 (unset), 850, 852, 858, 865 or 866\n");
  text.append("VOZUDO_EMULATOR: dosemu2 or dosbox-x, whose host names the board has (unset: either's)\n");
  text.append("The whole reference: man vozudo\n");
  return text;
}

std::string VersionText() { return "vozudo 1.0.0\nchecks a bulletin board's file database against the files on disk\n"; }

}  // namespace vozudo::verify
