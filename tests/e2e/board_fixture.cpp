/*
 * Gives each end-to-end test a directory of its own under /tmp, fills it with files and runs the
 * built program there as a child process. SetUp must have made the root before anything else is
 * used, and TearDown removes it together with the program copy made for other users. Run prepares
 * the input and two capture files, has limits and user applied in the child before exec, waits,
 * and reads the captures back into the result. The captures lie beside the root, so that they
 * never count among the board's entries. The free functions build records, child setups and the
 * text a test expects to see.
 */
#include "tests/e2e/board_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/record_bytes.h"

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vozudo::e2e {

// The groups go first, because a process that has given up root may no longer change them. Real,
// effective and saved ids are all set, so there is no way back to root. The group gets the same
// number as the user.
int BecomeUser(uid_t user) {
  if (user == 0) return 0;
  gid_t gid = static_cast<gid_t>(user);
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0) return 123;
  return ::setresuid(user, user, user) != 0 ? 123 : 0;
}

// The name is what follows the last slash or backslash, cut to 12 characters: "C:\A\1.ZIP" gives
// "1.ZIP". With no separator, npos + 1 wraps to 0 and the whole path is the name. A negative size
// is stored as its unsigned 32-bit pattern, -1 as 4294967295.
std::string MakeRecord(const std::string& path, const std::string& dir_id, int32_t size) {
  std::string name = path.substr(path.find_last_of("\\/") + 1).substr(0, 12);
  return test_support::RecordBytes({name, path, dir_id, static_cast<uint32_t>(size)}, test_support::PatternFiller);
}

test_support::ChildSetup ProgramChild(const std::vector<std::string>& args, const fs::path& cwd,
                                      const std::map<std::string, std::string>& env) {
  test_support::ChildSetup child;
  child.argv = {VOZUDO_BINARY};
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  // The thread sanitizer's settings reach the program too, so that a report of a process it starts
  // (the read-ahead's, which has no standard error) goes where the stage looks for reports.
  if (const char* tsan = std::getenv("TSAN_OPTIONS")) child.env.push_back(std::string("TSAN_OPTIONS=") + tsan);
  for (const auto& [name, value] : env) child.env.push_back(name + "=" + value);
  child.cwd = cwd.string();
  return child;
}

// The columns add up as 40 + 1 + 7 + 2 + 4 + 2 + 22 = 78; text is padded or cut to its width.
std::string ListLine(const std::string& path, int32_t recorded, const std::string& dir_id,
                     const std::string& status) {
  auto text = [](const std::string& s, size_t w) { return s.size() >= w ? s.substr(0, w) : s + std::string(w - s.size(), ' '); };
  std::string digits = std::to_string(recorded);
  // A number too wide for its column is marked, not cut: 1234567 fills the 7 places, while
  // 12345678 becomes "%12345678" and pushes the later columns two places to the right.
  std::string size = digits.size() <= 7 ? std::string(7 - digits.size(), ' ') + digits : "%" + digits;
  return text(path, 40) + " " + size + "  " + text(dir_id, 4) + "  " + text(status, 22);
}

std::string ReportPattern(const std::string& message) {
  return "\r\n" + message + " in module VOZUDO10 at address ";
}

void Board::SetUp() {
  // An array and not a pointer to a literal, since mkdtemp writes the chosen name over the X's.
  char pattern[] = "/tmp/vozudo-e2e.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root_ = pattern;
}

// The iterator enters a directory only when it is advanced, so the chmod in the loop body opens
// each directory just before the walk goes into it. The program copy lies outside the root and is
// removed separately.
void Board::TearDown() {
  std::error_code ignored;
  // Read-only files and directories left by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(root_, ignored); it != fs::recursive_directory_iterator(); ++it) {
    ::chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(root_, ignored);
  if (!program_copy_.empty()) fs::remove_all(program_copy_.parent_path(), ignored);
}

