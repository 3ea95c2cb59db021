// VOZUDO.LOG: a header per run, a line per corrected size and per missing file, and a trailer
// when the run ends in order. Appended to, never truncated.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "support/fatal_error.h"
#include "support/open_files.h"

namespace vozudo::verify {

class VerifyLog {
 public:
  // A dry run writes no log at all.
  VerifyLog(platform::DosFileSystem& fs, support::OpenFileList& files, bool dry_run = false)
      : fs_(fs), files_(files), dry_run_(dry_run) {}

  void OpenLog();
  void LogSizeCorrected(std::string_view path, std::string_view dir_id, int32_t recorded, int32_t length);
  void LogSizeUnrecordable(std::string_view path, std::string_view dir_id, int32_t recorded, int64_t length);
  void LogFileMissing(std::string_view path, std::string_view dir_id);
  void CloseLog();

 private:
  int64_t WritingPosition(support::ErrorLocation where);
  void WriteLine(support::ErrorLocation where);

  platform::DosFileSystem& fs_;
  support::OpenFileList& files_;
  bool dry_run_;
  platform::DosFile file_;
  std::optional<support::OutputBuffer> buffer_;
  std::string line_;
};

}  // namespace vozudo::verify
