// For tests: a whole file's bytes, read back as they are on disk; empty when it cannot be read.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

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

// The bytes of the open file `fd` holds, read without moving its offset, so that a writer that
// goes on writing through it carries on where it was.
inline std::string DescriptorBytes(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "";
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

}  // namespace vozudo::test_support
