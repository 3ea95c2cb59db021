// vozudo_make_board: writes a synthetic board (VOZUDO.CFG, FILES.DAT, sparse listed files) for
// benchmarks, the same bytes for the same options and seed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns command-line options into a board directory whose database and listed files agree except
// where faults were asked for. The options are checked before anything is written; then come the
// configuration, the database and the listed files. Database and files are made in separate passes
// that share no table: both derive a file's length from the seed and its number, and both build
// its path from that number. Wrong sizes are placed only in records, missing and empty files only
// on disk. A counter structure filled by the two passes feeds the closing summary line.
constexpr size_t kRecordLength = 338;
// Byte positions within a record: the size takes bytes 13 to 16, the path 45 to 85 and the DirID
// 106 to 109. The baseline program reads the same offsets, so both must change together.
constexpr size_t kSizeOffset = 13, kPathOffset = 45, kDirIdOffset = 106;
constexpr int64_t kFilesPerDirectory = 1000;
// Directory and file names carry 4 + 3 digits: more would break the 8.3 form.
constexpr int64_t kMaxFiles = 10000 * kFilesPerDirectory;
constexpr int64_t kMaxLength = 65536;
// At 338 bytes a record this makes 2,768,896 bytes per write call, always whole records.
constexpr size_t kRecordsPerWrite = 8192;

struct Options {
  std::string out;
  int64_t records = 1000;
  // -1 cannot come from the command line, because ParseCount rejects negative numbers, so main can
  // tell "not given" from an explicit 0.
  int64_t files = -1;  // by default one file per selected record
  double selected = 0.1;
  bool lower = false;
  double mismatch = 0.0;
  double missing = 0.0;
  double empty = 0.0;  // of the missing files
  bool random_order = false;  // selected records name their files in random order, not directory by directory
  uint64_t seed = 1;
};

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "vozudo_make_board: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::exit(1);
}

// Reads errno when called, so it must directly follow the failed call, before another library call
// can overwrite it.
[[noreturn]] void FailErrno(const char* what, const std::string& path) {
  Fail(what, path + ": " + std::strerror(errno));
}

// Ends the process with status 2, for --help as well as for a bad command line, so callers do not
// handle a return.
void Usage() {
  std::fputs(
      "usage: vozudo_make_board --out DIR [--records N] [--files F] [--selected FRACTION]\n"
      "                         [--lower] [--mismatch FRACTION] [--missing FRACTION] [--empty FRACTION]\n"
      "                         [--order directory|random] [--seed S]\n"
      "  --records N         records in FILES.DAT (default 1000)\n"
      "  --selected FRACTION records in area SEL; the rest are in OT01..OT09 (default 0.1)\n"
      "  --files F           distinct listed files of the selected records (default: one each)\n"
      "  --lower             host names of listed files and their directories in lower case\n"
      "  --mismatch FRACTION selected records whose recorded size differs from the file's length\n"
      "  --missing FRACTION  listed files that are missing: absent, or present as empty files\n"
      "  --empty FRACTION    of the missing files, those present as empty files (default 0: all absent)\n"
      "  --order ORDER       the files of the selected records one directory after another (directory,\n"
      "                      the default), or in an order drawn from the seed (random), as on a board\n"
      "                      whose uploads came over the years\n"
      "  --seed S            seed of every random choice (default 1)\n",
      stderr);
  std::exit(2);
}

int64_t ParseCount(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // strtoll reports overflow only through errno, which is why it is cleared first. Empty text
  // leaves `end` at the start, and trailing characters as in "10k" leave it short of the
  // terminator; both are refused.
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < 0) Fail("not a count", text);
  return value;
}

double ParseFraction(const std::string& text) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The range test is negated as a whole so that "nan" is refused too: each comparison with NaN is
  // false, and a plain value < 0 || value > 1 would let it through.
  if (end == text.c_str() || *end != '\0' || !(value >= 0.0 && value <= 1.0)) Fail("not a fraction", text);
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    // Splits at the first '=' only, so "--out=a=b" gives the value "a=b".
    size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
    }
    // Handled before a value is fetched, since it would otherwise swallow the next argument.
    if (arg == "--lower") {
      options.lower = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") Usage();
    if (equals == std::string::npos) {
      if (i + 1 >= argc) Usage();
      value = argv[++i];
    }
    if (arg == "--out") {
      options.out = value;
    } else if (arg == "--records") {
      options.records = ParseCount(value);
    } else if (arg == "--files") {
      options.files = ParseCount(value);
    } else if (arg == "--selected") {
      options.selected = ParseFraction(value);
    } else if (arg == "--mismatch") {
      options.mismatch = ParseFraction(value);
    } else if (arg == "--missing") {
      options.missing = ParseFraction(value);
    } else if (arg == "--empty") {
      options.empty = ParseFraction(value);
    } else if (arg == "--order") {
      if (value != "directory" && value != "random") Fail("not an order (directory or random)", value);
      options.random_order = value == "random";
    } else if (arg == "--seed") {
      options.seed = static_cast<uint64_t>(ParseCount(value));
    } else {
      Usage();
    }
  }
  if (options.out.empty()) Usage();
  return options;
}

