// VOZUDO.CFG: line 1 is skipped, line 2 names the file database.
#pragma once

#include <string>

#include "platform/dos_files.h"
#include "support/fatal_error.h"
#include "support/open_files.h"
#include "verify/run_context.h"

namespace vozudo::verify {

// Reads an open text file line by line: data ends at the physical end or at the first 1Ah; CR
// (with an LF right after it) ends a line, an LF alone does not, NUL is dropped.
class TextFileReader {
 public:
  TextFileReader(platform::DosFileSystem& fs, const platform::DosFile& file) : fs_(fs), file_(file) {}
  // The next line without its line end; raises "Input past end of file" when no data is left.
  std::string ReadTextLine(support::ErrorLocation where);

 private:
  int Peek(support::ErrorLocation where);  // next byte, or -1 at the end of the data
  void Fill(support::ErrorLocation where);

  platform::DosFileSystem& fs_;
  const platform::DosFile& file_;
  int64_t offset_ = 0;
  std::string chunk_;
  size_t at_ = 0;
  bool ended_ = false;
};

// Reads VOZUDO.CFG in the current directory into the run's configuration slot and gives the
// DatabasePath (line 2, a-z upper-cased).
std::string ReadConfiguration(RunContext& run);

}  // namespace vozudo::verify
