// Parsing and counting of the fault rules.
#include "tests/fuse/fault_rules.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace vozudo::faultfs {

namespace {

// A stall that waits for release ends by itself after this long, so a test that never releases
// it cannot hang the run of the suite.
constexpr std::chrono::seconds kReleaseBound{60};
constexpr std::chrono::milliseconds kReleasePoll{2};

struct NamedErrno {
  const char* name;
  int value;
};

constexpr NamedErrno kErrnos[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC},       {"EDQUOT", EDQUOT},   {"EFBIG", EFBIG},
    {"EACCES", EACCES}, {"EPERM", EPERM},         {"EROFS", EROFS},     {"EAGAIN", EAGAIN},
    {"EBUSY", EBUSY},   {"ENOENT", ENOENT},       {"ENXIO", ENXIO},     {"ENODEV", ENODEV},
    {"EMFILE", EMFILE}, {"ENFILE", ENFILE},       {"ETIMEDOUT", ETIMEDOUT}, {"ENOMEDIUM", ENOMEDIUM},
    {"EINTR", EINTR},   {"EINVAL", EINVAL},       {"ENOMEM", ENOMEM},
};

struct NamedOperation {
  const char* name;
  Operation value;
};

constexpr NamedOperation kOperations[] = {
    {"read", Operation::Read},   {"write", Operation::Write},     {"open", Operation::Open},
    {"create", Operation::Create}, {"flush", Operation::Flush}, {"release", Operation::Release},
    {"fsync", Operation::Fsync}, {"unlink", Operation::Unlink},
    {"getattr", Operation::GetAttr}, {"readdir", Operation::ReadDir},
};

// Gives at least one part even for empty text, so ParseRule can read parts[0] unchecked. Empty
// parts are kept: "a::b" gives "a", "" and "b".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Takes a whole decimal number from 0 up and leaves `out` alone on failure. Empty text is refused
// first, since strtoll would read it as 0 with nothing left over; "12x" fails because `end` stops
// at the x.
bool ParseCount(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < 0) return false;
  out = value;
  return true;
}

// Tries the names first, then a plain number from 1 to 4095 for errors the table lacks. 0 is
// refused because an action whose error is 0 lets the operation go ahead.
bool ParseErrno(const std::string& text, int& out) {
  for (const NamedErrno& e : kErrnos) {
    if (text == e.name) {
      out = e.value;
      return true;
    }
  }
  int64_t number = 0;
  if (!ParseCount(text, number) || number == 0 || number > 4095) return false;
  out = static_cast<int>(number);
  return true;
}

bool Covers(const std::string& rule_path, const std::string& path) {
  if (rule_path.empty()) return true;
  if (path.compare(0, rule_path.size(), rule_path) != 0) return false;
  // The match must end at a path boundary: a rule for "a/b" covers "a/b" and "a/b/c" but not
  // "a/bc".
  return path.size() == rule_path.size() || path[rule_path.size()] == '/';
}

}  // namespace

const char* OperationName(Operation operation) {
  for (const NamedOperation& o : kOperations) {
    if (o.value == operation) return o.name;
  }
  // Reached only for an operation missing from kOperations, which ParseRule could not accept by
  // name either; a new enumerator needs a row there.
  return "?";
}

