// The settings of the environment: every word each one takes, in any case, and the values near
// them that it refuses.
#include "verify/run_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vozudo::verify {
namespace {

// A setting's answers as numbers, so that one table holds the cases of every setting.
struct Setting {
  const char* name;
  // Wraps the parser so that its own enum comes back as an int; without that the parsers, each
  // with a different return type, couldn't share one field type.
  std::function<int(const char*)> of;
  int invalid;
};

// Value is deduced from the parser's return type, so a setting is added with its name and its
// parser alone; the enum must have an Invalid enumerator.
template <typename Value>
Setting MakeSetting(const char* name, Value (*of)(const char*)) {
  // The pointer is captured by copy because the closure is stored in the Setting and called after
  // this function has returned.
  return Setting{name, [of](const char* value) { return static_cast<int>(of(value)); },
                 static_cast<int>(Value::Invalid)};
}

// The test's cases hold references to these objects, not copies, so they have to outlive the table
// of cases.
const Setting kDryRun = MakeSetting("VOZUDO_DRY_RUN", DryRunSettingOf);
const Setting kKeyboard = MakeSetting("VOZUDO_KEYBOARD", KeyboardSettingOf);
const Setting kReadAhead = MakeSetting("VOZUDO_READAHEAD", ReadAheadSettingOf);
const Setting kCharset = MakeSetting("VOZUDO_CHARSET", CharsetSettingOf);
const Setting kCodePage = MakeSetting("VOZUDO_CODEPAGE", CodePageSettingOf);
const Setting kEmulator = MakeSetting("VOZUDO_EMULATOR", EmulatorSettingOf);

// A scoped enum doesn't convert to int by itself, so expected values go through the same cast as
// the parsers' answers.
template <typename Value>
int N(Value value) {
  return static_cast<int>(value);
}

TEST(RunOptions, EverySettingsWordsAndItsRefusals) {
  struct Case {
    const Setting& setting;
    const char* value;  // nullptr: unset
    // As an int it has lost its enum, so the compiler won't notice a row that pairs a setting with
    // another's value: Invalid is 2 for kDryRun but 0 for kCodePage.
    int expected;
  };
  // The refused rows sit close to accepted ones to pin down whole-word matching. " 1" and "yes "
  // show that blanks aren't trimmed, "y" and "offf" that neither a beginning nor a longer word
  // will do, and "0437" and "cpcp437" that a code page is looked up as text, not read as a number
  // after a prefix. Each setting also has a row for nullptr and one for "", which must agree.
  const std::vector<Case> cases = {
      {kDryRun, nullptr, N(DryRunSetting::Real)},
      {kDryRun, "", N(DryRunSetting::Real)},
      {kDryRun, "1", N(DryRunSetting::Dry)},
      {kDryRun, "yes", N(DryRunSetting::Dry)},
      {kDryRun, "True", N(DryRunSetting::Dry)},
      {kDryRun, "ON", N(DryRunSetting::Dry)},
      {kDryRun, "0", N(DryRunSetting::Real)},
      {kDryRun, "No", N(DryRunSetting::Real)},
      {kDryRun, "false", N(DryRunSetting::Real)},
      {kDryRun, "oFF", N(DryRunSetting::Real)},
      {kDryRun, "2", N(DryRunSetting::Invalid)},
      {kDryRun, "y", N(DryRunSetting::Invalid)},
      {kDryRun, " 1", N(DryRunSetting::Invalid)},
      {kDryRun, "yes ", N(DryRunSetting::Invalid)},

      {kKeyboard, nullptr, N(KeyboardSetting::On)},
      {kKeyboard, "", N(KeyboardSetting::On)},
      {kKeyboard, "on", N(KeyboardSetting::On)},
      {kKeyboard, "ON", N(KeyboardSetting::On)},
      {kKeyboard, "Off", N(KeyboardSetting::Off)},
      {kKeyboard, "0", N(KeyboardSetting::Invalid)},
      {kKeyboard, "no", N(KeyboardSetting::Invalid)},
      {kKeyboard, "offf", N(KeyboardSetting::Invalid)},

      {kReadAhead, nullptr, N(ReadAheadSetting::Auto)},
      {kReadAhead, "", N(ReadAheadSetting::Auto)},
      {kReadAhead, "Auto", N(ReadAheadSetting::Auto)},
      {kReadAhead, "on", N(ReadAheadSetting::On)},
      {kReadAhead, "OFF", N(ReadAheadSetting::Off)},
      {kReadAhead, "yes", N(ReadAheadSetting::Invalid)},
      {kReadAhead, "automatic", N(ReadAheadSetting::Invalid)},

      {kCharset, nullptr, N(CharsetSetting::Cp437)},
      {kCharset, "", N(CharsetSetting::Cp437)},
      {kCharset, "cp437", N(CharsetSetting::Cp437)},
      {kCharset, "UTF-8", N(CharsetSetting::Utf8)},
      {kCharset, "utf8", N(CharsetSetting::Utf8)},
      {kCharset, "437", N(CharsetSetting::Invalid)},
      {kCharset, "utf-16", N(CharsetSetting::Invalid)},
      {kCharset, "utf_8", N(CharsetSetting::Invalid)},

      {kCodePage, nullptr, N(CodePageSetting::Cp437)},
      {kCodePage, "", N(CodePageSetting::Cp437)},
      {kCodePage, "437", N(CodePageSetting::Cp437)},
      {kCodePage, "cp437", N(CodePageSetting::Cp437)},
      {kCodePage, "850", N(CodePageSetting::Cp850)},
      {kCodePage, "CP850", N(CodePageSetting::Cp850)},
      {kCodePage, "852", N(CodePageSetting::Cp852)},
      {kCodePage, "Cp852", N(CodePageSetting::Cp852)},
      {kCodePage, "858", N(CodePageSetting::Cp858)},
      {kCodePage, "cP858", N(CodePageSetting::Cp858)},
      {kCodePage, "865", N(CodePageSetting::Cp865)},
      {kCodePage, "cp865", N(CodePageSetting::Cp865)},
      {kCodePage, "866", N(CodePageSetting::Cp866)},
      {kCodePage, "CP866", N(CodePageSetting::Cp866)},
      {kCodePage, "cp", N(CodePageSetting::Invalid)},
      {kCodePage, "cpcp437", N(CodePageSetting::Invalid)},
      {kCodePage, "cp 437", N(CodePageSetting::Invalid)},
      {kCodePage, "0437", N(CodePageSetting::Invalid)},
      {kCodePage, "1252", N(CodePageSetting::Invalid)},
      {kCodePage, "0", N(CodePageSetting::Invalid)},

      {kEmulator, nullptr, N(EmulatorSetting::Both)},
      {kEmulator, "", N(EmulatorSetting::Both)},
      {kEmulator, "both", N(EmulatorSetting::Both)},
      {kEmulator, "DOSEMU2", N(EmulatorSetting::Dosemu2)},
      {kEmulator, "dosbox", N(EmulatorSetting::Dosbox)},
      {kEmulator, "DOSBox-X", N(EmulatorSetting::Dosbox)},
      {kEmulator, "dosemu", N(EmulatorSetting::Invalid)},
      {kEmulator, "dosbox_x", N(EmulatorSetting::Invalid)},
  };
  for (const Case& c : cases) {
    // The null test keeps nullptr out of the string concatenation, where it isn't allowed, and
    // lets the trace tell an unset value from an empty one.
    SCOPED_TRACE(std::string(c.setting.name) + "=" + (c.value == nullptr ? "(unset)" : c.value));
    EXPECT_EQ(c.setting.of(c.value), c.expected);
  }
}

// The problem functions don't check the value they are given, so the test picks values that each
// setting really refuses: "no" and "1" are words of the dry run, but not of the keyboard or the
// read-ahead.
TEST(RunOptions, EveryRefusalNamesTheSettingItsValueAndWhatItTakes) {
  struct Case {
    std::string line;
    std::string expected;
  };
  // Whole lines are compared, so a change to the wording of a problem line has to be made here
  // too.
  const std::vector<Case> cases = {
      {DryRunSettingProblem("maybe"),
       "VOZUDO_DRY_RUN=maybe is not understood: 1, yes, true or on ask for a dry run; 0, no, false, off or empty "
       "for a real one"},
      {KeyboardSettingProblem("no"),
       "VOZUDO_KEYBOARD=no is not understood: off for a run that never reads standard input; on or empty for the "
       "keyboard"},
      {ReadAheadSettingProblem("1"),
       "VOZUDO_READAHEAD=1 is not understood: on or off, or auto or empty for the default (on when the cache is "
       "cold)"},
      {CharsetSettingProblem("latin1"),
       "VOZUDO_CHARSET=latin1 is not understood: utf-8 for the output to a file or a pipe in UTF-8; cp437 or empty "
       "for code page 437"},
      {CodePageSettingProblem("cp"),
       "VOZUDO_CODEPAGE=cp is not understood: the board's DOS code page, 437, 850, 852, 858, 865 or 866; empty for "
       "437"},
      {EmulatorSettingProblem("wine"),
       "VOZUDO_EMULATOR=wine is not understood: dosemu2 or dosbox-x for the emulator that runs the board; both or "
       "empty for either"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
}

}  // namespace
}  // namespace vozudo::verify
