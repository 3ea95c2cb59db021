// vozudo_held_lookup_ll: a pass-through FUSE file system on libfuse's low-level interface that
// holds every look-up of one name, for bench/held_lookup to see which other calls wait for it.
//
//   vozudo_held_lookup_ll --held NAME --release FILE [--parallel] SOURCE MOUNTPOINT
//
// A look-up of NAME (in any directory) waits until FILE exists (at most 60 s). With --parallel the
// server asks the kernel for parallel look-ups in a directory (FUSE_CAP_PARALLEL_DIROPS); without
// it, it declines them. The rest mirrors SOURCE: look-up, attributes, listing, open, read,
// create, unlink; nothing is cached.
#define FUSE_USE_VERSION 34

#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// main sets the options before the loop starts and the handlers only read them, so g_mutex guards
// nothing but g_paths.
std::string g_held_name;
std::string g_release;
std::mutex g_mutex;
std::map<fuse_ino_t, std::string> g_paths;  // inode number to the source path

// Returns a copy, so the lock is gone before the caller touches the file system.
std::string PathOf(fuse_ino_t ino) {
  std::lock_guard lock(g_mutex);
  return g_paths[ino];
}

void WaitForRelease() {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::access(g_release.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Zeroing leaves both timeouts at 0, so the kernel asks again each time. The source's inode number
// serves as the node id, and the path stored under it is what PathOf gives later handlers; of two
// hard links, the one looked up last wins.
bool Entry(const std::string& path, fuse_entry_param& e) {
  std::memset(&e, 0, sizeof e);
  if (::lstat(path.c_str(), &e.attr) != 0) return false;
  e.ino = e.attr.st_ino;
  std::lock_guard lock(g_mutex);
  g_paths[e.ino] = path;
  return true;
}

bool g_parallel = false;

void Init(void*, fuse_conn_info* conn) {
  // Asked for only when the kernel offers it. Without --parallel the bit is cleared explicitly,
  // since libfuse turns it on by default where it can.
  if (g_parallel && (conn->capable & FUSE_CAP_PARALLEL_DIROPS) != 0) conn->want |= FUSE_CAP_PARALLEL_DIROPS;
  if (!g_parallel) conn->want &= ~FUSE_CAP_PARALLEL_DIROPS;
  std::fprintf(stderr, "parallel look-ups: %s\n", (conn->want & FUSE_CAP_PARALLEL_DIROPS) != 0 ? "yes" : "no");
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  // Waits before PathOf and with no lock held, so the other worker threads can go on serving.
  if (g_held_name == name) WaitForRelease();
  fuse_entry_param e;
  if (!Entry(PathOf(parent) + "/" + name, e)) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_entry(req, &e);
}

void GetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  struct stat st {};
  if (::lstat(PathOf(ino).c_str(), &st) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_attr(req, &st, 0);
}

// A forget gets no answer, but the request must still be ended through fuse_reply_none. The path
// stays in g_paths.
void Forget(fuse_req_t req, fuse_ino_t, uint64_t) { fuse_reply_none(req); }

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  // O_CREAT would need a mode argument, which this call does not pass; making files is left to
  // Create.
  int fd = ::open(PathOf(ino).c_str(), fi->flags & ~O_CREAT);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  // The descriptor travels in fh to Read and Release. direct_io bypasses the page cache, so reads
  // of the file reach this process.
  fi->fh = static_cast<uint64_t>(fd);
  fi->direct_io = 1;
  fuse_reply_open(req, fi);
}

void Create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
  std::string path = PathOf(parent) + "/" + name;
  int fd = ::open(path.c_str(), fi->flags | O_CREAT, mode);
  fuse_entry_param e;
  // The open comes first so that lstat in Entry finds the new file; a failed open skips Entry and
  // leaves errno as open set it.
  if (fd < 0 || !Entry(path, e)) {
    fuse_reply_err(req, errno);
    return;
  }
  fi->fh = static_cast<uint64_t>(fd);
  fi->direct_io = 1;
  fuse_reply_create(req, &e, fi);
}

void Read(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
  std::vector<char> buffer(size);
  // pread leaves the descriptor's offset alone, so parallel reads of one handle do not disturb
  // each other.
  ssize_t n = ::pread(static_cast<int>(fi->fh), buffer.data(), size, off);
  if (n < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_buf(req, buffer.data(), static_cast<size_t>(n));
}

void Release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  fuse_reply_err(req, 0);
}

void Unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  fuse_reply_err(req, ::unlink((PathOf(parent) + "/" + name).c_str()) == 0 ? 0 : errno);
}

void ReadDir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
  DIR* dir = ::opendir(PathOf(ino).c_str());
  if (dir == nullptr) {
    fuse_reply_err(req, errno);
    return;
  }
  std::vector<char> buffer(size);
  size_t used = 0;
  off_t index = 0;
  for (dirent* entry; (entry = ::readdir(dir)) != nullptr; ++index) {
    // Each call opens the directory afresh and skips what earlier calls gave. The entry at index 4
    // carries offset 5, so a call with off 5 skips indexes 0 to 4.
    if (index < off) continue;
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    size_t n = fuse_add_direntry(req, buffer.data() + used, size - used, entry->d_name, &st, index + 1);
    // A result above the room left means the entry was not added; the next call starts with it.
    // Once nothing is left to list, the empty reply marks the end.
    if (n > size - used) break;
    used += n;
  }
  ::closedir(dir);
  fuse_reply_buf(req, buffer.data(), used);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> places;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--held" && i + 1 < argc) {
      g_held_name = argv[++i];
    } else if (arg == "--release" && i + 1 < argc) {
      g_release = argv[++i];
    } else if (arg == "--parallel") {
      g_parallel = true;
    } else {
      places.push_back(arg);
    }
  }
  if (places.size() != 2 || g_held_name.empty() || g_release.empty()) {
    std::fprintf(stderr, "usage: vozudo_held_lookup_ll --held NAME --release FILE [--parallel] SOURCE MOUNTPOINT\n");
    return 2;
  }
  // The root must be known before any request comes, as the other paths are built from a parent's.
  // No worker runs yet, so no lock is taken.
  g_paths[FUSE_ROOT_ID] = places[0];
  fuse_lowlevel_ops ops{};
  ops.init = Init;
  ops.lookup = Lookup;
  ops.forget = Forget;
  ops.getattr = GetAttr;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.release = Release;
  ops.unlink = Unlink;
  ops.readdir = ReadDir;
  char* fuse_argv[] = {argv[0], nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, fuse_argv);
  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
  if (session == nullptr || fuse_session_mount(session, places[1].c_str()) != 0) return 1;
  fuse_loop_config* config = fuse_loop_cfg_create();
  // A held look-up occupies one worker, so the loop needs several; with a single thread everything
  // would wait for it, whatever the kernel allows.
  fuse_loop_cfg_set_max_threads(config, 8);
  int result = fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  fuse_session_unmount(session);
  fuse_session_destroy(session);
  return result == 0 ? 0 : 1;
}
