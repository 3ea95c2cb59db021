// For tests: a whole file's bytes, read back as they are on disk; empty when it cannot be read.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace vozudo::test_support {

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace vozudo::test_support
