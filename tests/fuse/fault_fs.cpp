// vozudo_faultfs: a pass-through FUSE file system for the tests that injects real faults.
//
//   vozudo_faultfs [--control DIR] [--fault RULE]... SOURCE MOUNTPOINT [FUSE OPTION]...
//
// It mirrors SOURCE at MOUNTPOINT and stays in the foreground until it is unmounted or gets
// SIGTERM. A RULE is  OP:key=value[:key=value]...  with
//   OP       read, write, open, create, flush (close(2); its errno is what close returns),
//            release (the last close; the kernel ignores its errno, so only a stall matters),
//            fsync (fsync and fdatasync), unlink, getattr (the look-up of a name: stat, and each
//            name of a path the kernel resolves; its stall ends with EINTR when interrupted),
//            readdir (a read of a directory's entries; its path is the directory's)
//   path=P   the file P, relative to the mount's root (FILES.DAT, AREA/A.ZIP), or every file below
//            the directory P; without it the rule covers every file
//   nth=N    the N-th call of OP on the path is the first one hit (default 1); every rule counts
//            every call it covers, whether or not it decides that call
//   times=K  K calls from the N-th on are hit (default 1; 0: all of them)
//   errno=E  the call fails with E (EIO, ENOSPC, EACCES, ... or a number) and moves no byte
//   short=B  read/write: at most B bytes are moved and their count returned; short=0 on a read
//            is the end of the file
//   above=B  read/write: only transfers of more than B bytes count for the rule
//   by=NAME  only calls made by a process (or thread) of that name (its comm, as ps shows it) count
//   upto=B   read/write: only transfers of at most B bytes count for the rule
//   stall=MS the call first sleeps MS milliseconds; stall=release sleeps until DIR/release exists
//            (at most 60 s, and never once DIR/unmount exists)
//   gate=G   stall=release waits for DIR/G in place of DIR/release, so that stalls can be ended
//            one group at a time
//   interrupt=ignore  getattr: the stall goes on when the kernel interrupts the call, as a server
//            that hangs would (the caller then waits in the kernel until it is released)
// e.g. --fault read:path=FILES.DAT:nth=3:errno=EIO. When rules hit the same call, the first one
// given decides it. Each hit appends "OP PATH #CALL RULE" to DIR/fired before the call stalls,
// so a test can see that its fault happened and wait for a stall to begin.
//
// Nothing is cached: every open transfers directly (direct_io), and attributes and names are
// looked up afresh each time, so the kernel neither hides a short or failed transfer nor serves
// stale sizes of files the program changed.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuse/fault_rules.h"

