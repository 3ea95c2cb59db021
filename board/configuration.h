// VOZUDO.CFG: line 1 is skipped, line 2 names the file database.
#pragma once

#include <string>

#include "support/fatal_error.h"
#include "support/run_files.h"

namespace vozudo::verify {

// Reads an open text file line by line: data ends at the physical end or at the first 1Ah; CR
// (with an LF right after it) ends a line, an LF alone does not, NUL is dropped.
class TextFileReader {
 public:
  TextFileReader(support::RunFiles& files, support::RunFile file) : files_(files), file_(file) {}
  // The next line without its line end; raises "Input past end of file" when no data is left.
  std::string ReadTextLine(support::ErrorLocation where);

 private:
  int Peek(support::ErrorLocation where);  // next byte, or -1 at the end of the data
  void Fill(support::ErrorLocation where);

  support::RunFiles& files_;
  support::RunFile file_;
  int64_t offset_ = 0;
  std::string chunk_;
  size_t at_ = 0;
  bool ended_ = false;
};

// Reads VOZUDO.CFG in the current directory and gives the DatabasePath (line 2, a-z upper-cased).
std::string ReadConfiguration(support::RunFiles& files);

}  // namespace vozudo::verify
