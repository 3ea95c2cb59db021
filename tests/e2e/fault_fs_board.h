// A board served by vozudo_faultfs (tests/fuse), which fails, cuts short or stalls chosen calls:
// the program runs in the mount, the test looks at the source directory, which no fault touches.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/e2e/board_fixture.h"

namespace vozudo::e2e {

// Skips without root, /dev/fuse or the built file system. The mount lives in a namespace of this
// test process and its children only, so nothing it leaves can reach the host's mounts.
class FaultFsBoard : public Board {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Serves the board's directory at the mount point with the given fault rules, in place of any
  // earlier mount, with their counts and records starting afresh.
  void Mount(const std::vector<std::string>& rules);
  // Ends the mount, and the file system's process with it; a stall still waiting is released.
  void Unmount();
  // Ends every stall that waits for `gate` to be released (stall=release with gate=, or without).
  void Release(const std::string& gate = "release") const;

  // The faults that hit, one "OP PATH #CALL RULE" line each.
  std::vector<std::string> Fired() const;
  std::string FiredText() const;
  size_t FiredCount(const std::string& prefix) const;
  // Waits, bounded by time, until a fault whose line starts with `prefix` has hit.
  bool WaitForFired(const std::string& prefix) const;

  fs::path MountPoint() const { return mount_point_; }
  fs::path ControlDirectory() const { return control_; }

 private:
  fs::path mount_point_;
  fs::path control_;
  pid_t daemon_ = -1;
};

}  // namespace vozudo::e2e