// The build tree may lie under a directory another user cannot enter (a home of mode 0700, a
// clone made in `mktemp -d`): that user runs a copy in a directory of its own under /tmp, which
// every user can enter.
std::string Board::ProgramFor(uid_t run_as) {
  if (run_as == 0) return VOZUDO_BINARY;
  // One copy serves the whole test, whichever users run it, as its mode lets everyone execute it.
  if (program_copy_.empty()) {
    const fs::perms reachable = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
    fs::path dir = root_.parent_path() / (root_.filename().string() + ".program");
    std::error_code error;
    fs::create_directory(dir, error);
    // Set explicitly because the umask may have taken bits away when the directory was created.
    if (!error) fs::permissions(dir, reachable, error);
    if (!error) fs::copy_file(VOZUDO_BINARY, dir / "vozudo", error);
    if (!error) fs::permissions(dir / "vozudo", reachable, error);
    EXPECT_FALSE(error) << "copying the program for another user to " << dir << ": " << error.message();
    // Kept even when copying failed: TearDown then still removes the directory, and the failure is
    // reported once, not at every run.
    program_copy_ = dir / "vozudo";
  }
  return program_copy_.string();
}

void Board::WriteText(const std::string& relative, const std::string& bytes) {
  fs::create_directories(At(relative).parent_path());
  std::ofstream out(At(relative), std::ios::binary | std::ios::trunc);
  out << bytes;
}

void Board::WriteFileOfSize(const std::string& relative, size_t size) {
  std::string bytes(size, '\0');
  // The repeating alphabet makes lost or shifted bytes visible; a file of 28 bytes ends in "zab".
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  WriteText(relative, bytes);
}

std::string Board::Read(const std::string& relative) const { return test_support::FileBytes(At(relative)); }

// Looks at the entry itself and does not follow links, so a dangling symbolic link exists too.
bool Board::Exists(const std::string& relative) const { return fs::exists(fs::symlink_status(At(relative))); }

void Board::WriteConfig(const std::string& database_path) {
  WriteText("VOZUDO.CFG", "Board configuration\r\n" + database_path + "\r\n");
}

// Records are joined with nothing between them, so each must already have its full length.
void Board::WriteDatabase(const std::vector<std::string>& records, const std::string& relative) {
  std::string bytes;
  for (const std::string& record : records) bytes += record;
  WriteText(relative, bytes);
}

void Board::WriteDatabaseWithTail(const std::vector<std::string>& records, const std::string& tail,
                                  size_t tail_count) {
  WriteDatabase(records);
  std::ofstream out(At("FILES.DAT"), std::ios::binary | std::ios::app);
  std::string piece;
  for (int i = 0; i < 1000; ++i) piece += tail;
  // Writes at most 1000 copies at a time: a tail_count of 2500 goes out as 1000, 1000 and 500.
  for (size_t left = tail_count; left > 0;) {
    size_t copies = std::min<size_t>(left, 1000);
    out.write(piece.data(), static_cast<std::streamsize>(copies * tail.size()));
    left -= copies;
  }
}