// splitmix64: fast and fully determined by its seed.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound).
  uint64_t Below(uint64_t bound) { return static_cast<uint64_t>((static_cast<__uint128_t>(Next()) * bound) >> 64); }

 private:
  uint64_t state_;
};

// Takes exactly `wanted` of `total` items met in order, every subset equally likely.
class Sampler {
 public:
  // Needs `wanted` no greater than `total`, and one Next() for each of the `total` items; stopping
  // early can leave fewer than `wanted` taken. The generator is held by value, so the sampler
  // advances its own copy.
  Sampler(int64_t wanted, int64_t total, Random random) : wanted_(wanted), total_(total), random_(random) {}
  bool Next() {
    // Takes an item with probability (still wanted) / (still to come). With 2 wanted of 5 the
    // first chance is 2/5; if it is passed over, the next is 2/4. Once as many are wanted as
    // remain, the draw is below the limit every time, so the count comes out exact. After the last
    // one is taken no number is drawn.
    bool take = taken_ < wanted_ &&
                random_.Below(static_cast<uint64_t>(total_ - seen_)) < static_cast<uint64_t>(wanted_ - taken_);
    ++seen_;
    taken_ += take ? 1 : 0;
    return take;
  }

 private:
  int64_t wanted_, total_, seen_ = 0, taken_ = 0;
  Random random_;
};

// Rounds to the nearest whole item, halves upwards: 0.5 of 5 gives 3. A fraction from 0 to 1 keeps
// the result within 0 to `total`, as Sampler needs.
int64_t Portion(double fraction, int64_t total) {
  return static_cast<int64_t>(std::llround(fraction * static_cast<double>(total)));
}

// Each random choice has its own stream, so changing one option leaves the other choices alone.
Random Stream(uint64_t seed, uint64_t purpose) { return Random(seed * 0x2545F4914F6CDD1DULL + purpose); }

// The length of listed file `file`, 1 to 65536; needed both for the file and for its records.
int64_t FileLength(uint64_t seed, int64_t file) {
  // Mixes the file number into the generator's seed instead of drawing lengths in sequence, so a
  // length can be asked for in any order, and repeatedly, with the same answer. WriteDatabase
  // relies on this when the file order is shuffled.
  Random random(Stream(seed, 101).Next() ^ static_cast<uint64_t>(file) * 0xD6E8FEB86659FD93ULL);
  return 1 + static_cast<int64_t>(random.Below(kMaxLength));
}

// The files in the order the selected records name them: 0, 1, 2... or a shuffle of them.
std::vector<uint32_t> FileOrder(const Options& options, int64_t files) {
  std::vector<uint32_t> order(static_cast<size_t>(files));
  // 32 bits are enough, since main refuses more than 10,000,000 files.
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  if (!options.random_order) return order;
  Random random = Stream(options.seed, 6);
  // The partner is drawn from the first i places, including i - 1 itself; leaving that one out
  // would make some orders impossible.
  for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random.Below(i)]);  // Fisher-Yates
  return order;
}

