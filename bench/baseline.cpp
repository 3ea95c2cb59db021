// vozudo_baseline: the system calls the verification needs on an upper-case board, in a plain loop
// with no screen: the floor that the program's own run is measured against. With --full it also
// does, plainly, the rest of what the program does on a board with faults (bench/run's faults
// board, whose directories are upper case): a line on standard output for every record, a
// directory read and searched by case fold after a miss, and the data made durable at the end;
// that is the loop whose instructions the program's are set against (bench/run --callgrind).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

constexpr size_t kRecordLength = 338;
constexpr size_t kSizeOffset = 13, kPathOffset = 45, kPathWidth = 41, kDirIdOffset = 106, kDirIdWidth = 4;
constexpr size_t kLogBufferSize = 512;

[[noreturn]] void Fail(const char* what, const char* path) {
  std::fprintf(stderr, "vozudo_baseline: %s %s: %s\n", what, path, std::strerror(errno));
  std::exit(1);
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "/" and the upper-cased command tail without its outer blanks.
std::string BuildIdList(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail.append(argv[i]);
  }
  size_t first = tail.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  tail = tail.substr(first, tail.find_last_not_of(' ') - first + 1);
  for (char& c : tail) c = Upper(c);
  return tail[0] == '/' ? tail : "/" + tail;
}

// A DOS path on drive C:, which is the working directory, as a host path relative to it.
void HostPath(std::string_view dos, char* out, size_t size) {
  if (dos.size() >= 2 && dos[1] == ':') dos.remove_prefix(2);
  while (!dos.empty() && (dos[0] == '\\' || dos[0] == '/')) dos.remove_prefix(1);
  size_t n = 0;
  for (char c : dos) {
    if (n + 1 >= size) break;
    out[n++] = c == '\\' ? '/' : Upper(c);
  }
  out[n] = '\0';
}

std::string_view TextField(const uint8_t* record, size_t offset, size_t width) {
  const char* start = reinterpret_cast<const char*>(record) + offset;
  const void* nul = std::memchr(start, 0, width);
  return {start, nul ? static_cast<size_t>(static_cast<const char*>(nul) - start) : width};
}

