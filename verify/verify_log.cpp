#include "verify/verify_log.h"

#include <algorithm>

#include "support/date_time_text.h"
#include "support/error_catalogue.h"
#include "support/fatal_error.h"
#include "support/number_text.h"
#include "verify/statement_sites.h"

namespace vozudo::verify {

using support::RaiseFatal;

namespace {

constexpr int64_t kCtrlZWindow = 128;

}  // namespace

// The first Ctrl-Z among the last 128 bytes, where another program ended the file, is overwritten.
int64_t VerifyLog::WritingPosition(support::ErrorLocation where) {
  int64_t length = file_.length;
  if (length == 0) return 0;
  int64_t from = std::max<int64_t>(0, length - kCtrlZWindow);
  char tail[kCtrlZWindow];
  size_t got = 0;
  if (int fault = fs_.ReadAt(file_, from, tail, static_cast<size_t>(length - from), got)) RaiseFatal(fault, where);
  for (size_t i = 0; i < got; ++i) {
    if (tail[i] == 0x1A) return from + static_cast<int64_t>(i);
  }
  return length;
}

void VerifyLog::WriteLine(support::ErrorLocation where) {
  if (dry_run_) {
    line_.clear();
    return;
  }
  line_.append("\r\n");
  int fault = buffer_->Put(line_);
  line_.clear();
  if (fault == 0) return;
  if (fault == support::error::kDiskFull) files_.Close(file_);  // a full disk closes the log at once
  RaiseFatal(fault, where);
}

void VerifyLog::OpenLog() {
  if (dry_run_) return;
  if (int fault = fs_.OpenReadWrite("VOZUDO.Log", file_)) RaiseFatal(fault, site::kOpenLog);
  buffer_.emplace(fs_, file_, 0);
  files_.Add(file_, &*buffer_);
  buffer_->MoveTo(WritingPosition(site::kOpenLog));
  line_ = "VORN File Verify Log - ";
  line_.append(support::DateText());
  line_.push_back(' ');
  line_.append(support::TimeText());
  WriteLine(site::kWriteLogHeader);
}

void VerifyLog::LogSizeCorrected(std::string_view path, std::string_view dir_id, int32_t recorded,
                                 int32_t length) {
  line_.append("  ** ").append(path).append("[").append(dir_id).append("] size-Orig:");
  support::AppendNumberText(line_, recorded);
  line_.append("  New:");
  support::AppendNumberText(line_, length);
  WriteLine(site::kWriteSizeEntry);
}

void VerifyLog::LogSizeUnrecordable(std::string_view path, std::string_view dir_id, int32_t recorded,
                                    int64_t length) {
  line_.append("  ** ").append(path).append("[").append(dir_id).append("] size-Orig:");
  support::AppendNumberText(line_, recorded);
  line_.append("  Too large to record:");
  support::AppendNumberText(line_, length);
  WriteLine(site::kWriteSizeEntry);
}

void VerifyLog::LogFileMissing(std::string_view path, std::string_view dir_id) {
  line_.append("  ** ").append(path).append(" of ").append(dir_id).append(" is missing");
  WriteLine(site::kWriteMissingEntry);
}

void VerifyLog::CloseLog() {
  if (dry_run_) return;
  line_ = "--- End of log ---";
  WriteLine(site::kCloseLog);
  int fault = buffer_->WriteOut();
  int close_fault = files_.Close(file_);
  if (fault == 0) fault = close_fault;
  if (fault != 0) RaiseFatal(fault, site::kCloseLog);
}

}  // namespace vozudo::verify
