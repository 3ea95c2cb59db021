// A temporary board directory and a way to run the built program in it, with its standard input
// and output under the test's control.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace vozudo::e2e {

namespace fs = std::filesystem;

// What the program's standard input is during a run.
enum class Input {
  OpenPipe,   // a pipe that stays open with nothing in it: no key, never exhausted
  DevNull,    // exhausted at the first poll
  Bytes,      // the given bytes, then the end of input
};

struct RunResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error (a file: no terminal)
};

struct RunOptions {
  Input input = Input::OpenPipe;
  std::string input_bytes;
  std::map<std::string, std::string> env;  // added to a clean environment
  fs::path cwd;                            // default: the board's root
  int max_open_files = 0;                  // RLIMIT_NOFILE for the run, when set
  size_t max_address_space = 0;            // RLIMIT_AS for the run, in bytes, when set
  int max_processes = 0;                   // RLIMIT_NPROC for the run, when set (binds a user without root)
  bool output_to_closed_pipe = false;      // standard output a pipe nobody reads (output is then empty)
  bool output_to_full_device = false;      // standard output /dev/full: every write fails (output empty)
  uid_t run_as = 0;                        // when set: the run's user and group (a user without root)
  // Called in the test while the run goes on, with the run's pid and the path its output goes to.
  std::function<void(pid_t, const fs::path&)> while_running;
  // With Input::OpenPipe and while_running: given the writing end of the run's input, which
  // while_running may close (and set to -1) to end the input at a point of its choosing.
  int* input_end = nullptr;
};

// One 338-byte record with recognisable filler in the bytes the program must carry unchanged.
std::string MakeRecord(const std::string& path, const std::string& dir_id, int32_t size);

// A run of the built program with `args` in `cwd`, in a clean environment with `env` set in it;
// the test places its standard handles.
test_support::ChildSetup ProgramChild(const std::vector<std::string>& args, const fs::path& cwd,
                                      const std::map<std::string, std::string>& env = {});

// The bytes of the list line the screen shows for an entry (78 characters).
std::string ListLine(const std::string& path, int32_t recorded, const std::string& dir_id, const std::string& status);

// For a child between fork and exec: becomes `user` with its own group and no others, or stays
// as it is for 0; 0, or 123 when it cannot.
int BecomeUser(uid_t user);

class Board : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  fs::path Root() const { return root_; }
  fs::path At(const std::string& relative) const { return root_ / relative; }

  void WriteText(const std::string& relative, const std::string& bytes);
  void WriteFileOfSize(const std::string& relative, size_t size);
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // VOZUDO.CFG with a first line and the given second line, CR LF after each.
  void WriteConfig(const std::string& database_path);
  // The database FILES.DAT from records.
  void WriteDatabase(const std::vector<std::string>& records, const std::string& relative = "FILES.DAT");
  // The database FILES.DAT from records followed by `tail_count` copies of `tail`: a long walk,
  // written in pieces rather than built in memory.
  void WriteDatabaseWithTail(const std::vector<std::string>& records, const std::string& tail, size_t tail_count);

  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {});
  // The log's lines without their CR LF; checks every line ends with CR LF.
  std::vector<std::string> LogLines() const;

  // The program as `run_as` runs it (the built one for root; 0 is root).
  std::string ProgramFor(uid_t run_as);

 private:
  fs::path root_;
  fs::path program_copy_;  // the program as another user runs it, once one did
};

// The fixed pieces of a report line.
std::string ReportPattern(const std::string& message);

}  // namespace vozudo::e2e