// Fills from the right with leading zeros and adds no terminator: 42 in width 4 becomes "0042".
// Higher digits that do not fit are dropped, so 12345 becomes "2345". `value` must not be
// negative.
void PutDigits(char* at, int width, int64_t value) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Stores the size least significant byte first, whatever the host's order, and byte by byte
// because offset 13 is not aligned: 52888 becomes 98 CE 00 00 in hexadecimal.
void PutSize(uint8_t* record, int64_t size) {
  uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(size));
  for (int i = 0; i < 4; ++i) record[kSizeOffset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Clears the field first, or the filler text would run on after a short value. Text that fills the
// width has no terminating zero: "SEL" gets one in the four-byte DirID, "OT01" does not, so
// readers must stop at the width.
void PutText(uint8_t* record, size_t offset, size_t width, std::string_view text) {
  std::memset(record + offset, 0, width);
  std::memcpy(record + offset, text.data(), std::min(text.size(), width));
}

// "C:\F\D0042\F0042017.ZIP" for listed file 42017; other areas use letter 'O' for paths never probed.
std::string DosPath(char letter, int64_t index) {
  // The fixed positions below index into this template: directory digits at 6 to 9, the same four
  // again at 12 to 15, and the number within the directory at 16 to 18. WriteListedFiles cuts the
  // directory name and file name out at 5 and 11, so a change of shape must reach there too.
  std::string path = "C:\\X\\D0000\\X0000000.ZIP";
  path[3] = letter;
  path[11] = letter;
  PutDigits(&path[6], 4, index / kFilesPerDirectory);
  PutDigits(&path[12], 4, index / kFilesPerDirectory);
  PutDigits(&path[16], 3, index % kFilesPerDirectory);
  return path;
}

std::array<uint8_t, kRecordLength> FillerRecord() {
  std::array<uint8_t, kRecordLength> record{};
  std::string_view words = "Benchmark entry uploaded by the sysop; description text follows. ";
  for (size_t i = 0; i < kRecordLength; ++i) record[i] = static_cast<uint8_t>(words[i % words.size()]);
  return record;
}

void WriteAll(int fd, const void* data, size_t size, const std::string& path) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    // A write may take only part of the data, so the loop goes on from where it stopped. A result
    // of 0 counts as failure, since retrying it could loop forever. With size 0 nothing is
    // written.
    ssize_t written = write(fd, at, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) FailErrno("write failed", path);
    at += written;
    size -= static_cast<size_t>(written);
  }
}

void WriteTextFile(const std::string& path, std::string_view text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) FailErrno("cannot create", path);
  WriteAll(fd, text.data(), text.size(), path);
  // Checked because some file systems report a delayed write error only at close.
  if (close(fd) != 0) FailErrno("close failed", path);
}

void MakeDirectory(const std::string& path) {
  // An existing directory is accepted so that a board can be made again in place. Only the last
  // component is created; its parent must exist.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) FailErrno("cannot create directory", path);
}

// WriteDatabase fills the first two counts and WriteListedFiles the rest. `missing` includes
// `empty`, while `files` holds only files with content, so `files` plus `missing` is the number of
// listed files.
struct Counts {
  int64_t selected = 0, mismatched = 0, files = 0, missing = 0, empty = 0;
};

Counts WriteDatabase(const Options& options, int64_t selected_records, int64_t files) {
  std::string path = options.out + "/FILES.DAT";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) FailErrno("cannot create", path);

  Counts counts;
  Sampler selection(selected_records, options.records, Stream(options.seed, 1));
  // Its total is the number of selected records, so it must be asked once for each of them and not
  // for the others.
  Sampler mismatch(Portion(options.mismatch, selected_records), selected_records, Stream(options.seed, 2));
  Random others = Stream(options.seed, 3);
  const std::array<uint8_t, kRecordLength> filler = FillerRecord();
  const std::vector<uint32_t> file_order = FileOrder(options, files);
  std::vector<uint8_t> buffer;
  buffer.reserve(kRecordsPerWrite * kRecordLength);

  for (int64_t n = 0; n < options.records; ++n) {
    size_t at = buffer.size();
    buffer.insert(buffer.end(), filler.begin(), filler.end());
    // Points into the buffer and is taken after the insert; it holds only until the next record is
    // added.
    uint8_t* record = buffer.data() + at;
    std::string dos_path;
    int64_t size;
    if (selection.Next()) {
      // Starts again when there are fewer files than selected records: 7 records over 3 files take
      // places 0, 1, 2, 0, 1, 2, 0 of the order. `files` is not 0 here, because main refuses that
      // when records are selected.
      int64_t file = file_order[static_cast<size_t>(counts.selected++ % files)];
      dos_path = DosPath('F', file);
      size = FileLength(options.seed, file);
      if (mismatch.Next()) {
        // A length below 65536 grows by 1 to 1000, and 65536 itself wraps to 1 to 1000, so the
        // result differs either way and is never 0, a size the baseline does not compare.
        size = size % kMaxLength + 1 + static_cast<int64_t>(others.Below(1000));  // never the true length
        ++counts.mismatched;
      }
      PutText(record, kDirIdOffset, 4, "SEL");
    } else {
      dos_path = DosPath('O', n);
      size = 1 + static_cast<int64_t>(others.Below(kMaxLength));
      std::string dir_id = "OT01";
      dir_id[3] = static_cast<char>('1' + others.Below(9));
      PutText(record, kDirIdOffset, 4, dir_id);
    }
    // An 8.3 name has at most 12 characters, which leaves a terminating zero in the 13-byte field.
    PutText(record, 0, 13, std::string_view(dos_path).substr(dos_path.rfind('\\') + 1));
    PutSize(record, size);
    PutText(record, kPathOffset, 41, dos_path);
    // Clearing keeps the reserved memory, so the buffer is not allocated again for later batches.
    if (buffer.size() == kRecordsPerWrite * kRecordLength) {
      WriteAll(fd, buffer.data(), buffer.size(), path);
      buffer.clear();
    }
  }
  // Writes the last partial batch; after an exact multiple of 8192 records the buffer is empty and
  // this does nothing.
  WriteAll(fd, buffer.data(), buffer.size(), path);
  if (close(fd) != 0) FailErrno("close failed", path);
  return counts;
}

