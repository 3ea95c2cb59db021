// The run's open files, in one checked table: the configuration file, the file database, the
// probed file and the log. Every operation raises its own failure (RaiseFatal) with the location
// of the statement that called it; the end of the run closes whatever is still open from here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/dos_files.h"
#include "support/fatal_error.h"

namespace vozudo::support {

enum class RunFile : uint8_t { Configuration, Database, Probe, Log };
// How many files the table holds, one of each kind.
inline constexpr size_t kRunFileCount = static_cast<size_t>(RunFile::Log) + 1;

class RunFiles {
 public:
  // The output buffer of the log: written out when full and when the file is closed.
  static constexpr size_t kBufferSize = 512;

  explicit RunFiles(platform::DosFileSystem& fs) : fs_(fs) {}
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // The opens: reading only; random access with the fall-backs; read-write (both create a
  // missing file empty).
  void OpenForReading(RunFile file, std::string_view name, ErrorLocation where);
  void OpenRandom(RunFile file, std::string_view name, ErrorLocation where);
  void OpenReadWrite(RunFile file, std::string_view name, ErrorLocation where);
  // As OpenRandom, but a missing file is left missing, and a failure is given back, not raised:
  // 0 when the file is open, else its DOS error number (53, File not found, when it is missing).
  int OpenRandomExisting(RunFile file, std::string_view name);
  // As OpenRandom, but a missing file is not created: false when it is missing, after the failure
  // its creation would meet has been raised where that can be told without creating it. Where a
  // look-up measures the file (DosFileSystem::OpenToProbe) it is left closed (IsOpen), its Length
  // given all the same.
  bool OpenToProbe(RunFile file, std::string_view name, ErrorLocation where);
  // Opens the existing file for reading only under a read lease, measured through that handle
  // (Length); false when it is missing, as OpenToProbe. `writer` tells that another program holds
  // it open for writing. The lease lasts until the file is closed.
  bool OpenLeased(RunFile file, std::string_view name, ErrorLocation where, bool& writer);
  // Whether an opener has broken the lease the file holds, and waits for the run to let go.
  bool LeaseBroken(RunFile file) { return fs_.LeaseBroken(Slot(file).file); }
  // Ends the run with the failure `error` of the last open of `file`, as that open would have.
  [[noreturn]] void RaiseOpenFailure(RunFile file, int error, ErrorLocation where);
  // Holds the open file against other runs of this program until it is closed; another run's
  // hold on it ends this run with "Permission denied" at `where`.
  void ClaimForRun(RunFile file, ErrorLocation where);
  // Ends the run with "Permission denied" at `where` when a DOS program's share mode denies the
  // run its use of the file, still after about a second of waiting for it to go.
  void WaitForShareMode(RunFile file, ErrorLocation where);
  // Whether the path the file was opened by still names it (another program may have renamed a
  // new file over it, or removed it), and then the file's length now in `length` where given.
  bool StillNamed(RunFile file, int64_t* length = nullptr) {
    return fs_.StillNamed(Slot(file).file, Slot(file).names.host_path, length);
  }
  // Whether a write reached the file since it was opened.
  bool Written(RunFile file) const { return Slot(file).written; }
  // Whether the process could open one more file now.
  static bool HandleToSpare();
  bool IsOpen(RunFile file) const { return Slot(file).file.IsOpen(); }
  // The length when it was opened, and whether the open created it.
  int64_t Length(RunFile file) const { return Slot(file).file.length; }
  bool Created(RunFile file) const { return Slot(file).file.created; }
  // The host's descriptor of the open file, for positioned reads beside the run's own.
  int HostDescriptor(RunFile file) const { return Slot(file).file.fd; }
  // The absolute DOS name it was opened under.
  const std::string& DosName(RunFile file) const { return Slot(file).names.dos_name; }

