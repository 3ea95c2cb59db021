// Everything a run leaves on a board, so that two runs can be held side by side: its outputs and
// exit status, the log without its header (which holds the time of the run), the database's bytes
// and every entry under the board with its size.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/board_fixture.h"
#include "tests/support/file_bytes.h"

namespace vozudo::e2e {

struct BoardOutcome {
  RunResult run;
  std::vector<std::string> log;
  std::string database;
  std::vector<std::string> files;
};

inline BoardOutcome OutcomeOf(const fs::path& root, const RunResult& run) {
  BoardOutcome outcome;
  outcome.run = run;
  std::string log = test_support::FileBytes(root / "VOZUDO.LOG");
  for (size_t start = log.find("\r\n"); start != std::string::npos && start + 2 < log.size();) {
    size_t end = log.find("\r\n", start + 2);
    outcome.log.push_back(log.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2));
    start = end;
  }
  outcome.database = test_support::FileBytes(root / "FILES.DAT");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    if (name == "VOZUDO.LOG") continue;
    outcome.files.push_back(name + (entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : "/"));
  }
  std::sort(outcome.files.begin(), outcome.files.end());
  return outcome;
}

inline void ExpectSameOutcome(const BoardOutcome& with, const BoardOutcome& without) {
  EXPECT_EQ(with.run.status, without.run.status);
  EXPECT_TRUE(with.run.output == without.run.output) << "standard output differs";
  EXPECT_EQ(with.run.errors, without.run.errors);
  EXPECT_EQ(with.log, without.log);
  EXPECT_TRUE(with.database == without.database) << "the database differs";
  EXPECT_EQ(with.files, without.files);
}

}  // namespace vozudo::e2e
