// The run's open files. Every file the run opens stands in this list until it is closed, so that
// the end of the run can write out and close whatever is still open. An output file carries a
// 512-byte buffer that is written out when full and when the file is closed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

namespace vozudo::support {

class OutputBuffer {
 public:
  static constexpr size_t kCapacity = 512;

  OutputBuffer(platform::DosFileSystem& fs, platform::DosFile& file, int64_t position)
      : fs_(fs), file_(file), position_(position) {}

  // Gives 0, or the error of a write-out that failed; the bytes of a failed write are dropped and
  // nothing more reaches the file.
  int Put(std::string_view bytes);
  // Writes out what is buffered: 0 or the write's error.
  int WriteOut();
  // Where the next write-out starts; only before anything was put.
  void MoveTo(int64_t position) { position_ = position; }

 private:
  platform::DosFileSystem& fs_;
  platform::DosFile& file_;
  int64_t position_;
  bool failed_ = false;
  size_t used_ = 0;
  char bytes_[kCapacity];
};

class OpenFileList {
 public:
  explicit OpenFileList(platform::DosFileSystem& fs) : fs_(fs) {}

  void Add(platform::DosFile& file, OutputBuffer* buffer = nullptr);
  // Closes a listed file and takes it off the list: 0 or the close's error.
  int Close(platform::DosFile& file);
  std::vector<platform::FileIdentity> Identities() const;

  // Writes out and closes the next file still open. Gives 0 when it went well, else the error of
  // writing the file out or of closing it (the file is closed all the same). Call until Empty().
  int CloseNext();
  bool Empty() const { return entries_.empty(); }

 private:
  struct Entry {
    platform::DosFile* file;
    OutputBuffer* buffer;
  };
  platform::DosFileSystem& fs_;
  std::vector<Entry> entries_;
};

}  // namespace vozudo::support