int32_t FileSizeOf(const uint8_t* record) {
  const uint8_t* b = record + kSizeOffset;
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

void PutFileSize(uint8_t* record, int32_t size) {
  uint32_t value = static_cast<uint32_t>(size);
  for (int i = 0; i < 4; ++i) record[kSizeOffset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The log through a 512-byte buffer, written out when full and at the end.
class Log {
 public:
  Log() {
    fd_ = open("VOZUDO.LOG", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("cannot open", "VOZUDO.LOG");
  }
  void Line(std::string_view text) {
    Put(text);
    Put("\r\n");
  }
  void Close(bool durable) {
    WriteOut();
    if (durable) fdatasync(fd_);
    close(fd_);
  }

 private:
  void Put(std::string_view text) {
    for (char c : text) {
      if (used_ == kLogBufferSize) WriteOut();
      buffer_[used_++] = c;
    }
  }
  void WriteOut() {
    if (used_ > 0 && write(fd_, buffer_, used_) != static_cast<ssize_t>(used_)) Fail("cannot write", "VOZUDO.LOG");
    used_ = 0;
  }

  int fd_;
  char buffer_[kLogBufferSize];
  size_t used_ = 0;
};

std::string DatabasePath() {
  int fd = open("VOZUDO.CFG", O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", "VOZUDO.CFG");
  char text[4096];
  ssize_t got = read(fd, text, sizeof text);
  close(fd);
  std::string_view cfg(text, got > 0 ? static_cast<size_t>(got) : 0);
  size_t line2 = cfg.find('\n');
  if (line2 == std::string_view::npos) return {};
  cfg.remove_prefix(line2 + 1);
  return std::string(cfg.substr(0, cfg.find_first_of("\r\n")));
}

std::string Header() {
  char text[64];
  std::time_t now = std::time(nullptr);
  std::strftime(text, sizeof text, "VORN File Verify Log - %m-%d-%Y %H:%M:%S", std::localtime(&now));
  return text;
}

// `value` right-aligned in `width` characters at `at`, which hold blanks.
void PutNumber(char* at, size_t width, int64_t value) {
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  size_t i = width;
  do {
    at[--i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0 && i > 0);
  if (value < 0 && i > 0) at[--i] = '-';
}

// What a check found, for the record's line.
struct Outcome {
  enum class Kind : uint8_t { Fine, Resized, Missing } kind = Kind::Fine;
  int64_t length = 0;
};

// Standard output through a buffer, written out when nearly full and at the end.
class Listing {
 public:
  static constexpr size_t kBufferSize = 65536;
  static constexpr size_t kLineWidth = 86;

  // "  17 C:\F\D0000\F0000017.ZIP ...     34268  SEL   File Size=     34101", as wide as the screen.
  void Line(int64_t n, std::string_view dos, int32_t recorded, std::string_view dir_id, const Outcome& outcome) {
    if (used_ + kLineWidth + 2 > kBufferSize) WriteOut();
    char* line = buffer_ + used_;
    std::memset(line, ' ', kLineWidth);
    PutNumber(line, 6, n);
    std::memcpy(line + 7, dos.data(), dos.size());
    PutNumber(line + 48, 9, recorded);
    std::memcpy(line + 59, dir_id.data(), dir_id.size());
    if (outcome.kind == Outcome::Kind::Missing) std::memcpy(line + 65, "File Missing", 12);
    if (outcome.kind == Outcome::Kind::Resized) {
      std::memcpy(line + 65, "File Size=", 10);
      PutNumber(line + 75, 11, outcome.length);
    }
    line[kLineWidth] = '\r';
    line[kLineWidth + 1] = '\n';
    used_ += kLineWidth + 2;
  }
  void WriteOut() {
    if (used_ > 0 && write(1, buffer_, used_) != static_cast<ssize_t>(used_)) Fail("cannot write", "standard output");
    used_ = 0;
  }

 private:
  char buffer_[kBufferSize];
  size_t used_ = 0;
};

// The names of the directory that a miss was last met in, by their upper-case fold, as the host
// spells them; read again when a miss is in another directory or someone else changed it.
class FoldedDirectory {
 public:
  // The host name whose fold is `name` (upper case) in `directory`, or nullptr.
  const std::string* Find(std::string_view directory, std::string_view name) {
    struct stat st;
    if (stat(std::string(directory).c_str(), &st) != 0) return nullptr;
    if (directory != directory_ || st.st_mtim.tv_sec != mtime_.tv_sec || st.st_mtim.tv_nsec != mtime_.tv_nsec) {
      Read(directory);
      mtime_ = st.st_mtim;
    }
    auto it = names_.find(std::string(name));
    return it == names_.end() ? nullptr : &it->second;
  }
  // Our own creation or removal of `name` in `directory`: the directory's new time is adopted.
  void Changed(std::string_view directory, std::string_view name) {
    if (directory != directory_) return;
    names_.erase(std::string(name));
    struct stat st;
    if (stat(directory_.c_str(), &st) == 0) mtime_ = st.st_mtim;
  }

 private:
  void Read(std::string_view directory) {
    directory_ = directory;
    names_.clear();
    DIR* dir = opendir(directory_.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
      std::string folded = entry->d_name;
      for (char& c : folded) c = Upper(c);
      names_.emplace(std::move(folded), entry->d_name);
    }
    closedir(dir);
  }

  std::string directory_;
  timespec mtime_{};
  std::unordered_map<std::string, std::string> names_;
};

// A byte, the end of input or an error on standard input stops the walk.
bool KeyWaiting() {
  pollfd input{0, POLLIN, 0};
  return poll(&input, 1, 0) != 0;
}

// Measures the listed file of a selected record and corrects or deletes as the program does. With
// `folded`, a name that is not there under its upper-case spelling is looked for by case fold in
// its directory first.
Outcome CheckEntry(int database, uint8_t* record, int64_t n, Log& log, FoldedDirectory* folded) {
  std::string_view dos = TextField(record, kPathOffset, kPathWidth);
  std::string_view dir_id = TextField(record, kDirIdOffset, kDirIdWidth);
  char path[kPathWidth + 1];
  HostPath(dos, path, sizeof path);
  int32_t recorded = FileSizeOf(record);
  // The host path as its directory and its last name; "." for a name in the working directory.
  std::string_view directory, name;
  size_t slash = std::string_view::npos;
  if (folded != nullptr) {
    std::string_view whole(path);
    slash = whole.rfind('/');
    directory = slash == std::string_view::npos ? "." : whole.substr(0, slash);
    name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
  }
  auto missing = [&] {
    log.Line(std::string("  ** ").append(dos).append(" of ").append(dir_id).append(" is missing"));
    return Outcome{Outcome::Kind::Missing, 0};
  };

  // On a local file system one statx tells the length, the type and the mode: a file whose
  // length stands is settled by it alone, as the program's probe settles it.
  struct statx sx;
  auto look = [&] { return statx(AT_FDCWD, path, 0, STATX_TYPE | STATX_MODE | STATX_SIZE, &sx); };
  int looked = look();
  if (looked != 0 && errno == ENOENT && folded != nullptr) {
    const std::string* host = folded->Find(directory, name);
    if (host != nullptr && *host != name && slash != std::string_view::npos && slash + 1 + host->size() < sizeof path) {
      std::memcpy(path + slash + 1, host->c_str(), host->size() + 1);
      looked = look();
    }
  }
  if (looked != 0 && errno == ENOENT) {
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot create", path);
    close(fd);
    unlink(path);
    if (folded != nullptr) folded->Changed(directory, name);
    return missing();
  }
  if (looked != 0) Fail("cannot measure", path);
  const auto seen = static_cast<int64_t>(sx.stx_size);
  if (seen > 0 && (recorded <= 0 || seen == recorded)) return Outcome{};
  // A correction or a deletion takes its length from a descriptor.
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", path);
  struct stat st;
  if (fstat(fd, &st) != 0) Fail("cannot measure", path);
  close(fd);
  int64_t length = st.st_size;
  if (length == 0) {
    unlink(path);
    if (folded != nullptr) folded->Changed(directory, name);
    return missing();
  }
  if (recorded > 0 && length != recorded) {
    PutFileSize(record, static_cast<int32_t>(length));
    if (pwrite(database, record, kRecordLength, (n - 1) * static_cast<int64_t>(kRecordLength)) !=
        static_cast<ssize_t>(kRecordLength)) {
      Fail("cannot rewrite a record of", "the database");
    }
    log.Line(std::string("  ** ")
                 .append(dos)
                 .append("[")
                 .append(dir_id)
                 .append("] size-Orig: ")
                 .append(std::to_string(recorded))
                 .append("  New: ")
                 .append(std::to_string(length)));
    return Outcome{Outcome::Kind::Resized, length};
  }
  return Outcome{};
}

}  // namespace

int main(int argc, char** argv) {
  bool full = argc > 1 && std::string_view(argv[1]) == "--full";
  if (full) {
    --argc;
    ++argv;
  }
  std::string id_list = BuildIdList(argc, argv);
  std::string database_name = DatabasePath();
  if (id_list.empty()) {
    std::fputs("usage: vozudo_baseline [--full] DirID[/DirID...]\n", stderr);
    return 2;
  }
  Log log;
  log.Line(Header());

  char database_path[256];
  HostPath(database_name, database_path, sizeof database_path);
  int database = open(database_path, O_RDWR | O_CLOEXEC);
  if (database < 0) Fail("cannot open", database_path);
  struct stat st;
  if (fstat(database, &st) != 0) Fail("cannot measure", database_path);
  int64_t count = st.st_size / static_cast<int64_t>(kRecordLength);

  // The full form learns of a key as the program does, by a signal, so it polls only once.
  if (full && KeyWaiting()) count = 0;
  static Listing listing;
  FoldedDirectory folded;
  // The database a piece of 194 records (65,572 bytes) at a time, as the program reads it.
  constexpr int64_t kPieceRecords = 194;
  static uint8_t piece[kPieceRecords * kRecordLength];
  int64_t piece_first = 1, piece_held = 0;
  char key[kDirIdWidth + 1] = {'/'};
  for (int64_t n = 1; n <= count; ++n) {
    if (!full && KeyWaiting()) break;
    if (n >= piece_first + piece_held) {
      const int64_t records = std::min(count - n + 1, kPieceRecords);
      const size_t wanted = static_cast<size_t>(records) * kRecordLength;
      if (pread(database, piece, wanted, (n - 1) * static_cast<int64_t>(kRecordLength)) != static_cast<ssize_t>(wanted)) {
        Fail("cannot read", database_path);
      }
      piece_first = n;
      piece_held = records;
    }
    uint8_t* record = piece + static_cast<size_t>(n - piece_first) * kRecordLength;
    std::string_view dir_id = TextField(record, kDirIdOffset, kDirIdWidth);
    std::memcpy(key + 1, dir_id.data(), dir_id.size());
    if (std::string_view(id_list).find(std::string_view(key, dir_id.size() + 1)) == std::string_view::npos) continue;
    int32_t recorded = FileSizeOf(record);
    Outcome outcome = CheckEntry(database, record, n, log, full ? &folded : nullptr);
    if (full) listing.Line(n, TextField(record, kPathOffset, kPathWidth), recorded, dir_id, outcome);
  }
  if (full) {
    listing.WriteOut();
    fdatasync(database);
  }
  close(database);
  log.Line("--- End of log ---");
  log.Close(full);
  return 0;
}