  // The bytes read at `offset`, fewer than `count` only at the end of the file.
  size_t ReadAt(RunFile file, int64_t offset, void* buffer, size_t count, ErrorLocation where) {
    size_t got = 0;
    if (int error = fs_.ReadAt(Slot(file).file, offset, buffer, count, got)) Fail(file, error, where);
    return got;
  }
  // As ReadAt, but a failure is given back (its DOS error number, 0 when none), not raised: for a
  // read ahead of the records it holds, whose failure belongs to one of them.
  int TryReadAt(RunFile file, int64_t offset, void* buffer, size_t count, size_t& got) {
    return fs_.ReadAt(Slot(file).file, offset, buffer, count, got);
  }
  // Locks `range` of the file for reading or writing, waiting about a second for another holder
  // to let go, else ending the run with "Permission denied" at `where`. Gives whether a lock was
  // taken (none is where the host has none to give).
  bool Lock(RunFile file, platform::ByteRange range, platform::LockKind kind, ErrorLocation where);
  void Unlock(RunFile file, platform::ByteRange range) {
    if (Slot(file).file.IsOpen()) fs_.Unlock(Slot(file).file, range);
  }
  // Writes `bytes` over what `old_bytes` (as many) hold at `offset`, under the caller's write lock
  // on them. When the write fails part of the way, `old_bytes` are written back where the bytes
  // there now are what the failed write made of them, so that nothing is left half-changed where
  // the disk allows, and nothing another program wrote meanwhile is written over.
  void WriteInPlace(RunFile file, int64_t offset, const void* bytes, const void* old_bytes, size_t count,
                    ErrorLocation where);
  // Output through the file's buffer, from `position` on, or from the file's end where another
  // program has shortened it below the place the output reached.
  void StartOutput(RunFile file, int64_t position);
  void Put(RunFile file, std::string_view bytes, ErrorLocation where);
  // Writes out, forces to disk where the run changed something through the file, and closes.
  void Close(RunFile file, ErrorLocation where);
  // Deletes the normal file of that name, which must not be one the run holds open (the measured
  // listed file, open under its lease, aside).
  void Delete(std::string_view name, ErrorLocation where);
  // Fails an operation on `file` that the program refuses itself, as a refusal by the host would;
  // `cause` tells the operator's line how it came about.
  [[noreturn]] void Refuse(RunFile file, int error, ErrorLocation where, std::string_view cause = {}) {
    Fail(file, error, where, cause);
  }

  // For the end of the run: writes out and closes the file opened last of those still open.
  // Gives the failure of writing it out, forcing it to disk or closing it, with code 0 when there
  // was none (it is closed all the same).
  FatalError CloseNext(ErrorLocation where);
  bool AnyOpen() const;

 private:
  struct OpenSlot {
    platform::DosFile file;
    uint32_t opened = 0;  // when open: its place in the order of opening, from 1; 0 when closed
    platform::FileNames names;  // of its last open, kept for telling what failed (none for a look-up)
    bool written = false;  // a write reached the file
    // The output buffer, when the file has one.
    bool buffered = false;
    bool output_failed = false;  // a write-out failed: nothing more reaches the file
    int64_t position = 0;
    size_t used = 0;
    std::array<char, kBufferSize> bytes{};
  };

  OpenSlot& Slot(RunFile file) { return slots_[static_cast<size_t>(file)]; }
  // The slot of a file about to be opened or closed, which HeldOpen's answer then no longer vouches
  // for unless it is the probe's.
  OpenSlot& ForOpening(RunFile file) {
    if (file != RunFile::Probe) held_open_known_ = false;
    return Slot(file);
  }
  const OpenSlot& Slot(RunFile file) const { return slots_[static_cast<size_t>(file)]; }
  void Opened(RunFile file, int error, ErrorLocation where);
  [[gnu::noinline]] bool ProbeOpened(RunFile file, std::string_view name, int error, ErrorLocation where);
  int FollowShortening(OpenSlot& slot);
  int WriteOut(OpenSlot& slot);
  int ForceToDisk(RunFile file);
  int CloseSlot(RunFile file);
  const std::vector<platform::FileIdentity>& HeldOpen();
  [[noreturn]] void Fail(RunFile file, int error, ErrorLocation where, std::string_view cause = {});
  static FailedFile Failed(const platform::FileNames& names);

  platform::DosFileSystem& fs_;
  std::array<OpenSlot, kRunFileCount> slots_;
  uint32_t opens_ = 0;  // opens so far
  bool board_changed_ = false;  // a record was rewritten or a file deleted
  std::vector<platform::FileIdentity> held_open_;  // HeldOpen's answer, its room kept
  bool held_open_known_ = false;  // it stands for the files open now
};

}  // namespace vozudo::support
