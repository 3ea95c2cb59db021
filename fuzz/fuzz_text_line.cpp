// Fuzzes the configuration line reader over the DOS file layer: the input is VOZUDO.CFG.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tests/support/memory_host_fs.h"
#include "dosfs/dos_files.h"
#include "dosfs/drives.h"
#include "support/error_catalogue.h"
#include "support/fatal_error.h"
#include "support/run_files.h"
#include "board/configuration.h"

namespace {

using vozudo::support::FatalError;

constexpr vozudo::support::ErrorLocation kWhere{0x1234, 0x0042};
constexpr uint16_t kInputPastEnd = vozudo::support::error::kInputPastEnd;

// Every line until the reader reports the end of the data, which it must do again when asked
// once more.
std::vector<std::string> ReadAllLines(std::string_view data, size_t longest_read) {
  vozudo::platform::MemoryHostFs host(vozudo::platform::PosixFs(), "VOZUDO.CFG", data, longest_read);
  vozudo::platform::DriveTable drives;
  drives.Map('C', "/");
  FUZZ_REQUIRE(drives.PlaceWorkingDirectory("/"));
  vozudo::platform::DosFileSystem fs(host, drives);
  vozudo::support::RunFiles files(fs);
  using vozudo::support::RunFile;
  files.OpenForReading(RunFile::Configuration, "VOZUDO.CFG", kWhere);

  vozudo::verify::TextFileReader reader(files, RunFile::Configuration);
  std::vector<std::string> lines;
  bool ended = false;
  // Each line but the last takes at least its line end, so there are at most size + 1 of them.
  while (!ended && lines.size() <= data.size() + 1) {
    try {
      lines.push_back(reader.ReadTextLine(kWhere));
    } catch (const FatalError& error) {
      FUZZ_REQUIRE(error.code == kInputPastEnd);
      FUZZ_REQUIRE(error.where.segment == kWhere.segment && error.where.offset == kWhere.offset);
      ended = true;
    }
  }
  FUZZ_REQUIRE(ended);
  bool ended_again = false;
  try {
    reader.ReadTextLine(kWhere);
  } catch (const FatalError& error) {
    ended_again = error.code == kInputPastEnd;
  }
  FUZZ_REQUIRE(ended_again);
  files.Close(RunFile::Configuration, kWhere);
  FUZZ_REQUIRE(!host.IsOpen());
  return lines;
}

void CheckLineBytes(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i) {
    FUZZ_REQUIRE(line[i] != '\0');
    FUZZ_REQUIRE(line[i] != '\x1A');
    if (line[i] == '\r') FUZZ_REQUIRE(i > 0 && line[i - 1] == '\n');
  }
}

// Walks the data before its first 1Ah along the lines: every byte must be a character of its
// line, a NUL (dropped), or the CR that ends the line with the LF right behind it. So nothing is
// lost, nothing invented, nothing comes from behind the 1Ah, and each CR and LF does what it must.
void CheckLinesCoverData(const std::vector<std::string>& lines, std::string_view data) {
  const std::string_view text = data.substr(0, data.find('\x1A'));
  FUZZ_REQUIRE(lines.empty() == text.empty());
  size_t at = 0;
  auto skip_nuls = [&] {
    while (at < text.size() && text[at] == '\0') ++at;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    CheckLineBytes(line);
    for (size_t k = 0; k < line.size(); ++k) {
      if (line[k] != '\r') skip_nuls();  // the CR of an LF CR pair stands right behind the LF
      FUZZ_REQUIRE(at < text.size() && text[at] == line[k]);
      ++at;
      if (line[k] == '\n' && at < text.size() && text[at] == '\r') {
        FUZZ_REQUIRE(k + 1 < line.size() && line[k + 1] == '\r');
      }
    }
    skip_nuls();
    if (at == text.size()) {
      FUZZ_REQUIRE(i + 1 == lines.size());  // the end of the data ends the last line
      break;
    }
    FUZZ_REQUIRE(text[at] == '\r');
    ++at;
    if (at < text.size() && text[at] == '\n') ++at;
    if (at == text.size()) FUZZ_REQUIRE(i + 1 == lines.size());
  }
  FUZZ_REQUIRE(at == text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  std::vector<std::string> lines = ReadAllLines(data, std::numeric_limits<size_t>::max());
  CheckLinesCoverData(lines, data);
  // However the host splits the reads, the lines are the same.
  FUZZ_REQUIRE(ReadAllLines(data, size % 7 + 1) == lines);
  return 0;
}
