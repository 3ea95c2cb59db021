#include "support/run_files.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dosfs/dos_errors.h"
#include "support/error_catalogue.h"

namespace vozudo::support {

namespace {

// A refusal of the database or the probe closes that file at once; the configuration file and
// the log stay for the end of the run, but for a log whose disk is full.
bool ClosesOnFailure(RunFile file, int error) {
  switch (file) {
    case RunFile::Database:
    case RunFile::Probe: return true;
    case RunFile::Log: return error == platform::dos_error::kDiskFull;
    case RunFile::Configuration: return false;
  }
  return false;
}

}  // namespace

FailedFile RunFiles::Failed(const platform::FileNames& names) { return FailedFile{names.dos_name, names.host_path}; }

// The file behind a failure on an open file: its names as they were kept at its open.
void RunFiles::Fail(RunFile file, int error, ErrorLocation where, std::string_view cause) {
  if (ClosesOnFailure(file, error)) CloseSlot(file);
  RaiseFatal(error, where, Failed(Slot(file).names), cause);
}

void RunFiles::Opened(RunFile file, int error, ErrorLocation where) {
  OpenSlot& slot = ForOpening(file);
  if (error != 0) RaiseFatal(error, where, Failed(slot.names));
  slot.written = false;
  slot.buffered = false;
  slot.output_failed = false;
  slot.used = 0;
  slot.opened = ++opens_;
}

void RunFiles::OpenForReading(RunFile file, std::string_view name, ErrorLocation where) {
  OpenSlot& slot = ForOpening(file);
  Opened(file, fs_.OpenForReading(name, slot.file, &slot.names), where);
}

void RunFiles::OpenRandom(RunFile file, std::string_view name, ErrorLocation where) {
  OpenSlot& slot = ForOpening(file);
  Opened(file, fs_.OpenRandom(name, slot.file, &slot.names), where);
}

void RunFiles::OpenReadWrite(RunFile file, std::string_view name, ErrorLocation where) {
  OpenSlot& slot = ForOpening(file);
  Opened(file, fs_.OpenReadWrite(name, slot.file, &slot.names), where);
}

int RunFiles::OpenRandomExisting(RunFile file, std::string_view name) {
  OpenSlot& slot = ForOpening(file);
  int error = fs_.OpenRandomExisting(name, slot.file, &slot.names);
  if (error == 0) Opened(file, 0, ErrorLocation{});
  return error;
}

// A file measured by a look-up holds nothing that can fail later, so its names are kept only
// otherwise: a probe 853 instructions instead of 932 (callgrind, bench/run's 100,000-record board:
// 8.53 M instead of 9.32 M for its 10,000 probes).
bool RunFiles::OpenToProbe(RunFile file, std::string_view name, ErrorLocation where) {
  // Not ForOpening: a look-up leaves the slot closed, and a slot not open is none of HeldOpen's.
  OpenSlot& slot = Slot(file);
  int error = fs_.OpenToProbe(name, slot.file);
  if (error != 0 || slot.file.IsOpen()) return ProbeOpened(file, name, error, where);
  slot.names.dos_name.clear();  // measured by a look-up: nothing to close
  slot.names.host_path.clear();
  return true;
}

// Out of OpenToProbe's line, so that a look-up's probe keeps no more in hand than it needs: 6
// instructions a probe fewer (callgrind, bench/run's 100,000-record board).
bool RunFiles::ProbeOpened(RunFile file, std::string_view name, int error, ErrorLocation where) {
  fs_.TellLastNames(name, Slot(file).names);
  if (error == error::kFileNotFound) return false;
  Opened(file, error, where);
  return true;
}

bool RunFiles::OpenLeased(RunFile file, std::string_view name, ErrorLocation where, bool& writer) {
  const std::vector<platform::FileIdentity>& held_open = HeldOpen();  // before the slot is taken
  OpenSlot& slot = ForOpening(file);
  int error = fs_.OpenLeased(name, held_open, slot.file, writer, &slot.names);
  if (error == error::kFileNotFound) return false;
  Opened(file, error, where);
  return true;
}

void RunFiles::RaiseOpenFailure(RunFile file, int error, ErrorLocation where) {
  RaiseFatal(error, where, Failed(Slot(file).names));
}

bool RunFiles::HandleToSpare() {
  int fd = platform::ReserveDescriptor();
  if (fd < 0) return false;
  platform::ReleaseDescriptor(fd);
  return true;
}

void RunFiles::ClaimForRun(RunFile file, ErrorLocation where) {
  if (int error = fs_.ClaimForRun(Slot(file).file)) Fail(file, error, where);
}

void RunFiles::WaitForShareMode(RunFile file, ErrorLocation where) {
  if (int error = fs_.WaitForShareMode(Slot(file).file)) Fail(file, error, where);
}

bool RunFiles::Lock(RunFile file, platform::ByteRange range, platform::LockKind kind, ErrorLocation where) {
  bool held = false;
  if (int error = fs_.Lock(Slot(file).file, range, kind, held)) Fail(file, error, where);
  return held;
}

namespace {

// Whether every byte `now` holds is the old or the new one: what a write of `bytes` over
// `old_bytes` can have left, and nothing another program wrote.
bool LeftByTheWrite(const uint8_t* now, const void* bytes, const void* old_bytes, size_t count) {
  const auto* added = static_cast<const uint8_t*>(bytes);
  const auto* old = static_cast<const uint8_t*>(old_bytes);
  for (size_t i = 0; i < count; ++i) {
    if (now[i] != added[i] && now[i] != old[i]) return false;
  }
  return true;
}

}  // namespace

void RunFiles::WriteInPlace(RunFile file, int64_t offset, const void* bytes, const void* old_bytes, size_t count,
                            ErrorLocation where) {
  OpenSlot& slot = Slot(file);
  int error = fs_.WriteAt(slot.file, offset, bytes, count);
  if (error != 0) {
    // Whatever reached the disk of the new bytes has room for the old ones; the rest never changed.
    std::array<uint8_t, 16> now{};
    size_t got = 0;
    bool read = count <= now.size() && fs_.ReadAt(slot.file, offset, now.data(), count, got) == 0 && got == count;
    if (read && LeftByTheWrite(now.data(), bytes, old_bytes, count)) fs_.WriteAt(slot.file, offset, old_bytes, count);
    Fail(file, error, where);
  }
  slot.written = true;
  board_changed_ = true;
}

void RunFiles::StartOutput(RunFile file, int64_t position) {
  OpenSlot& slot = Slot(file);
  slot.buffered = true;
  slot.position = position;
  slot.used = 0;
}

// Output continues at the end of a file that another program shortened under the run (logrotate's
// copytruncate empties the log it has just copied): written at the old position, it would leave
// the file a run of NUL bytes up to there. One fstat per 512 bytes written out.
int RunFiles::FollowShortening(OpenSlot& slot) {
  int64_t length = 0;
  if (int error = fs_.LengthNow(slot.file, length)) return error;
  if (length < slot.position) slot.position = length;
  return 0;
}

// The buffer counts as emptied as soon as its write is tried; after a failure nothing more is
// written.
int RunFiles::WriteOut(OpenSlot& slot) {
  size_t count = slot.used;
  slot.used = 0;
  if (!slot.buffered || slot.output_failed || count == 0 || !slot.file.IsOpen()) return 0;
  int error = FollowShortening(slot);
  if (error == 0) error = fs_.WriteAt(slot.file, slot.position, slot.bytes.data(), count);
  if (error != 0) {
    slot.output_failed = true;
    return error;
  }
  slot.written = true;
  slot.position += static_cast<int64_t>(count);
  return 0;
}

void RunFiles::Put(RunFile file, std::string_view bytes, ErrorLocation where) {
  OpenSlot& slot = Slot(file);
  while (!bytes.empty() && !slot.output_failed) {
    if (slot.used == kBufferSize) {
      if (int error = WriteOut(slot)) Fail(file, error, where);
    }
    size_t take = std::min(bytes.size(), kBufferSize - slot.used);
    std::memcpy(slot.bytes.data() + slot.used, bytes.data(), take);
    slot.used += take;
    bytes.remove_prefix(take);
  }
}

// A run that changed nothing forces nothing; one that did forces the database it rewrote and the
// log that tells of it, so that a power loss cannot take what the screen and the log reported.
int RunFiles::ForceToDisk(RunFile file) {
  const OpenSlot& slot = Slot(file);
  bool due = (file == RunFile::Database && slot.written) || (file == RunFile::Log && board_changed_ && slot.written);
  return due && slot.file.IsOpen() ? fs_.Sync(slot.file) : 0;
}

bool RunFiles::AnyOpen() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const OpenSlot& slot) { return slot.opened != 0; });
}

