// VOZUDO10: the program's entry point. Sets the host up, runs the verification, and ends every
// run through the one termination path.
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "dosfs/dos_files.h"
#include "dosfs/drives.h"
#include "dosfs/dry_run_fs.h"
#include "terminal/keyboard.h"
#include "dosfs/lookup_host.h"
#include "os/process.h"
#include "os/signals.h"
#include "os/std_output.h"
#include "screen/console.h"
#include "screen/screen_layout.h"
#include "support/error_catalogue.h"
#include "support/error_locations.h"
#include "support/fatal_error.h"
#include "support/run_files.h"
#include "support/termination.h"
#include "board/area_census.h"
#include "board/id_list.h"
#include "verify/key_poll.h"
#include "verify/run_context.h"
#include "verify/run_driver.h"
#include "verify/run_options.h"
#include "verify/run_outputs.h"
#include "verify/run_tally.h"
#include "verify/verify_log.h"

namespace {

using namespace vozudo;

struct Redirection {
  bool input;
  bool output;
};

Redirection StartupChecks() {
  platform::InstallStopSignals();
  platform::InstallCrashHandlers();
  return Redirection{!platform::IsTerminal(0), !platform::IsTerminal(1)};
}

// How the run ended, for the one line that tells an operator who is not watching the screen.
enum class Ending : uint8_t { Finished, Failed, InputEnded };

// The lines for cron's mail: for an end an operator must notice, and for a completed run only
// when it has news (the log got a line), so that a night with nothing to tell mails nothing.
void TellOperator(Ending ending, const support::FatalError& failure, const support::RunFiles& files,
                  const verify::WalkPosition& walk, const verify::RunTally& tally, bool dry_run,
                  const std::string& cwd) {
  const bool replaced = walk.database_replaced && ending != Ending::Failed;
  std::string news = ending == Ending::Finished && !replaced ? tally.News(dry_run) : std::string();
  if (replaced) {
    // Told instead of the counts: they may tell of corrections no longer on the board.
    platform::TellOperator("the file database " + files.DosName(support::RunFile::Database) +
                           " was replaced by another program during the run: its corrections may have gone with "
                           "the old file");
  }
  if (!news.empty()) {
    platform::TellOperator(news);
  } else if (ending == Ending::Failed) {
    std::string line(support::ErrorMessage(failure.code));
    if (walk.walking) line += walk.AtRecord(false);
    const support::FailedFile& failed = failure.file;
    if (!failed.dos_name.empty()) {
      line += ": " + failed.dos_name;
      if (!failed.host_path.empty()) line += " (" + platform::AbsolutePath(failed.host_path, cwd) + ")";
    }
    if (!failure.cause.empty()) line += ": " + std::string(failure.cause);
    platform::TellOperator(line);
  } else if (ending == Ending::InputEnded && walk.walking) {
    platform::TellOperator("standard input ended" + walk.AtRecord(true) + ": the rest was not checked");
  } else if (walk.aborted) {
    // What stopped the walk, not a stop signal that came while the run was ending.
    std::string by = walk.stop_signal != 0 ? platform::SignalName(walk.stop_signal) : "a key";
    platform::TellOperator("the walk was stopped by " + by + walk.AtRecord(true) + ": the rest was not checked");
  }
  if (files.Created(support::RunFile::Database)) {
    const std::string& name = files.DosName(support::RunFile::Database);
    platform::TellOperator(dry_run ? "the file database " + name + " does not exist (a real run creates it empty)"
                                   : "the file database " + name + " did not exist and was created empty");
  }
  if (dry_run && news.empty()) platform::TellOperator("dry run: nothing on disk was changed");  // else news says it
}

// Reads one setting from the environment; false, with the operator told why, when its value is
// refused, so that a misspelt wish never starts a run.
template <typename Setting>
bool ReadSetting(const char* name, Setting (*setting_of)(const char*), std::string (*problem)(const char*),
                 Setting& out) {
  const char* value = platform::EnvironmentValue(name);
  out = setting_of(value);
  if (out != Setting::Invalid) return true;
  platform::TellOperator(problem(value));
  return false;
}

// The report goes where the screen is. Where the screen has no memory left to take it, it goes
// straight to standard output, after what the screen had already buffered there.
void ShowReport(screen::Console& console, platform::StdOutput& out, std::string_view report) {
  try {
    console.WriteSystemText(report);
  } catch (const std::bad_alloc&) {
    out.Flush();
    platform::WriteAllNow(out.Fd(), report);
  }
}

// The end of a program that ran out of memory, or met what nothing else caught, outside the
// run's own guard (before the screen was set up, or in what it does last): the report straight to
// standard output, the line for cron, and the terminal as it was found. Allocates nothing.
int EndOutsideTheRun(const support::FatalError& failure) {
  platform::GiveTerminalBack();
  platform::WriteAllNow(1, support::ErrorReport(failure));
  if (!platform::IsTerminal(2)) platform::TellOperatorWithoutMemory(support::ErrorMessage(failure.code));
  platform::RestoreStopSignals();
  return 1;
}

// The end of the run as the screen and the keyboard make it, each step carrying on where memory
// has run out: the report straight to standard output, no key waited for where the prompt could
// not be drawn, the terminal given back by the crash handlers' own means.
support::EndOfRun EndOfThisRun(screen::Console& console, platform::StdOutput& out, platform::Keyboard& keyboard,
                               bool input_redirected, bool output_redirected) {
  support::EndOfRun end;
  end.write_system_text = [&console, &out](std::string_view text) { ShowReport(console, out, text); };
  end.await_key = [&console, &keyboard] {
    try {
      console.Present();
    } catch (const std::bad_alloc&) {
      return;
    }
    keyboard.DiscardTypedAhead();
    platform::KeyPress key;
    keyboard.WaitKey(key);
  };
  end.restore_console = [&console, &keyboard, &out] {
    try {
      console.Restore();
    } catch (const std::bad_alloc&) {
      platform::GiveTerminalBack();
    }
    keyboard.Restore();
    out.Flush();
  };
  // A run without the keyboard has nobody to answer the return prompt: it is never shown.
  end.input_redirected = input_redirected;
  end.output_redirected = output_redirected;
  return end;
}

// The lines for cron; false where memory ran out for them. The run then counts as failed, since
// what it had to tell did not reach its reader: the report says so after the screen (where none
// was written yet), and the line gives the message alone.
bool TellTheEnd(Ending ending, const support::FatalError& failure, const support::RunFiles& files,
                const verify::WalkPosition& walk, const verify::RunTally& tally, bool dry_run, const std::string& cwd,
                platform::StdOutput& out) {
  try {
    TellOperator(ending, failure, files, walk, tally, dry_run, cwd);
    if (out.Failure() != 0) platform::TellOperator(out.FailureText());
    return true;
  } catch (const std::bad_alloc&) {
    const support::FatalError lack{support::error::kOutOfMemory, support::site::kOutOfMemory, {}};
    if (failure.code == 0) {
      out.Flush();
      platform::WriteAllNow(out.Fd(), support::ErrorReport(lack));
    }
    platform::TellOperatorWithoutMemory(support::ErrorMessage(failure.code != 0 ? failure.code : lack.code));
    return false;
  }
}

int RunProgram(int argc, char** argv);

// What the start-up check asks of the heap: more than the C++ run-time's reserve for raising an
// exception (about 73 KiB, taken before main and simply missing where it could not be had), so
// that every failure after the check can be raised and reported. Under RLIMIT_AS a run that
// passes it near the edge (6.3 MiB for a small board) ends in its report, never in an abort.
constexpr size_t kMemoryToStart = 256 * 1024;

}  // namespace

