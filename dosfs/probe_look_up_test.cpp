// Tests of what a look-up may settle for the probe: the access rule from the mode, the mount
// table and which of its file systems are local.
#include "dosfs/probe_look_up.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dosfs/local_mounts.h"
#include "dosfs/mount_info.h"

namespace vozudo::platform {
namespace {

// The rule under test reads the type, the owner, the group and the permission bits, so each case
// states just these; a file is regular unless the last argument says otherwise.
HostStat File(uint32_t owner, uint32_t group, uint32_t permissions, bool regular = true) {
  HostStat st;
  st.regular = regular;
  st.owner = owner;
  st.group = group;
  st.permissions = permissions;
  // Set by any one of the three write bits: 0200 and 0644 give true, 0444 and 0000 give false.
  st.writable_by_anyone = (permissions & 0222) != 0;
  return st;
}

TEST(ProbeLookUp, SettlesOnlyWhatTheModeMakesCertainWhateverAnAclSays) {
  const ProbeReader user{1000, false, true};
  const ProbeReader root{0, true, true};
  // Its uid equals kOverflowId while every_id_known is false, so an owner of 65534 matching the
  // uid does not prove that the run owns the file.
  const ProbeReader user_in_namespace{65534, false, false};
  const ProbeReader root_in_namespace{0, true, false};
  struct Case {
    const char* what;
    HostStat file;
    ProbeReader reader;
    bool certain;
  };
  // The cases follow the order of checks in OpensForCertain: type, unknown ids, the owner's read
  // bit, then reads_any. For mode 0044 owned by uid 1000, 0044 & 0400 is 0 and reads_any is false,
  // so the answer is false. Root passes with mode 0000 because reads_any alone decides once the
  // earlier checks are behind it. The last case has the ids of the one before it and differs only
  // in every_id_known, which turns the answer to true.
  const std::vector<Case> cases = {
      {"own file, owner may read", File(1000, 1000, 0644), user, true},
      {"own read-only file", File(1000, 1000, 0444), user, true},
      {"own file, owner may only write (the write-only open decides)", File(1000, 1000, 0200), user, false},
      {"own file, others may read but not the owner", File(1000, 1000, 0044), user, false},
      {"another's file that all may read (an ACL may name the user)", File(1001, 1000, 0644), user, false},
      {"another's file of the user's group", File(1001, 1000, 0640), user, false},
      {"root, any file", File(1001, 1001, 0000), root, true},
      {"root, not a regular file", File(0, 0, 0666, false), root, false},
      {"own device, FIFO or socket", File(1000, 1000, 0666, false), user, false},
      {"root in a namespace, a file of an unknown owner", File(65534, 0, 0644), root_in_namespace, false},
      {"root in a namespace, a file of an unknown group", File(0, 65534, 0644), root_in_namespace, false},
      {"root in a namespace, a file of known ids", File(0, 0, 0000), root_in_namespace, true},
      {"the overflow id as the run's own, in a namespace", File(65534, 65534, 0644), user_in_namespace, false},
      {"nobody's own file outside a namespace", File(65534, 65534, 0644), ProbeReader{65534, false, true}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(OpensForCertain(c.file, c.reader), c.certain) << c.what;
}

TEST(ProbeLookUp, NamesTheLocalFileSystems) {
  for (const char* type : {"ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs", "ramfs", "f2fs", "vfat", "msdos", "exfat"}) {
    EXPECT_TRUE(IsLocalFileSystem(type)) << type;
  }
  // "ext4x" is one letter longer than a local type, so a comparison by prefix would fail here.
  for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "fuse", "fuse.sshfs", "fuseblk", "9p", "ceph", "overlay",
                           "proc", "ext4x", ""}) {
    EXPECT_FALSE(IsLocalFileSystem(type)) << type;
  }
}

TEST(ProbeLookUp, ReadsTheMountTable) {
  // Three of the seven lines must be skipped: one without the fields of a mount, one whose mount
  // point is relative, and one without the lone dash that precedes the type. The fields before
  // that dash vary from none to two, so the type has no fixed column. \040 is an octal escape for
  // a space, and the last line must count although no newline ends it.
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
      "40 22 0:35 / /srv/my\\040board rw shared:7 master:2 - fuse.sshfs host:/b rw\n"
      "not a mount line\n"
      "41 22 0:36 / relative rw - tmpfs tmpfs rw\n"
      "42 22 0:37 / /mnt/nodash rw tmpfs tmpfs rw\n"
      "43 22 0:38 / /mnt/last rw - xfs /dev/sdb1 rw";
  std::vector<HostMount> mounts = ParseMountInfo(text);
  // Stops the test here on a wrong count, as the lines below index up to mounts[3]; the entries
  // kept are 22, 23, 40 and 43.
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].id, 22u);
  EXPECT_EQ(mounts[0].point, "/");
  EXPECT_EQ(mounts[0].type, "ext4");
  EXPECT_EQ(mounts[1].type, "proc");
  EXPECT_EQ(mounts[2].point, "/srv/my board");
  EXPECT_EQ(mounts[2].type, "fuse.sshfs");
  EXPECT_EQ(mounts[3].id, 43u);
  EXPECT_EQ(mounts[3].type, "xfs");
}

