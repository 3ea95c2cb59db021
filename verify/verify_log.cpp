#include "verify/verify_log.h"

#include <algorithm>
#include <cstring>

#include "board/file_database.h"
#include "support/date_time_text.h"
#include "support/error_locations.h"
#include "support/number_text.h"

namespace vozudo::verify {

using support::RunFile;
namespace site = support::site;

namespace {

constexpr int64_t kCtrlZWindow = 128;

// Lays `text` at `at`; gives the place after it.
char* Lay(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Lays the NumberText of `v` at `at`, which has room for kLongestNumberText bytes.
char* LayNumber(char* at, int64_t v) { return at + support::WriteNumberText(at, v); }

// The pieces of an entry's line.
constexpr std::string_view kEntryStart = "  ** ", kDirIdStart = "[", kOriginalSize = "] size-Orig:";
constexpr std::string_view kNewSize = "  New:", kTooLarge = "  Too large to record:";
constexpr std::string_view kOfArea = " of ", kMissing = " is missing";
constexpr std::string_view kLineEnd = "\r\n";

// The most bytes of a size's line and of a missing file's, from the lengths of their texts.
constexpr size_t SizeLineMost(size_t path, size_t dir_id, size_t label) {
  return kEntryStart.size() + path + kDirIdStart.size() + dir_id + kOriginalSize.size() + label +
         2 * support::kLongestNumberText + kLineEnd.size();
}
constexpr size_t MissingLineMost(size_t path, size_t dir_id) {
  return kEntryStart.size() + path + kOfArea.size() + dir_id + kMissing.size() + kLineEnd.size();
}
// The longest line that a record's fields can make.
constexpr size_t kRecordLineMost = std::max(SizeLineMost(kFilePathWidth, kDirIdWidth, kTooLarge.size()),
                                            MissingLineMost(kFilePathWidth, kDirIdWidth));

}  // namespace

// The first Ctrl-Z among the last 128 bytes, where another program ended the file, is overwritten.
int64_t VerifyLog::WritingPosition() {
  int64_t length = files_.Length(RunFile::Log);
  if (length == 0) return 0;
  // A length of 1000 reads from 872, a length of 50 from 0, so the part read never exceeds the
  // buffer.
  int64_t from = std::max<int64_t>(0, length - kCtrlZWindow);
  char tail[kCtrlZWindow];
  size_t got = files_.ReadAt(RunFile::Log, from, tail, static_cast<size_t>(length - from), site::kOpenLog);
  // Only the bytes that were read are searched; the rest of the buffer is not initialised.
  for (size_t i = 0; i < got; ++i) {
    if (tail[i] == 0x1A) return from + static_cast<int64_t>(i);
  }
  return length;
}

void VerifyLog::WriteLine(support::ErrorLocation where) {
  line_.append(kLineEnd);
  files_.Put(RunFile::Log, line_, where);
  line_.clear();
}

void VerifyLog::OpenLog() {
  files_.OpenReadWrite(RunFile::Log, "VOZUDO.Log", site::kOpenLog);
  files_.StartOutput(RunFile::Log, WritingPosition());
  // The room for a record's line is had before any record is changed, so that no correction is
  // made whose line memory then lacks for.
  LineRoom(kRecordLineMost);
  line_ = "VORN File Verify Log - ";
  line_.append(support::DateText());
  line_.push_back(' ');
  line_.append(support::TimeText());
  WriteLine(site::kWriteLogHeader);
}

// An entry's line is laid straight into room kept from line to line, each piece copied once and
// the numbers written in place: a corrected size's line 342 instructions instead of 570, a missing
// file's 173 instead of 291 (callgrind, bench/run's faults board, read-ahead off).
char* VerifyLog::LineRoom(size_t most) {
  if (room_.size() < most) room_.resize(most);
  return room_.data();
}

void VerifyLog::PutLaid(const char* end, support::ErrorLocation where) {
  files_.Put(RunFile::Log, std::string_view(room_.data(), static_cast<size_t>(end - room_.data())), where);
}

void VerifyLog::SizeLine(std::string_view path, std::string_view dir_id, int32_t recorded, std::string_view label,
                         int64_t value) {
  char* at = LineRoom(SizeLineMost(path.size(), dir_id.size(), label.size()));
  at = Lay(Lay(Lay(Lay(Lay(at, kEntryStart), path), kDirIdStart), dir_id), kOriginalSize);
  at = LayNumber(Lay(LayNumber(at, recorded), label), value);
  PutLaid(Lay(at, kLineEnd), site::kWriteSizeEntry);
}

void VerifyLog::LogSizeCorrected(std::string_view path, std::string_view dir_id, int32_t recorded,
                                 int32_t length) {
  SizeLine(path, dir_id, recorded, kNewSize, length);
}

void VerifyLog::LogSizeUnrecordable(std::string_view path, std::string_view dir_id, int32_t recorded,
                                    int64_t length) {
  SizeLine(path, dir_id, recorded, kTooLarge, length);
}

void VerifyLog::LogFileMissing(std::string_view path, std::string_view dir_id) {
  char* at = LineRoom(MissingLineMost(path.size(), dir_id.size()));
  at = Lay(Lay(Lay(Lay(Lay(at, kEntryStart), path), kOfArea), dir_id), kMissing);
  PutLaid(Lay(at, kLineEnd), site::kWriteMissingEntry);
}

void VerifyLog::CloseLog() {
  line_ = "--- End of log ---";
  WriteLine(site::kCloseLog);
  files_.Close(RunFile::Log, site::kCloseLog);
}

}  // namespace vozudo::verify
