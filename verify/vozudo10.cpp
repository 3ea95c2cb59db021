// VOZUDO10: the program's entry point. Sets the host up, runs the verification, and ends every
// run through the one termination path.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/dos_files.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/std_output.h"
#include "screen/console.h"
#include "screen/screen_layout.h"
#include "support/error_catalogue.h"
#include "support/fatal_error.h"
#include "support/open_files.h"
#include "support/termination.h"
#include "verify/id_list.h"
#include "verify/key_poll.h"
#include "verify/run_context.h"
#include "verify/run_driver.h"
#include "verify/run_outputs.h"
#include "verify/verify_log.h"

namespace {

using namespace vozudo;

constexpr support::ErrorLocation kOutOfMemoryLocation{0x0001, 0x0010};
constexpr support::ErrorLocation kUnexpectedLocation{0x0001, 0x0011};

std::string WorkingDirectory() {
  std::string path(4096, '\0');
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return {};
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

struct Redirection {
  bool input;
  bool output;
};

Redirection StartupChecks() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed output pipe must not kill the run
  platform::InstallStopSignals();
  platform::InstallCrashHandlers();
  return Redirection{isatty(0) == 0, isatty(1) == 0};
}

}  // namespace

int main(int argc, char** argv) {
  Redirection redirection = StartupChecks();

  std::string problem;
  std::string cwd = WorkingDirectory();
  auto drives = platform::DriveTable::Build(cwd, [](const char* name) { return std::getenv(name); }, problem);
  if (!drives) {
    std::fprintf(stderr, "vozudo: %s\n", problem.c_str());
    return 1;
  }

  const char* dry_run_setting = std::getenv("VOZUDO_DRY_RUN");
  bool dry_run = dry_run_setting != nullptr && std::string_view(dry_run_setting) == "1";

  platform::DosFileSystem fs(platform::PosixFs(), std::move(*drives));
  fs.SetDryRun(dry_run);
  platform::StdOutput out(1);
  std::unique_ptr<screen::Console> console = screen::OpenConsole(out, !redirection.output);
  platform::Keyboard keyboard(0, !redirection.input);
  support::OpenFileList files(fs);
  screen::ScreenLayout layout(*console);
  verify::VerifyLog log(fs, files, dry_run);
  verify::RunOutputs outputs(layout, log, dry_run);
  verify::RunContext run{fs, files, keyboard, outputs, {}, {}, {}};

  uint16_t code = 0;
  try {
    verify::RunVerification(run, verify::CommandTail(argc, argv));
  } catch (const support::FatalError& error) {
    code = error.code;
    console->WriteSystemText(support::ErrorReport(error));
  } catch (const verify::InputExhausted&) {
    // the end of redirected input ends the run at once, as a normal end
  } catch (const std::bad_alloc&) {
    code = support::error::kOutOfMemory;
    console->WriteSystemText(support::ErrorReport(support::FatalError{code, kOutOfMemoryLocation}));
  } catch (...) {
    // Nothing else should escape the run; if something does, it still ends through Termination,
    // so the log is written out and the terminal given back.
    code = 255;
    console->WriteSystemText(support::ErrorReport(support::FatalError{code, kUnexpectedLocation}));
  }

  support::EndOfRun end;
  end.write_system_text = [&](std::string_view text) { console->WriteSystemText(text); };
  end.await_key = [&] {
    console->Present();
    keyboard.DiscardTypedAhead();
    platform::KeyPress key;
    keyboard.WaitKey(key);
  };
  end.restore_console = [&] {
    console->Restore();
    keyboard.Restore();
    out.Flush();
  };
  end.input_redirected = redirection.input;
  end.output_redirected = redirection.output;
  int status = support::Termination(code, files, end);
  platform::RestoreStopSignals();
  int signal = platform::StopSignal();
  return status == 0 && signal != 0 ? 128 + signal : status;
}