// A host whose mount table a test writes.
class MountedHost final : public HostFsWrapper {
 public:
  MountedHost(HostFs& below, std::vector<HostMount> table) : HostFsWrapper(below), table_(std::move(table)) {}
  int ListMounts(std::vector<HostMount>& out) override {
    ++reads;
    out = table_;
    return 0;
  }
  // Counts the calls of ListMounts, which shows whether LocalMounts keeps the table between
  // questions.
  int reads = 0;

 private:
  std::vector<HostMount> table_;
};

TEST(ProbeLookUp, FindsTheMountThatHoldsAPathByTheLongestMountPoint) {
  // Entries 3 and 5 share a mount point, and the later one must win. Entry 4 begins with the text
  // of entry 2 but is not below it, so a match has to end at a slash.
  MountedHost host(PosixFs(), {{1, "/", "ext4"},
                               {2, "/srv/board", "fuse.faultfs"},
                               {3, "/srv/board/local", "tmpfs"},
                               {4, "/srv/boardroom", "xfs"},
                               {5, "/srv/board/local", "nfs4"},
                               {6, "/srv/board/local/x", "nfs4"}});
  LocalMounts mounts;
  struct Case {
    const char* path;
    // The id of the expected mount, or 0 where the file system holding the path is not local.
    uint64_t mount;
  };
  // The directory part of the path decides: "/srv/board" lies in "/srv", so it belongs to mount 1
  // although mount 2 sits on that very name.
  for (const Case& c : {Case{"/home/f.zip", 1}, Case{"/srv/board/f.zip", 0}, Case{"/srv/board/a/f.zip", 0},
                        Case{"/srv/boardroom/f.zip", 4}, Case{"/srv/board/local/f.zip", 0},  // hidden by the nfs4
                        Case{"/srv/board/local/x", 0}, Case{"/f.zip", 1}, Case{"/srv/board", 1}}) {
    EXPECT_EQ(mounts.LocalMountOf(host, c.path), c.mount) << c.path;
  }
  EXPECT_EQ(host.reads, 1);  // read once for the run
}

// The answer for the directory asked about last is given again only for a path in that very
// directory: one that begins with its text and goes on otherwise is looked up anew.
TEST(ProbeLookUp, GivesTheLastDirectorysMountOnlyForPathsInIt) {
  MountedHost host(PosixFs(), {{1, "/", "ext4"},
                               {2, "/srv/board", "tmpfs"},
                               {3, "/srv/board/a", "nfs4"},
                               {4, "/srv/boardroom", "xfs"},
                               {5, "/srv/board/ab", "btrfs"}});
  // Shared by all the cases, since the directory remembered from one is what the next is tried
  // against.
  LocalMounts mounts;
  struct Case {
    const char* path;
    uint64_t mount;
  };
  // In this order, each after the one before it.
  for (const Case& c : {Case{"/srv/board/f.zip", 2}, Case{"/srv/board/g.zip", 2}, Case{"/srv/board/a/f.zip", 0},
                        Case{"/srv/board/a/g.zip", 0}, Case{"/srv/board/ab/f.zip", 5}, Case{"/srv/board/a/f", 0},
                        Case{"/srv/board/f", 2}, Case{"/srv/boardroom/f", 4}, Case{"/srv/board/f", 2},
                        Case{"/srv/boardx", 1}, Case{"/srv/board/a", 2}, Case{"/srv/board/", 2},
                        Case{"/srv/board/ab/", 5}, Case{"/srv/board/ab/c/d", 5}, Case{"/srv/board/f", 2},
                        Case{"/f.zip", 1}, Case{"/g.zip", 1}, Case{"/srv/f", 1}}) {
    // After "/srv/board/f" gave 2, "/srv/boardroom/f" continues the remembered text with "r"
    // instead of a slash and must give 4.
    EXPECT_EQ(mounts.LocalMountOf(host, c.path), c.mount) << c.path;
  }
}

}  // namespace
}  // namespace vozudo::platform
