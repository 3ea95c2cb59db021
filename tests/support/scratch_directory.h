// For tests: a fresh host directory under the system's temporary directory, removed with all it
// holds when the test ends.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "dosfs/drives.h"

namespace vozudo::platform {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vozudo-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    char real[PATH_MAX];
    if (::realpath(pattern.c_str(), real) == nullptr) throw std::runtime_error("realpath failed");
    root_ = real;
  }
  ~ScratchDirectory() {
    ::nftw(root_.c_str(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
           FTW_DEPTH | FTW_PHYS);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Root() const { return root_; }
  // Drive C: on this directory, the current drive at its root. The process stays where it stands,
  // so the file layer gives the host whole paths into this directory.
  DriveTable DriveC() const {
    DriveTable drives;
    drives.Map('C', root_);
    if (!drives.PlaceWorkingDirectory(root_)) throw std::runtime_error("cannot place the working directory");
    return drives;
  }
  std::string Path(const std::string& relative) const { return relative.empty() ? root_ : root_ + "/" + relative; }

  void MakeDirectory(const std::string& relative) const { Check(::mkdir(Path(relative).c_str(), 0777)); }
  void Write(const std::string& relative, const std::string& bytes) const {
    int fd = ::open(Path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    Check(fd);
    Check(static_cast<int>(::write(fd, bytes.data(), bytes.size())));
    ::close(fd);
  }
  bool Exists(const std::string& relative) const {
    struct stat st {};
    return ::lstat(Path(relative).c_str(), &st) == 0;
  }
  // Puts the directory's modification time an hour back, so that a listing read now is not racy.
  void AgeDirectory(const std::string& relative) const {
    timespec stamp = DirectoryTime(relative);
    stamp.tv_sec -= 3600;
    SetDirectoryTime(relative, stamp);
  }
  timespec DirectoryTime(const std::string& relative) const {
    struct stat st {};
    Check(::stat(Path(relative).c_str(), &st));
    return st.st_mtim;
  }
  void SetDirectoryTime(const std::string& relative, timespec stamp) const {
    timespec times[2] = {stamp, stamp};
    Check(::utimensat(AT_FDCWD, Path(relative).c_str(), times, 0));
  }

 private:
  static void Check(int result) {
    if (result < 0) throw std::runtime_error("scratch directory: host call failed");
  }
  std::string root_;
};

}  // namespace vozudo::platform
