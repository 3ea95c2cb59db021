// The drive table: which host directory each DOS drive stands for, and where the run starts.
#include "dosfs/drives.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "dosfs/ascii.h"

namespace vozudo::platform {

namespace {

// Gives 0 for A up to 25 for Z, and -1 for any other character; callers must test for -1 before
// they index the 26-entry arrays.
int IndexOf(char letter) {
  letter = AsciiUpper(letter);
  if (letter < 'A' || letter > 'Z') return -1;
  return letter - 'A';
}

// HostRoot returns a reference, so a letter outside A..Z needs an empty string that outlives the
// call.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

// The part of `path` below `root`, or nothing when root does not hold it (whole components only).
std::optional<std::string_view> BelowRoot(std::string_view path, std::string_view root) {
  // "/" is the one root that ends in a separator: cutting it off "/srv" leaves "srv", which the
  // component check below would refuse.
  if (root == "/") return path.substr(1);
  if (path.substr(0, root.size()) != root) return std::nullopt;
  std::string_view rest = path.substr(root.size());
  // The match must end at a component: "/srv/bbsx" starts with "/srv/bbs", but the rest "x" shows
  // a different directory.
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  return rest;
}

std::vector<std::string> UpperComponents(std::string_view rest) {
  std::vector<std::string> components;
  size_t start = 0;
  // After the last component start becomes size + 1, which ends the loop; empty pieces are
  // skipped, so "/work/today" gives WORK and TODAY.
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) {
      std::string component(rest.substr(start, end - start));
      for (char& c : component) c = AsciiUpper(c);
      components.push_back(std::move(component));
    }
    start = end + 1;
  }
  return components;
}

}  // namespace

const std::string& DriveTable::HostRoot(char letter) const {
  int index = IndexOf(letter);
  return index < 0 ? EmptyText() : roots_[index];
}

const std::vector<std::string>& DriveTable::CurrentDirectory(char letter) const {
  static const std::vector<std::string> root;
  int index = IndexOf(letter);
  return index < 0 ? root : current_dirs_[index];
}

void DriveTable::Map(char letter, std::string host_root) {
  int index = IndexOf(letter);
  if (index < 0) return;
  while (host_root.size() > 1 && host_root.back() == '/') host_root.pop_back();
  roots_[index] = std::move(host_root);
  // The old directory belonged to the former root, so a drive mapped again starts at its root.
  current_dirs_[index].clear();
}

// The deepest root wins; between drives mapped to the same directory the first letter does.
bool DriveTable::PlaceWorkingDirectory(const std::string& cwd) {
  // BelowRoot needs a leading '/'. An empty cwd, which Build passes when the directory can't be
  // resolved, is refused here too.
  if (cwd.empty() || cwd.front() != '/') return false;
  int best = -1;
  size_t best_depth = 0;
  std::string_view best_rest;
  for (int index = 0; index < 26; ++index) {
    if (roots_[index].empty()) continue;
    auto rest = BelowRoot(cwd, roots_[index]);
    if (!rest) continue;
    size_t depth = roots_[index] == "/" ? 0 : roots_[index].size();
    // The roots that hold cwd are all prefixes of it, so the longest is the deepest. The strict
    // comparison keeps the first letter on a tie, and best < 0 lets "/" in at depth 0.
    if (best < 0 || depth > best_depth) {
      best = index;
      best_depth = depth;
      best_rest = *rest;
    }
  }
  if (best < 0) return false;
  // Cleared only once a drive is found, so a failed call leaves the table as it was.
  for (auto& directory : current_dirs_) directory.clear();
  current_dirs_[best] = UpperComponents(best_rest);
  current_ = static_cast<char>('A' + best);
  return true;
}

std::string AbsolutePath(const std::string& path, const std::string& cwd) {
  if (path.empty() || path.front() == '/') return path;
  std::vector<std::string> parts;
  // Both texts feed one stack of parts, cwd first, so ".." in path can remove parts of cwd:
  // "../.." against "/srv/bbs/board" leaves "/srv".
  for (const std::string& whole : {cwd, path}) {
    size_t start = 0;
    while (start <= whole.size()) {
      size_t end = whole.find('/', start);
      if (end == std::string::npos) end = whole.size();
      std::string part = whole.substr(start, end - start);
      if (part == "..") {
        // At the top ".." is dropped, so the result never climbs above "/".
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(std::move(part));
      }
      start = end + 1;
    }
  }
  std::string absolute;
  for (const auto& part : parts) absolute += "/" + part;
  return absolute.empty() ? "/" : absolute;
}

namespace {

// A stop signal during the start (its handlers are installed by then) must not make a drive
// missing: an interrupted look-up is made again, as the file layer's are.
char* RealPath(const char* path, char* resolved) {
  char* result = nullptr;
  do {
    errno = 0;
    result = ::realpath(path, resolved);
  } while (result == nullptr && errno == EINTR);
  return result;
}

bool StatOf(const char* path, struct stat& st) {
  for (;;) {
    if (::stat(path, &st) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::string CanonicalDirectory(const std::string& path) {
  if (path.empty()) return {};
  char resolved[PATH_MAX];
  if (RealPath(path.c_str(), resolved) == nullptr) return {};
  struct stat st {};
  // realpath also resolves plain files, so the type is checked separately.
  if (!StatOf(resolved, st) || !S_ISDIR(st.st_mode)) return {};
  return resolved;
}

bool IsProcessWorkingDirectory(const std::string& path) {
  struct stat there {};
  struct stat here {};
  return !path.empty() && StatOf(path.c_str(), there) && StatOf(".", here) && there.st_dev == here.st_dev &&
         there.st_ino == here.st_ino;
}

}  // namespace vozudo::platform