namespace vozudo::faultfs {
namespace {

struct Mirror {
  std::string source;
  std::unique_ptr<FaultPlan> plan;
};

Mirror& TheMirror() {
  static Mirror mirror;
  return mirror;
}

// An open file: its descriptor in the source and the path its rules are matched against, kept
// from the open so that faults still apply after the name was removed.
struct Handle {
  int fd;
  std::string path;
};

Handle& HandleOf(const fuse_file_info* fi) { return *reinterpret_cast<Handle*>(fi->fh); }

std::string Relative(const char* path) {
  std::string relative = path ? path : "";
  while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  return relative;
}

std::string Host(const char* path) { return TheMirror().source + "/" + Relative(path); }

int Failed() { return -errno; }

// The name of the process (or thread) that made the call, when a rule asks for it.
std::string CallerName() {
  if (!TheMirror().plan->NamesCallers()) return {};
  std::ifstream comm("/proc/" + std::to_string(fuse_get_context()->pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The fault a rule puts on this call, after its stall; nullopt when the call goes ahead as usual.
std::optional<FaultAction> Fault(Operation operation, const std::string& path, size_t size = 0) {
  std::optional<FaultAction> action = TheMirror().plan->Hit(operation, path, size, CallerName());
  if (action) TheMirror().plan->Stall(*action);
  return action;
}

void* Init(fuse_conn_info*, fuse_config* cfg) {
  cfg->use_ino = 1;
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  cfg->hard_remove = 1;  // no .fuse_hidden files in the program's directory listings
  cfg->nullpath_ok = 1;  // operations on open files go by descriptor
  return nullptr;
}

// A look-up of a name (not of an open file) can be stalled too. Its stall ends early when the
// kernel interrupts the request (the caller got a signal), and the look-up then fails with EINTR.
int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (fi == nullptr) {
    if (auto action = TheMirror().plan->Hit(Operation::GetAttr, Relative(path), 0, CallerName())) {
      auto interrupted = [deaf = action->deaf] { return !deaf && fuse_interrupted() != 0; };
      if (!TheMirror().plan->StallUnlessInterrupted(*action, interrupted)) return -EINTR;
      if (action->error) return -action->error;
    }
  }
  int result = fi ? ::fstat(HandleOf(fi).fd, st) : ::lstat(Host(path).c_str(), st);
  return result == 0 ? 0 : Failed();
}

int Access(const char* path, int mask) {
  return ::faccessat(AT_FDCWD, Host(path).c_str(), mask, AT_EACCESS) == 0 ? 0 : Failed();
}

int ReadLink(const char* path, char* buffer, size_t size) {
  ssize_t n = ::readlink(Host(path).c_str(), buffer, size - 1);
  if (n < 0) return Failed();
  buffer[n] = '\0';
  return 0;
}

int MakeDirectory(const char* path, mode_t mode) { return ::mkdir(Host(path).c_str(), mode) == 0 ? 0 : Failed(); }

int RemoveDirectory(const char* path) { return ::rmdir(Host(path).c_str()) == 0 ? 0 : Failed(); }

int Unlink(const char* path) {
  if (auto fault = Fault(Operation::Unlink, Relative(path)); fault && fault->error) return -fault->error;
  return ::unlink(Host(path).c_str()) == 0 ? 0 : Failed();
}

int Symlink(const char* target, const char* path) {
  return ::symlink(target, Host(path).c_str()) == 0 ? 0 : Failed();
}

int Rename(const char* from, const char* to, unsigned int flags) {
  return ::renameat2(AT_FDCWD, Host(from).c_str(), AT_FDCWD, Host(to).c_str(), flags) == 0 ? 0 : Failed();
}

int Link(const char* from, const char* to) { return ::link(Host(from).c_str(), Host(to).c_str()) == 0 ? 0 : Failed(); }

int ChangeMode(const char* path, mode_t mode, fuse_file_info* fi) {
  int result = fi ? ::fchmod(HandleOf(fi).fd, mode) : ::chmod(Host(path).c_str(), mode);
  return result == 0 ? 0 : Failed();
}

int ChangeOwner(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  int result = fi ? ::fchown(HandleOf(fi).fd, uid, gid) : ::lchown(Host(path).c_str(), uid, gid);
  return result == 0 ? 0 : Failed();
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  int result = fi ? ::ftruncate(HandleOf(fi).fd, size) : ::truncate(Host(path).c_str(), size);
  return result == 0 ? 0 : Failed();
}

int SetTimes(const char* path, const struct timespec times[2], fuse_file_info* fi) {
  int result = fi ? ::futimens(HandleOf(fi).fd, times)
                  : ::utimensat(AT_FDCWD, Host(path).c_str(), times, AT_SYMLINK_NOFOLLOW);
  return result == 0 ? 0 : Failed();
}

int Adopt(int fd, const char* path, fuse_file_info* fi) {
  if (fd < 0) return Failed();
  fi->fh = reinterpret_cast<uint64_t>(new Handle{fd, Relative(path)});
  fi->direct_io = 1;
  fi->keep_cache = 0;
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  if (auto fault = Fault(Operation::Open, Relative(path)); fault && fault->error) return -fault->error;
  return Adopt(::open(Host(path).c_str(), fi->flags), path, fi);
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  if (auto fault = Fault(Operation::Create, Relative(path)); fault && fault->error) return -fault->error;
  return Adopt(::open(Host(path).c_str(), fi->flags | O_CREAT, mode), path, fi);
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  Handle& handle = HandleOf(fi);
  if (auto fault = Fault(Operation::Read, handle.path, size)) {
    if (fault->error) return -fault->error;
    if (fault->short_to) size = std::min(size, *fault->short_to);
  }
  if (size == 0) return 0;
  ssize_t n = ::pread(handle.fd, buffer, size, offset);
  return n < 0 ? Failed() : static_cast<int>(n);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  Handle& handle = HandleOf(fi);
  if (auto fault = Fault(Operation::Write, handle.path, size)) {
    if (fault->error) return -fault->error;
    if (fault->short_to) size = std::min(size, *fault->short_to);
  }
  if (size == 0) return 0;
  ssize_t n = ::pwrite(handle.fd, buffer, size, offset);
  return n < 0 ? Failed() : static_cast<int>(n);
}

int StatFs(const char*, struct statvfs* st) {
  return ::statvfs(TheMirror().source.c_str(), st) == 0 ? 0 : Failed();
}

// close(2) of the program's descriptor: what closing a duplicate in the source answers.
int Flush(const char*, fuse_file_info* fi) {
  Handle& handle = HandleOf(fi);
  if (auto fault = Fault(Operation::Flush, handle.path); fault && fault->error) return -fault->error;
  int copy = ::dup(handle.fd);
  if (copy < 0) return Failed();
  return ::close(copy) == 0 ? 0 : Failed();
}

int Release(const char*, fuse_file_info* fi) {
  Handle* handle = &HandleOf(fi);
  Fault(Operation::Release, handle->path);
  ::close(handle->fd);
  delete handle;
  return 0;
}

int Fsync(const char*, int datasync, fuse_file_info* fi) {
  Handle& handle = HandleOf(fi);
  if (auto fault = Fault(Operation::Fsync, handle.path); fault && fault->error) return -fault->error;
  int result = datasync ? ::fdatasync(handle.fd) : ::fsync(handle.fd);
  return result == 0 ? 0 : Failed();
}

// An open directory: its stream in the source and the path its rules are matched against.
struct DirectoryHandle {
  DIR* dir;
  std::string path;
};

DirectoryHandle& DirectoryOf(const fuse_file_info* fi) { return *reinterpret_cast<DirectoryHandle*>(fi->fh); }

int OpenDirectory(const char* path, fuse_file_info* fi) {
  DIR* dir = ::opendir(Host(path).c_str());
  if (dir == nullptr) return Failed();
  fi->fh = reinterpret_cast<uint64_t>(new DirectoryHandle{dir, Relative(path)});
  return 0;
}

int ReadDirectory(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
                  fuse_readdir_flags) {
  DirectoryHandle& handle = DirectoryOf(fi);
  if (auto fault = Fault(Operation::ReadDir, handle.path); fault && fault->error) return -fault->error;
  DIR* dir = handle.dir;
  ::rewinddir(dir);
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) return errno == 0 ? 0 : Failed();
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) return 0;
  }
}

int ReleaseDirectory(const char*, fuse_file_info* fi) {
  DirectoryHandle* handle = &DirectoryOf(fi);
  ::closedir(handle->dir);
  delete handle;
  return 0;
}

fuse_operations Operations() {
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.access = Access;
  ops.readlink = ReadLink;
  ops.mkdir = MakeDirectory;
  ops.rmdir = RemoveDirectory;
  ops.unlink = Unlink;
  ops.symlink = Symlink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChangeMode;
  ops.chown = ChangeOwner;
  ops.truncate = Truncate;
  ops.utimens = SetTimes;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.flush = Flush;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.opendir = OpenDirectory;
  ops.readdir = ReadDirectory;
  ops.releasedir = ReleaseDirectory;
  return ops;
}

int Usage(const char* why) {
  std::fprintf(stderr, "vozudo_faultfs: %s\nusage: vozudo_faultfs [--control DIR] [--fault RULE]... SOURCE MOUNTPOINT "
                       "[FUSE OPTION]...\n", why);
  return 2;
}

}  // namespace
}  // namespace vozudo::faultfs

