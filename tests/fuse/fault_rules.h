// The fault rules of the test file system: their text form, and the plan that counts the calls
// of each operation on each path and says which call a rule hits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vozudo::faultfs {

enum class Operation { Read, Write, Open, Create, Flush, Release, Fsync, Unlink, GetAttr, ReadDir };

// What a hit does, in this order: stall, then cut the transfer short or fail it.
struct FaultAction {
  int error = 0;                     // errno to fail with; 0: the operation goes ahead
  std::optional<size_t> short_to;    // read/write: move at most this many bytes (0: end of file for a read)
  int64_t stall_ms = 0;              // sleep this long first
  bool stall_until_released = false; // or sleep until the control directory holds `gate`
  std::string gate = "release";
  bool deaf = false;                 // a getattr's stall goes on when the kernel interrupts it
};

struct FaultRule {
  Operation operation = Operation::Read;
  std::string path;        // relative to the mount's root; "" is every file; a directory covers all below it
  int64_t nth = 1;         // the first call hit, counted from 1 among this operation's calls on the path
  int64_t times = 1;       // calls hit from the nth on; 0 is every one
  std::optional<size_t> above;  // read/write: only transfers of more bytes than this are covered
  std::string by;          // only calls of a process (or thread) of this name; "" is every caller's
  std::optional<size_t> upto;   // read/write: only transfers of at most this many bytes are covered
  FaultAction action;
  std::string text;        // as given, for the record of fired faults
  int64_t calls = 0;       // calls seen so far
};

// Parses "OP:key=value:..." (see fault_fs.cpp); gives the reason in `error` when it cannot.
std::optional<FaultRule> ParseRule(const std::string& text, std::string& error);

const char* OperationName(Operation operation);

// All rules of one mount. Every call of an operation counts for every rule that covers it; the
// first rule (in command-line order) whose count is hit decides what the call does.
class FaultPlan {
 public:
  FaultPlan(std::vector<FaultRule> rules, std::filesystem::path control);

  // What the call (of `size` bytes, for a read or write, made by a process named `caller`) should
  // do; writes a line to control/fired when a rule hits.
  std::optional<FaultAction> Hit(Operation operation, const std::string& path, size_t size = 0,
                                 const std::string& caller = "");
  // Whether a rule asks for the caller's name.
  bool NamesCallers() const { return names_callers_; }
  // Sleeps as the action says; a wait for release gives up after kReleaseBound, or once the
  // control directory holds "unmount".
  void Stall(const FaultAction& action) const;
  // The same, ending early once `interrupted` holds (polled); false when it ended so.
  bool StallUnlessInterrupted(const FaultAction& action, const std::function<bool()>& interrupted) const;

 private:
  bool Released(const FaultAction& action) const;
  void Record(const std::string& line);

  std::mutex mutex_;
  std::vector<FaultRule> rules_;
  std::filesystem::path control_;
  bool names_callers_ = false;
};

}  // namespace vozudo::faultfs
