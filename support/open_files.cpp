/*
 * Gathers output into 512-byte blocks and closes listed files one by one, newest first. Put fills
 * the buffer, WriteOut sends it to a running file position, and CloseNext does that before
 * closing. The list keeps plain pointers, so files and buffers must outlive their entries.
 */
#include "support/open_files.h"

#include <algorithm>
#include <cstring>

namespace vozudo::support {

int OutputBuffer::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    if (failed_) return 0;
    // A full buffer waits for more input: 600 bytes put into an empty one copy 512, write those
    // out, then leave 88 buffered.
    if (used_ == kCapacity) {
      if (int error = WriteOut()) return error;
    }
    size_t take = std::min(bytes.size(), kCapacity - used_);
    std::memcpy(bytes_ + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
  }
  return 0;
}

int OutputBuffer::WriteOut() {
  if (failed_ || used_ == 0 || !file_.IsOpen()) {
    used_ = 0;
    return 0;
  }
  size_t count = used_;
  used_ = 0;  // the buffer counts as emptied as soon as its write is tried
  int error = fs_.WriteAt(file_, position_, bytes_, count);
  if (error != 0) {
    failed_ = true;
    return error;
  }
  position_ += static_cast<int64_t>(count);
  return 0;
}

void OpenFileList::Add(platform::DosFile& file, OutputBuffer* buffer) {
  entries_.push_back(Entry{&file, buffer});
}

int OpenFileList::Close(platform::DosFile& file) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.file == &file; });
  if (it != entries_.end()) entries_.erase(it);
  if (!file.IsOpen()) return 0;
  return fs_.Close(file);
}

std::vector<platform::FileIdentity> OpenFileList::Identities() const {
  std::vector<platform::FileIdentity> identities;
  identities.reserve(entries_.size());
  for (const Entry& entry : entries_) identities.push_back(entry.file->identity);
  return identities;
}

int OpenFileList::CloseNext() {
  if (entries_.empty()) return 0;
  // Copied because pop_back destroys the element; removal comes before any failure, so repeated
  // calls always reach Empty().
  Entry entry = entries_.back();
  entries_.pop_back();
  int error = entry.buffer != nullptr ? entry.buffer->WriteOut() : 0;
  int close_error = entry.file->IsOpen() ? fs_.Close(*entry.file) : 0;
  // The write error wins over a close error.
  return error != 0 ? error : close_error;
}

}  // namespace vozudo::support