// Written out, forced, closed; the first failure is the one reported, and the file is closed
// whatever happened.
int RunFiles::CloseSlot(RunFile file) {
  OpenSlot& slot = ForOpening(file);
  slot.opened = 0;
  int error = WriteOut(slot);
  if (error == 0 && !slot.output_failed) error = ForceToDisk(file);
  int close_error = fs_.Close(slot.file);
  return error != 0 ? error : close_error;
}

void RunFiles::Close(RunFile file, ErrorLocation where) {
  if (Slot(file).opened == 0) return;
  if (int error = CloseSlot(file)) RaiseFatal(error, where, Failed(Slot(file).names));
}

// The measured listed file is not one of the run's own: it is held only to be measured. Gathered
// in the room of the calls before, not in a list of its own made for each call: a correction's
// leased open 2,552 instructions instead of 2,953 (callgrind, bench/run's faults board,
// read-ahead off). Gathered again only once one of the run's own files was opened or closed:
// a leased open 70 instructions fewer (the same board).
const std::vector<platform::FileIdentity>& RunFiles::HeldOpen() {
  if (held_open_known_) return held_open_;
  held_open_.clear();
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].opened != 0 && static_cast<RunFile>(i) != RunFile::Probe) held_open_.push_back(slots_[i].file.identity);
  }
  held_open_known_ = true;  // only once whole: memory may run out in the middle
  return held_open_;
}

// The names are made only for a failure: a deletion 1,747 instructions instead of 2,210 (callgrind,
// bench/run's faults board, read-ahead off).
void RunFiles::Delete(std::string_view name, ErrorLocation where) {
  if (int error = fs_.Delete(name, HeldOpen())) {
    platform::FileNames names;
    fs_.TellLastNames(name, names);
    RaiseFatal(error, where, Failed(names));
  }
  board_changed_ = true;
}

FatalError RunFiles::CloseNext(ErrorLocation where) {
  auto last = std::max_element(slots_.begin(), slots_.end(),
                               [](const OpenSlot& a, const OpenSlot& b) { return a.opened < b.opened; });
  if (last->opened == 0) return FatalError{};
  int error = CloseSlot(static_cast<RunFile>(last - slots_.begin()));
  if (error == 0) return FatalError{};
  FatalError failure{static_cast<uint16_t>(error), where, {}};
  // The names are for the operator's line alone: without memory for them the failure still stands,
  // and the closing goes on with the files still open.
  try {
    failure.file = Failed(last->names);
  } catch (const std::bad_alloc&) {
  }
  return failure;
}

}  // namespace vozudo::support