// Output is captured in files, not pipes, so the program can never block on a full pipe while the
// test is only waiting, and while_running can read what has been written so far by path.
RunResult Board::Run(const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result;
  fs::path out_path = root_.parent_path() / (root_.filename().string() + ".stdout");
  int out_fd = ::open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(out_fd, 0);
  fs::path err_path = root_.parent_path() / (root_.filename().string() + ".stderr");
  int err_fd = ::open(err_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(err_fd, 0);

  int in_fd = -1;
  int keep_open = -1;
  if (options.input == Input::DevNull) {
    in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  } else {
    int pipe_fds[2];
    // Close-on-exec keeps the writing end out of the program, which would otherwise hold its own
    // input open and never see it end.
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    in_fd = pipe_fds[0];
    if (!options.input_bytes.empty()) {
      // Written before the child exists, so nobody is reading yet: input_bytes must fit into the
      // pipe's buffer, or this write blocks for good.
      EXPECT_EQ(::write(pipe_fds[1], options.input_bytes.data(), options.input_bytes.size()),
                static_cast<ssize_t>(options.input_bytes.size()));
    }
    // Closing the only writing end is what lets the program meet the end of input after the bytes.
    if (options.input == Input::Bytes) {
      ::close(pipe_fds[1]);
    } else {
      keep_open = pipe_fds[1];
    }
  }

  test_support::ChildSetup child = ProgramChild(args, options.cwd.empty() ? root_ : options.cwd, options.env);
  child.argv[0] = ProgramFor(options.run_as);
  child.input = in_fd;
  child.output = out_fd;
  child.errors = err_fd;
  // Runs in the child. The output is redirected before the limits, as opening files needs free
  // descriptors, and the user changes last, as raising a hard limit needs root. The codes tell the
  // failures apart: 124 for the output, 125 for a limit, 123 for the user.
  child.before_exec = [&options]() -> int {
    // With the reading end closed before exec the pipe has no reader, so a write raises SIGPIPE or
    // fails with EPIPE.
    if (options.output_to_closed_pipe) {
      int pipe_fds[2];
      if (::pipe(pipe_fds) != 0) return 124;
      ::close(pipe_fds[0]);
      ::dup2(pipe_fds[1], 1);
      ::close(pipe_fds[1]);
    }
    if (options.output_to_full_device) {
      int full = ::open("/dev/full", O_WRONLY);
      if (full < 0 || ::dup2(full, 1) != 1) return 124;
      ::close(full);
    }
    if (options.max_open_files > 0) {
      // Soft and hard limit are set alike, so a program without root cannot raise it again.
      rlimit limit{static_cast<rlim_t>(options.max_open_files), static_cast<rlim_t>(options.max_open_files)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 125;
    }
    if (options.max_address_space > 0) {
      rlimit limit{static_cast<rlim_t>(options.max_address_space), static_cast<rlim_t>(options.max_address_space)};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) return 125;
    }
    if (options.max_processes > 0) {
      rlimit limit{static_cast<rlim_t>(options.max_processes), static_cast<rlim_t>(options.max_processes)};
      if (::setrlimit(RLIMIT_NPROC, &limit) != 0) return 125;
    }
    return BecomeUser(options.run_as);
  };
  pid_t pid = test_support::StartChild(child);
  EXPECT_GT(pid, 0) << "fork: " << std::strerror(errno);
  ::close(in_fd);
  // The descriptor is lent to while_running and read back afterwards: a callback that closed it
  // leaves -1, which keeps the close below from hitting a number that may since belong to another
  // file.
  if (options.input_end != nullptr) *options.input_end = keep_open;
  if (options.while_running) options.while_running(pid, out_path);
  if (options.input_end != nullptr) keep_open = *options.input_end;
  int wait_status = 0;
  // The wait comes before keep_open is closed; the other way round, an OpenPipe run would see its
  // input end.
  EXPECT_TRUE(test_support::WaitChild(pid, wait_status)) << "the run did not end in time and was killed";
  if (keep_open >= 0) ::close(keep_open);
  // A run ended by a signal is reported as a shell does it: SIGKILL, 9, gives 137.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);

  ::lseek(out_fd, 0, SEEK_SET);
  // The child wrote through the same open file, which moved this descriptor's offset as well;
  // without the rewind above, reading would start at the end and find nothing.
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(out_fd, buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
  ::close(out_fd);
  ::unlink(out_path.c_str());
  ::lseek(err_fd, 0, SEEK_SET);
  while ((n = ::read(err_fd, buffer, sizeof buffer)) > 0) result.errors.append(buffer, static_cast<size_t>(n));
  ::close(err_fd);
  ::unlink(err_path.c_str());
  return result;
}

// "A\r\nB\r\n" gives "A" and "B", with no empty line after the last CR LF. An unterminated rest
// fails the test but is still returned, so that later checks can show it.
std::vector<std::string> Board::LogLines() const {
  std::string bytes = Read("VOZUDO.LOG");
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "log line without CR LF: " << bytes.substr(start);
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace vozudo::e2e
