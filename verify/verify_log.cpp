/*
 * Writes the run's log through the shared RunFiles, one line at a time. The methods build their
 * text in line_, and WriteLine ends it, hands it on and empties it for the next. OpenLog has to
 * come first, since it opens the file and sets where output starts; CloseLog writes the trailer
 * and closes.
 */
#include "verify/verify_log.h"

#include <algorithm>

#include "support/date_time_text.h"
#include "support/error_locations.h"
#include "support/number_text.h"

namespace vozudo::verify {

using support::RunFile;
namespace site = support::site;

namespace {

constexpr int64_t kCtrlZWindow = 128;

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
  line_.append("\r\n");
  files_.Put(RunFile::Log, line_, where);
  line_.clear();
}

void VerifyLog::OpenLog() {
  files_.OpenReadWrite(RunFile::Log, "VOZUDO.Log", site::kOpenLog);
  // The file must be open by now, because WritingPosition asks for its length and reads its end.
  files_.StartOutput(RunFile::Log, WritingPosition());
  line_ = "VORN File Verify Log - ";
  line_.append(support::DateText());
  line_.push_back(' ');
  line_.append(support::TimeText());
  WriteLine(site::kWriteLogHeader);
}

// Shared by both size lines. The value has 64 bits because a length too large to record doesn't
// fit the 32 bits of the recorded size.
void VerifyLog::SizeLine(std::string_view path, std::string_view dir_id, int32_t recorded, std::string_view label,
                         int64_t value) {
  line_.append("  ** ").append(path).append("[").append(dir_id).append("] size-Orig:");
  support::AppendNumberText(line_, recorded);
  line_.append(label);
  support::AppendNumberText(line_, value);
  WriteLine(site::kWriteSizeEntry);
}

void VerifyLog::LogSizeCorrected(std::string_view path, std::string_view dir_id, int32_t recorded,
                                 int32_t length) {
  SizeLine(path, dir_id, recorded, "  New:", length);
}

void VerifyLog::LogSizeUnrecordable(std::string_view path, std::string_view dir_id, int32_t recorded,
                                    int64_t length) {
  SizeLine(path, dir_id, recorded, "  Too large to record:", length);
}

void VerifyLog::LogFileMissing(std::string_view path, std::string_view dir_id) {
  line_.append("  ** ").append(path).append(" of ").append(dir_id).append(" is missing");
  WriteLine(site::kWriteMissingEntry);
}

void VerifyLog::CloseLog() {
  line_ = "--- End of log ---";
  WriteLine(site::kCloseLog);
  files_.Close(RunFile::Log, site::kCloseLog);
}

}  // namespace vozudo::verify