int main(int argc, char** argv) {
  using namespace vozudo::faultfs;
  std::vector<FaultRule> rules;
  std::string control;
  std::vector<std::string> places;
  std::vector<std::string> fuse_options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--fault" || arg == "--control") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--control") {
        control = value;
        continue;
      }
      std::string error;
      std::optional<FaultRule> rule = ParseRule(value, error);
      if (!rule) return Usage(("bad rule '" + value + "': " + error).c_str());
      rules.push_back(*rule);
    } else if (places.size() < 2 && !arg.empty() && arg[0] != '-') {
      places.push_back(arg);
    } else {
      fuse_options.push_back(arg);
    }
  }
  if (places.size() != 2) return Usage("SOURCE and MOUNTPOINT are needed");
  char* source = ::realpath(places[0].c_str(), nullptr);
  if (source == nullptr) return Usage(("no source directory " + places[0]).c_str());
  TheMirror().source = source;
  std::free(source);
  TheMirror().plan = std::make_unique<FaultPlan>(std::move(rules), control);

  // Foreground: the test owns the process. The thread counts are set because this libfuse
  // otherwise complains on stderr about its own default.
  std::vector<std::string> fuse_args = {argv[0], "-f", "-o",
                                        "fsname=vozudo_faultfs,subtype=vozudo_faultfs,max_threads=8,max_idle_threads=4"};
  fuse_args.insert(fuse_args.end(), fuse_options.begin(), fuse_options.end());
  fuse_args.push_back(places[1]);
  std::vector<char*> fuse_argv;
  for (std::string& arg : fuse_args) fuse_argv.push_back(arg.data());
  fuse_operations ops = Operations();
  return fuse_main(static_cast<int>(fuse_argv.size()), fuse_argv.data(), &ops, nullptr);
}
