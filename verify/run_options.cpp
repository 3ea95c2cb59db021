/*
 * Turns the text of each environment setting into a value of that setting's enum, and the command
 * line into a request for help, version or areas. Each setting's parser only supplies a table of
 * words; folding, comparison and refusal happen in one shared lookup, which keeps no state. A
 * refusal comes back as the value Invalid and nothing is printed here, so a caller has to test for
 * it and pass the same text to the setting's problem function.
 */
#include "verify/run_options.h"

#include <initializer_list>
#include <string_view>

#include "dosfs/ascii.h"
#include "screen/screen_layout.h"

namespace vozudo::verify {

namespace {

// One of the words a setting takes, in upper case, and what it stands for.
template <typename Setting>
struct SettingWord {
  // Compared byte for byte with the folded value, so a word put into a table in lower case would
  // never match.
  std::string_view word;
  Setting setting;
};

// The rule of every setting: its value, in any case, is one of its words, and unset is the same
// as empty; anything else is refused, so that a misspelt wish never runs as something else.
template <typename Setting>
Setting SettingOf(const char* value, std::initializer_list<SettingWord<Setting>> words) {
  // The null test has to come first, since a std::string must not be built from a null pointer;
  // after it the "" entry of a table answers for unset too.
  std::string folded(value == nullptr ? "" : value);
  for (char& c : folded) c = platform::AsciiUpper(c);
  for (const SettingWord<Setting>& word : words) {
    // The whole value has to match, blanks included: "oFF" folds to "OFF" and matches, while "yes
    // " becomes "YES " and falls through to Invalid.
    if (folded == word.word) return word.setting;
  }
  return Setting::Invalid;
}

// The line for the operator when the value of `name` is refused, with what it takes.
std::string SettingProblem(std::string_view name, const char* value, std::string_view takes) {
  // Needs a non-null value, which a refused one is: each table below has an entry for "", so unset
  // is never refused.
  return std::string(name) + "=" + value + " is not understood: " + std::string(takes);
}

}  // namespace

DryRunSetting DryRunSettingOf(const char* value) {
  using enum DryRunSetting;
  return SettingOf<DryRunSetting>(value, {{"1", Dry}, {"YES", Dry}, {"TRUE", Dry}, {"ON", Dry}, {"", Real},
                                          {"0", Real}, {"NO", Real}, {"FALSE", Real}, {"OFF", Real}});
}

std::string DryRunSettingProblem(const char* value) {
  return SettingProblem("VOZUDO_DRY_RUN", value,
                        "1, yes, true or on ask for a dry run; 0, no, false, off or empty for a real one");
}

KeyboardSetting KeyboardSettingOf(const char* value) {
  using enum KeyboardSetting;
  return SettingOf<KeyboardSetting>(value, {{"", On}, {"ON", On}, {"OFF", Off}});
}

std::string KeyboardSettingProblem(const char* value) {
  return SettingProblem("VOZUDO_KEYBOARD", value,
                        "off for a run that never reads standard input; on or empty for the keyboard");
}

ReadAheadSetting ReadAheadSettingOf(const char* value) {
  using enum ReadAheadSetting;
  return SettingOf<ReadAheadSetting>(value, {{"", Auto}, {"AUTO", Auto}, {"ON", On}, {"OFF", Off}});
}

std::string ReadAheadSettingProblem(const char* value) {
  return SettingProblem("VOZUDO_READAHEAD", value,
                        "on or off, or auto or empty for the default (on when the cache is cold)");
}

CharsetSetting CharsetSettingOf(const char* value) {
  using enum CharsetSetting;
  return SettingOf<CharsetSetting>(value, {{"", Cp437}, {"CP437", Cp437}, {"UTF-8", Utf8}, {"UTF8", Utf8}});
}

std::string CharsetSettingProblem(const char* value) {
  return SettingProblem("VOZUDO_CHARSET", value,
                        "utf-8 for the output to a file or a pipe in UTF-8; cp437 or empty for code page 437");
}

CodePageSetting CodePageSettingOf(const char* value) {
  using enum CodePageSetting;
  // Nothing strips the "cp", so each page needs two rows: "cp866" folds to "CP866" and finds its
  // own. A new page also needs its enumerator and its number in the problem line and HelpText.
  return SettingOf<CodePageSetting>(value, {{"", Cp437},     {"437", Cp437}, {"CP437", Cp437}, {"850", Cp850},
                                            {"CP850", Cp850}, {"852", Cp852}, {"CP852", Cp852}, {"858", Cp858},
                                            {"CP858", Cp858}, {"865", Cp865}, {"CP865", Cp865}, {"866", Cp866},
                                            {"CP866", Cp866}});
}

std::string CodePageSettingProblem(const char* value) {
  return SettingProblem("VOZUDO_CODEPAGE", value,
                        "the board's DOS code page, 437, 850, 852, 858, 865 or 866; empty for 437");
}

EmulatorSetting EmulatorSettingOf(const char* value) {
  using enum EmulatorSetting;
  return SettingOf<EmulatorSetting>(
      value, {{"", Both}, {"BOTH", Both}, {"DOSEMU2", Dosemu2}, {"DOSBOX", Dosbox}, {"DOSBOX-X", Dosbox}});
}

std::string EmulatorSettingProblem(const char* value) {
  return SettingProblem("VOZUDO_EMULATOR", value,
                        "dosemu2 or dosbox-x for the emulator that runs the board; both or empty for either");
}

platform::Emulator EmulatorOf(EmulatorSetting setting) {
  // Invalid comes out as Both, the same as an unset variable, so a refusal must be caught on the
  // setting before this call.
  switch (setting) {
    case EmulatorSetting::Dosemu2: return platform::Emulator::Dosemu2;
    case EmulatorSetting::Dosbox: return platform::Emulator::Dosbox;
    case EmulatorSetting::Both:
    case EmulatorSetting::Invalid: break;
  }
  return platform::Emulator::Both;
}

InfoRequest InfoRequestOf(int argc, const char* const* argv) {
  // argc counts the program's name, so 2 means one argument. "--help misc" has argc 3 and is left
  // to the run, and argv[1] is read only when it exists.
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
