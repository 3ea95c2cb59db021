// For tests: what lies under a directory, to tell whether anything there changed.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"

namespace vozudo::test_support {

// Every entry under `root` by its path relative to it: kind and permission bits, modification
// time and, for a file, its bytes.
inline std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::ostringstream item;
    item << std::oct << st.st_mode << " " << std::dec << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
    if (entry.is_regular_file()) item << " " << FileBytes(entry.path());
    tree[std::filesystem::relative(entry.path(), root).string()] = item.str();
  }
  return tree;
}

// The paths of every entry under `root`, relative to it, sorted.
inline std::vector<std::string> TreeEntries(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    paths.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace vozudo::test_support