// The operation is settled before the keys are read, because short, above, upto and interrupt are
// checked against it. The first bad part ends the parse and drops the half-filled rule.
std::optional<FaultRule> ParseRule(const std::string& text, std::string& error) {
  std::vector<std::string> parts = Split(text, ':');
  FaultRule rule;
  rule.text = text;
  bool known = false;
  for (const NamedOperation& o : kOperations) {
    if (parts[0] == o.name) {
      rule.operation = o.value;
      known = true;
    }
  }
  if (!known) {
    error = "unknown operation '" + parts[0] + "'";
    return std::nullopt;
  }
  bool acts = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    size_t equals = parts[i].find('=');
    if (equals == std::string::npos) {
      error = "'" + parts[i] + "' is not key=value";
      return std::nullopt;
    }
    std::string key = parts[i].substr(0, equals);
    std::string value = parts[i].substr(equals + 1);
    bool valid = true;
    if (key == "path") {
      while (!value.empty() && value.front() == '/') value.erase(0, 1);
      // With the leading slashes gone, "/a/b" becomes "a/b" and "/" becomes "", which covers every
      // path.
      rule.path = value;
    } else if (key == "nth") {
      valid = ParseCount(value, rule.nth) && rule.nth > 0;
    } else if (key == "times") {
      valid = ParseCount(value, rule.times);
    } else if (key == "errno") {
      valid = ParseErrno(value, rule.action.error);
      acts = true;
    } else if (key == "short") {
      int64_t bytes = 0;
      valid = ParseCount(value, bytes) && (rule.operation == Operation::Read || rule.operation == Operation::Write);
      rule.action.short_to = static_cast<size_t>(bytes);
      acts = true;
    } else if (key == "above") {
      int64_t bytes = 0;
      valid = ParseCount(value, bytes) && (rule.operation == Operation::Read || rule.operation == Operation::Write);
      rule.above = static_cast<size_t>(bytes);
    } else if (key == "by") {
      valid = !value.empty() && value.size() <= 15;
      rule.by = value;
    } else if (key == "upto") {
      int64_t bytes = 0;
      valid = ParseCount(value, bytes) && (rule.operation == Operation::Read || rule.operation == Operation::Write);
      rule.upto = static_cast<size_t>(bytes);
    } else if (key == "gate") {
      // The gate is looked up as a file directly in the control directory, so a slash is refused.
      // "unmount" is refused because that file opens every gate.
      valid = !value.empty() && value.find('/') == std::string::npos && value != "unmount";
      rule.action.gate = value;
    } else if (key == "interrupt") {
      valid = value == "ignore" && rule.operation == Operation::GetAttr;
      rule.action.deaf = true;
    } else if (key == "stall") {
      if (value == "release") {
        rule.action.stall_until_released = true;
      } else {
        valid = ParseCount(value, rule.action.stall_ms);
      }
      acts = true;
    } else {
      error = "unknown key '" + key + "'";
      return std::nullopt;
    }
    if (!valid) {
      error = "bad value in '" + parts[i] + "'";
      return std::nullopt;
    }
  }
  // The other keys only narrow or shape an action, so a rule made of nothing but these is refused.
  if (!acts) {
    error = "no errno=, short= or stall= in '" + text + "'";
    return std::nullopt;
  }
  return rule;
}

FaultPlan::FaultPlan(std::vector<FaultRule> rules, std::filesystem::path control)
    : rules_(std::move(rules)), control_(std::move(control)) {
  for (const FaultRule& rule : rules_) names_callers_ = names_callers_ || !rule.by.empty();
}

// Returns a copy of the action, so the caller can stall after the mutex is released while other
// calls go on being counted. Empty when no rule hits.
std::optional<FaultAction> FaultPlan::Hit(Operation operation, const std::string& path, size_t size,
                                          const std::string& caller) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<FaultAction> action;
  for (FaultRule& rule : rules_) {
    if (rule.operation != operation || !Covers(rule.path, path)) continue;
    // The filters come before the count, so a call they skip does not use up the nth. With
    // above=4096 a transfer of 4096 bytes is skipped and one of 4097 counts; with upto=4096 it is
    // the other way round.
    if (rule.above && size <= *rule.above) continue;
    if (!rule.by.empty() && rule.by != caller) continue;
    if (rule.upto && size > *rule.upto) continue;
    // Counted even when an earlier rule has already decided this call. With nth=1 and then nth=2
    // on the same path, the first call fires the first rule and the second call the second.
    int64_t call = ++rule.calls;
    // nth=3 with times=2 hits calls 3 and 4, since 5 < 3 + 2 fails; times=0 hits every call from 3
    // on.
    bool hit = call >= rule.nth && (rule.times == 0 || call < rule.nth + rule.times);
    if (hit && !action) {
      action = rule.action;
      Record(std::string(OperationName(operation)) + " " + path + " #" + std::to_string(call) + " " + rule.text);
    }
  }
  return action;
}

bool FaultPlan::Released(const FaultAction& action) const {
  std::error_code ignored;
  return std::filesystem::exists(control_ / action.gate, ignored) || std::filesystem::exists(control_ / "unmount", ignored);
}

void FaultPlan::Stall(const FaultAction& action) const {
  if (action.stall_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(action.stall_ms));
  if (!action.stall_until_released) return;
  auto give_up = std::chrono::steady_clock::now() + kReleaseBound;
  while (!Released(action) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(kReleasePoll);
}

// False means interrupted; a release and running out of time both give true. A zero stall with no
// wait for release skips the loop and gives true at once.
bool FaultPlan::StallUnlessInterrupted(const FaultAction& action, const std::function<bool()>& interrupted) const {
  auto give_up = std::chrono::steady_clock::now() +
                 (action.stall_until_released ? kReleaseBound : std::chrono::milliseconds(action.stall_ms));
  while (std::chrono::steady_clock::now() < give_up) {
    if (action.stall_until_released && Released(action)) return true;
    if (interrupted()) return false;
    std::this_thread::sleep_for(kReleasePoll);
  }
  return true;
}

// One line per hit, written out at once so that a test can wait on it.
void FaultPlan::Record(const std::string& line) {
  if (control_.empty()) return;
  // Hit calls this with the mutex held, so lines of concurrent calls do not mix. Closing the
  // stream on return flushes the line.
  std::ofstream out(control_ / "fired", std::ios::app);
  out << line << '\n';
}

}  // namespace vozudo::faultfs
