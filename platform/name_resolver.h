// DOS names to host paths, case-insensitively and without a directory scan per name: a directory
// is read once, the first time a name in it is not found under its exact upper-case spelling,
// and its listing is kept for the rest of the run.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/directory_listing.h"
#include "platform/dos_name.h"
#include "platform/drives.h"
#include "platform/host_fs.h"

namespace vozudo::platform {

class NameResolver {
 public:
  // What is known of one host directory that a DOS directory stands for.
  struct Directory {
    std::string dos_key;      // "C:" for a root, "C:\FILES" below it
    std::string host_path;    // resolved entry by entry from the drive's root
    std::string parent_key;   // empty for a root
    std::string entry_name;   // its host name in the parent's listing
    bool loaded = false;    // `listing` is in use
    bool racy = false;      // read so soon after a change that its mtime cannot vouch for it
    int64_t mtime_ns = 0;   // of the directory when `listing` was read, or after our own change
    bool own_mtime = false;  // `mtime_ns` is the one our own last change gave the directory
    DirectoryListing listing;
  };

  // The last component of a name, found in its directory.
  struct Target {
    enum class State : uint8_t {
      Guess,    // the directory is not read: the exact upper-case name is tried
      Listed,   // the listing holds it as `host_name`
      Missing,  // the listing holds no such name
    };
    Directory* directory = nullptr;
    std::string dos_name;   // the last component; empty for a drive's root
    std::string host_name;  // the entry to use; the DOS name for Guess and Missing
    State state = State::Guess;
    HostDirEntry::Kind kind = HostDirEntry::Kind::Unknown;
    // Built in room that the target keeps, valid until the target changes.
    const std::string& HostPath() const;
    // Back to a fresh Guess, keeping the room of its texts.
    void Reset();

   private:
    mutable std::string host_path_;
  };

  // Room for the name in hand and its target, used call after call so that resolving a name
  // needs no new memory once it has grown to the longest name seen.
  struct Workspace {
    DosPath name;
    Target target;
  };

  NameResolver(HostFs& host, const DriveTable& drives);

  Workspace& Work() { return work_; }

  // Resolves the directories of `name` and looks its last component up. 0, or a DOS error number:
  // 76 when a directory is missing.
  int Locate(const DosPath& name, Target& out);
  int Locate(const DosName& name, Target& out);
  // The host reported `target` missing: reads its directory again and looks it up anew. 76 when
  // the directory itself has gone; a new Locate of the name may find it under another spelling.
  int Refresh(Target& target);
  // Creates the Missing `target` under its DOS name with Open(flags | O_CREAT | O_EXCL, mode).
  // The host's result: a descriptor, or -errno.
  int Create(Target& target, int flags, int mode);
  // Removes the host file of `target`. 0 or -errno.
  int Unlink(Target& target);

  // How many times a directory has been read so far.
  uint64_t DirectoryReads() const { return directory_reads_; }

 private:
  int LocateOnce(const DosPath& name, Target& out);
  // The directory that holds the last component: the one used last time when it is the same,
  // else by its key, else resolved component by component.
  int DirectoryOf(const DosPath& name, Directory*& out);
  Directory& Root(char drive);
  int Child(Directory& parent, const std::string& dos_name, Directory*& out);
  int Find(Directory& directory, const std::string& dos_name, std::optional<ListedName>& found);
  int Load(Directory& directory);
  bool MayBeStale(const Directory& directory);
  template <typename Change>
  auto ChangeListed(Directory& directory, Change change);
  void Forget(std::string dos_key);

  HostFs& host_;
  const DriveTable& drives_;
  std::string working_directory_;  // canonical, as the drives' roots are
  std::unordered_map<std::string, Directory> directories_;  // by dos_key; nodes keep their address
  Directory* last_directory_ = nullptr;  // forgotten with any directory that is dropped
  // The directory whose time the lookup in hand has just found unchanged: a change of ours that
  // follows at once needs no second look at it.
  const Directory* vouched_ = nullptr;
  std::string key_;                      // room for a key being looked up
  std::string component_;                // room for a component being resolved
  Workspace work_;
  uint64_t directory_reads_ = 0;
  uint64_t forgotten_ = 0;  // directories dropped as gone
};

}  // namespace vozudo::platform