// All of the program inside one guard: memory can run out anywhere, also in the settings, the
// working directory's name or the option parsing, and that ends with the report, never an abort.
int main(int argc, char** argv) {
  if (!platform::HasMemoryToStart(kMemoryToStart)) {
    return EndOutsideTheRun(support::FatalError{support::kStartupOutOfMemory, {}, {}});
  }
  try {
    return RunProgram(argc, argv);
  } catch (const std::bad_alloc&) {
    return EndOutsideTheRun(support::FatalError{support::kStartupOutOfMemory, {}, {}});
  } catch (...) {
    return EndOutsideTheRun(support::FatalError{255, support::site::kUnexpected, {}});
  }
}

namespace {

int RunProgram(int argc, char** argv) {
  platform::IgnoreBrokenPipe();  // a closed output pipe or mail pipe must not kill the program
  const verify::InfoRequest request = verify::InfoRequestOf(argc, argv);
  switch (request) {
    case verify::InfoRequest::Help: return platform::WriteWhole(verify::HelpText());
    case verify::InfoRequest::Version: return platform::WriteWhole(verify::VersionText());
    case verify::InfoRequest::Areas:  // reads the board: after the settings are checked
    case verify::InfoRequest::None: break;
  }
  verify::DryRunSetting dry_run_setting{};
  verify::KeyboardSetting keyboard_setting{};
  verify::ReadAheadSetting read_ahead{};
  verify::CharsetSetting charset{};
  verify::CodePageSetting code_page_setting{};
  verify::EmulatorSetting emulator{};
  if (!ReadSetting("VOZUDO_DRY_RUN", verify::DryRunSettingOf, verify::DryRunSettingProblem, dry_run_setting) ||
      !ReadSetting("VOZUDO_KEYBOARD", verify::KeyboardSettingOf, verify::KeyboardSettingProblem, keyboard_setting) ||
      !ReadSetting("VOZUDO_READAHEAD", verify::ReadAheadSettingOf, verify::ReadAheadSettingProblem, read_ahead) ||
      !ReadSetting("VOZUDO_CHARSET", verify::CharsetSettingOf, verify::CharsetSettingProblem, charset) ||
      !ReadSetting("VOZUDO_CODEPAGE", verify::CodePageSettingOf, verify::CodePageSettingProblem, code_page_setting) ||
      !ReadSetting("VOZUDO_EMULATOR", verify::EmulatorSettingOf, verify::EmulatorSettingProblem, emulator)) {
    return 1;
  }
  const platform::HostNaming naming(static_cast<int>(code_page_setting), verify::EmulatorOf(emulator));
  const bool dry_run = dry_run_setting == verify::DryRunSetting::Dry;
  const bool keyboard_off = keyboard_setting == verify::KeyboardSetting::Off;

  // The census only reads, and quickly: the stop signals and the terminal are left as they are.
  const bool census = request == verify::InfoRequest::Areas;
  Redirection redirection = census ? Redirection{} : StartupChecks();

  std::string problem;
  std::string cwd = platform::WorkingDirectory();
  auto drives = platform::DriveTable::Build(cwd, platform::EnvironmentValue, problem);
  if (!drives) {
    platform::TellOperator(problem);
    return 1;
  }

  // The dry run is a file system of its own, chosen here once: nothing else knows it is one.
  std::optional<platform::DryRunHostFs> dry_host;
  platform::HostFs* host = &platform::PosixFs();
  if (dry_run) host = &dry_host.emplace(*host);
  platform::DosFileSystem fs(*host, std::move(*drives), &naming);
  if (census) return verify::RunAreaCensus(fs, cwd);
  platform::StdOutput out(1);
  std::unique_ptr<screen::Console> console = screen::OpenConsole(
      out, !redirection.output,
      charset == verify::CharsetSetting::Utf8 ? screen::StreamCharset::Utf8 : screen::StreamCharset::Cp437,
      naming.CodePageNumber() != 437 ? naming.Tables() : nullptr);  // 437's glyphs are the screen's own
  std::optional<platform::Keyboard> keyboard_in_use;
  platform::Keyboard& keyboard = keyboard_off ? keyboard_in_use.emplace(platform::Keyboard::Unread{})
                                              : keyboard_in_use.emplace(0, !redirection.input);
  support::RunFiles files(fs);
  screen::ScreenLayout layout(*console);
  verify::VerifyLog log(files);
  verify::ScreenAtRunStart frame(layout, &screen::ScreenLayout::RunStartFrame);
  verify::ScreenAtRunStart notice(layout, &screen::ScreenLayout::DryRunNotice);
  verify::ScreenMoments screen_moments(layout);
  verify::RunTally tally;
  verify::MomentList moments = dry_run ? verify::MomentList{&frame, &notice, &log, &screen_moments, &tally}
                                       : verify::MomentList{&frame, &log, &screen_moments, &tally};
  verify::RunContext run{files, keyboard, moments};
  // The read-ahead only looks, and always at the real host: in a dry run the one beneath the dry
  // run's, whose own state is for the walk's thread alone.
  run.read_ahead = {read_ahead, &platform::PosixLookup(), &fs.Drives()};
  run.read_ahead.naming = fs.Naming();

  // Made before the run, so that an end where memory has run out needs none of its own.
  const support::EndOfRun end = EndOfThisRun(*console, out, keyboard, redirection.input || keyboard_off,
                                             redirection.output);

  support::FatalError failure;  // code 0 while none has ended the run
  Ending ending = Ending::Finished;
  try {
    verify::RunVerification(run, verify::CommandTail(argc, argv));
  } catch (support::FatalError& error) {
    failure = std::move(error);
  } catch (const verify::InputExhausted&) {
    ending = Ending::InputEnded;  // the end of redirected input ends the run at once, as a normal end
    verify::NoteDatabaseReplaced(run);
  } catch (const std::bad_alloc&) {
    failure = support::FatalError{support::error::kOutOfMemory, support::site::kOutOfMemory, {}};
  } catch (...) {
    // Nothing else should escape the run; if something does, it still ends through Termination,
    // so the log is written out and the terminal given back.
    failure = support::FatalError{255, support::site::kUnexpected, {}};
  }
  if (failure.code != 0) end.write_system_text(support::ErrorReport(failure));

  failure = support::Termination(std::move(failure), files, end);
  if (failure.code != 0) ending = Ending::Failed;
  // In a terminal the line would tear the screen; cron mails what comes here.
  const bool told =
      platform::IsTerminal(2) || TellTheEnd(ending, failure, files, run.position, tally, dry_run, cwd, out);
  platform::RestoreStopSignals();
  // A screen or report that could not be written is a failure too, though the run went its way.
  if (failure.code != 0 || out.Failure() != 0 || !told || run.position.database_replaced) return 1;
  // The first stop decides: a signal that comes once the walk has ended, by a key, by the end of
  // input or by its last record, changes neither the line nor the status.
  const verify::WalkPosition& walk = run.position;
  return walk.aborted && walk.stop_signal != 0 ? 128 + walk.stop_signal : 0;
}

}  // namespace