std::string HostName(std::string name, bool lower) {
  if (lower) {
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return name;
}

// Sparse files: the length is set without writing, so 100,000 files cost no data blocks. A missing
// file is either absent or an empty file, which the run deletes as it deletes a created one.
void WriteListedFiles(const Options& options, int64_t files, Counts& counts) {
  int64_t missing_files = Portion(options.missing, files);
  Sampler missing(missing_files, files, Stream(options.seed, 4));
  // Draws from the missing files only, so it is advanced just once per missing file and its total
  // is their number.
  Sampler empty(Portion(options.empty, missing_files), missing_files, Stream(options.seed, 5));
  std::string root = options.out + "/" + HostName("F", options.lower);
  if (files > 0) MakeDirectory(root);
  int directory_fd = -1;
  std::string directory;
  for (int64_t file = 0; file < files; ++file) {
    // True for file 0 as well, so a directory is open before the first file is made. Files go in
    // number order, whatever order the records use, so one open directory is enough.
    if (file % kFilesPerDirectory == 0) {
      if (directory_fd >= 0) close(directory_fd);
      std::string dos_path = DosPath('F', file);
      directory = root + "/" + HostName(dos_path.substr(5, 5), options.lower);
      MakeDirectory(directory);
      directory_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (directory_fd < 0) FailErrno("cannot open directory", directory);
    }
    std::string name = HostName(DosPath('F', file).substr(11), options.lower);
    int64_t length = FileLength(options.seed, file);
    if (missing.Next()) {
      ++counts.missing;
      if (empty.Next()) {
        length = 0;
        ++counts.empty;
      } else {
        // A board made again in place must not keep a file that is meant to be absent.
        if (unlinkat(directory_fd, name.c_str(), 0) != 0 && errno != ENOENT) FailErrno("cannot remove", name);
        continue;
      }
    }
    // Truncating first drops the data of an earlier file of that name; the length set next is then
    // entirely a hole that reads as zeros.
    int fd = openat(directory_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) FailErrno("cannot create", directory + "/" + name);
    if (ftruncate(fd, length) != 0) FailErrno("cannot set length", name);
    if (close(fd) != 0) FailErrno("close failed", name);
    if (length > 0) ++counts.files;
  }
  if (directory_fd >= 0) close(directory_fd);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  int64_t selected_records = Portion(options.selected, options.records);
  int64_t files = options.files < 0 ? selected_records : options.files;
  // Each file must be named by at least one record, so there may not be more files than selected
  // records. The next check keeps WriteDatabase from dividing by zero.
  if (files > selected_records) Fail("more files than selected records", std::to_string(files));
  if (files == 0 && selected_records > 0) Fail("selected records need at least one file", "");
  if (files > kMaxFiles) Fail("too many files", std::to_string(files));

  MakeDirectory(options.out);
  // The second line names the database. The baseline takes drive C: as its working directory, so
  // it must be run from inside the board directory to find FILES.DAT.
  WriteTextFile(options.out + "/VOZUDO.CFG", "Benchmark board\r\nC:\\FILES.DAT\r\n");
  // A fresh board has no log yet, also when one is made again in place.
  std::string log = options.out + "/VOZUDO.LOG";
  // The baseline opens the log for appending, so lines of earlier runs would otherwise stay in it.
  if (unlink(log.c_str()) != 0 && errno != ENOENT) FailErrno("cannot remove", log);

  Counts counts = WriteDatabase(options, selected_records, files);
  WriteListedFiles(options, files, counts);
  std::printf("%s: %lld records, %lld selected (%lld with a wrong size), %lld files, %lld missing (%lld empty)%s%s\n",
              options.out.c_str(), static_cast<long long>(options.records),
              static_cast<long long>(counts.selected), static_cast<long long>(counts.mismatched),
              static_cast<long long>(counts.files), static_cast<long long>(counts.missing),
              static_cast<long long>(counts.empty), options.lower ? ", lower-case names" : "",
              options.random_order ? ", records in random order" : "");
  return 0;
}
