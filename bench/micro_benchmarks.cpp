// vozudo_micro_benchmarks: the per-record path piece by piece: area selection, record fields,
// number texts, one list line through the template, the screen model and the byte stream, the key
// poll, the clocks that could pace drawing, and the directory listing's look-ups.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/directory_listing.h"
#include "dosfs/dos_name.h"
#include "dosfs/drives.h"
#include "terminal/keyboard.h"
#include "os/std_output.h"
#include "screen/console_model.h"
#include "screen/model_console.h"
#include "screen/screen_layout.h"
#include "screen/stream_console.h"
#include "support/field_template.h"
#include "support/number_text.h"
#include "verify/entry_check.h"
#include "board/file_database.h"

namespace {

using vozudo::verify::FileEntry;

// The list line's template as the screen lays it out: path, size, DirID, status.
constexpr std::string_view kListTemplate =
    "\\                                      \\ #######  \\  \\  \\                    \\";
constexpr std::string_view kPath = "C:\\F\\D0042\\F0042017.ZIP";
constexpr std::string_view kCheckMark = "\xFB";

FileEntry Entry(std::string_view path, std::string_view dir_id, int32_t size) {
  FileEntry entry;
  entry.bytes.fill('x');
  std::memcpy(entry.bytes.data() + 45, path.data(), path.size());
  entry.bytes[45 + path.size()] = 0;
  std::memset(entry.bytes.data() + 106, 0, 4);
  std::memcpy(entry.bytes.data() + 106, dir_id.data(), dir_id.size());
  entry = vozudo::verify::WithFileSize(entry, size);
  return entry;
}

// IdLists of growing length; the record's DirID is found at the end or not at all.
constexpr std::array<std::string_view, 3> kIdLists = {"/SEL", "/MISC/DOOR/UPLS/SEL", "/A1/B2/C3/D4/E5/F6/G7/H8/SEL"};

void BM_IsSelected(benchmark::State& state) {
  std::string_view id_list = kIdLists[static_cast<size_t>(state.range(0))];
  FileEntry entry = Entry(kPath, state.range(1) != 0 ? "SEL" : "OT01", 1234);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vozudo::verify::IsSelected(entry, id_list));
  }
  state.SetLabel(std::string(id_list) + (state.range(1) != 0 ? " selected" : " other area"));
}
BENCHMARK(BM_IsSelected)->ArgsProduct({{0, 1, 2}, {0, 1}});

void BM_RecordFields(benchmark::State& state) {
  FileEntry entry = Entry(kPath, "SEL", 1234);
  for (auto _ : state) {
    benchmark::DoNotOptimize(entry);
    benchmark::DoNotOptimize(vozudo::verify::DirIdOf(entry));
    benchmark::DoNotOptimize(vozudo::verify::PathOf(entry));
    benchmark::DoNotOptimize(vozudo::verify::FileSizeOf(entry));
  }
}
BENCHMARK(BM_RecordFields);

void BM_AppendNumberText(benchmark::State& state) {
  std::string out;
  int64_t value = state.range(0);
  for (auto _ : state) {
    out.clear();
    vozudo::support::AppendNumberText(out, value);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AppendNumberText)->Arg(7)->Arg(999999)->Arg(-2147483648LL);

void BM_PrintedNumber(benchmark::State& state) {
  int64_t value = state.range(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vozudo::support::PrintedNumber(value));
  }
}
BENCHMARK(BM_PrintedNumber)->Arg(7)->Arg(999999);

// The progress counter's text, counted up from the last one as the walk asks for it.
void BM_CounterText(benchmark::State& state) {
  vozudo::support::PrintedNumberText counter;
  int64_t n = state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(counter.Of(++n).data());
}
BENCHMARK(BM_CounterText)->Arg(0)->Arg(999999);

std::string ListLine() {
  return vozudo::support::FormatTemplate(kListTemplate, {kPath, int64_t{52888}, std::string_view("SEL"), kCheckMark});
}

void BM_ListLineAppendFormatted(benchmark::State& state) {
  std::string line;
  for (auto _ : state) {
    line.clear();
    vozudo::support::AppendFormatted(line, kListTemplate,
                                     {kPath, int64_t{52888}, std::string_view("SEL"), kCheckMark});
    benchmark::DoNotOptimize(line.data());
  }
}
BENCHMARK(BM_ListLineAppendFormatted);

// The list line through the template read once, as the screen lays it out.
void BM_ListLineFieldTemplate(benchmark::State& state) {
  const vozudo::support::FieldTemplate list(kListTemplate);
  std::string line;
  for (auto _ : state) {
    line.clear();
    list.AppendTo(line, {kPath, int64_t{52888}, std::string_view("SEL"), kCheckMark});
    benchmark::DoNotOptimize(line.data());
  }
}
BENCHMARK(BM_ListLineFieldTemplate);

// A listed path made absolute, as every size probe does first.
void BM_MakeAbsolute(benchmark::State& state) {
  vozudo::platform::DriveTable drives;
  drives.Map('C', "/");
  drives.PlaceWorkingDirectory("/");
  vozudo::platform::DosPath path;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vozudo::platform::MakeAbsolute(kPath, drives, path));
    benchmark::DoNotOptimize(path.text.data());
  }
}
BENCHMARK(BM_MakeAbsolute);

// Names looked up in a read directory of lower-case names, as on a board whose names are all in
// lower case: every look-up goes through the listing. Arguments: the directory's size, then the
// names asked for: the same present name again and again, every name in the directory's order (as
// a board lists them), every name in a shuffled order (no cache helps), or absent names much like them.
enum ListingQueries { kSameName, kInOrder, kShuffled, kAbsent };

void BM_ListingFind(benchmark::State& state) {
  auto size = static_cast<int>(state.range(0));
  auto queries_of = static_cast<ListingQueries>(state.range(1));
  std::vector<vozudo::platform::HostDirEntry> entries;
  std::vector<std::string> queries;
  for (int i = 0; i < size; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%07d.zip", 42000 + i);
    entries.push_back({name, vozudo::platform::HostDirEntry::Kind::Regular});
    std::snprintf(name, sizeof name, "F%07d.ZIP", 42000 + i + (queries_of == kAbsent ? size : 0));
    queries.push_back(queries_of == kSameName ? "F0042017.ZIP" : name);
  }
  if (queries_of == kShuffled) std::shuffle(queries.begin(), queries.end(), std::mt19937(1));
  vozudo::platform::DirectoryListing listing;
  listing.Load(entries);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(listing.Find(queries[next]));
    next = next + 1 == queries.size() ? 0 : next + 1;
  }
  const char* labels[] = {"same name", "in order", "shuffled", "absent"};
  state.SetLabel(labels[queries_of]);
}
BENCHMARK(BM_ListingFind)->ArgsProduct({{1000, 100000}, {kSameName, kInOrder, kShuffled, kAbsent}});

// A directory of lower-case names read into a listing, as at a directory's first miss.
void BM_ListingLoad(benchmark::State& state) {
  auto size = static_cast<int>(state.range(0));
  std::vector<vozudo::platform::HostDirEntry> read;
  for (int i = 0; i < size; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%07d.zip", (i * 7919) % size);  // a host's order, not sorted
    read.push_back({name, vozudo::platform::HostDirEntry::Kind::Regular});
  }
  vozudo::platform::DirectoryListing listing;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<vozudo::platform::HostDirEntry> entries = read;
    state.ResumeTiming();
    listing.Load(entries);
    benchmark::DoNotOptimize(listing.Size());
  }
}
BENCHMARK(BM_ListingLoad)->Arg(1000)->Arg(100000);

// The clocks that could pace the terminal's frames, read once a change: CLOCK_MONOTONIC and the
// coarse one that the kernel moves once a tick, both read through the vDSO.
void BM_ClockRead(benchmark::State& state) {
  clockid_t clock = state.range(0) != 0 ? CLOCK_MONOTONIC_COARSE : CLOCK_MONOTONIC;
  timespec now{};
  for (auto _ : state) {
    clock_gettime(clock, &now);
    benchmark::DoNotOptimize(now);
  }
  state.SetLabel(state.range(0) != 0 ? "CLOCK_MONOTONIC_COARSE" : "CLOCK_MONOTONIC");
}
BENCHMARK(BM_ClockRead)->Arg(0)->Arg(1);

// The walk's look for a key before every record, on a pipe that stays quiet: a poll() system call,
// or the keyboard's poll, which asks the system only after an arrival signal.
void BM_KeyPoll(benchmark::State& state) {
  int fds[2];
  if (pipe(fds) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  bool system_call = state.range(0) == 0;
  {
    vozudo::platform::Keyboard keyboard(fds[0], false);
    vozudo::platform::KeyPress key;
    pollfd input{fds[0], POLLIN, 0};
    for (auto _ : state) {
      if (system_call) {
        benchmark::DoNotOptimize(poll(&input, 1, 0));
      } else {
        benchmark::DoNotOptimize(keyboard.Poll(key));
      }
    }
  }
  close(fds[0]);
  close(fds[1]);
  state.SetLabel(system_call ? "poll() system call" : "Keyboard::Poll, armed");
}
BENCHMARK(BM_KeyPoll)->Arg(0)->Arg(1);

// A formatted line as the console's WriteFormatted puts it: characters, then a line end that
// scrolls the band once it is full.
void BM_ListLineModelPutChars(benchmark::State& state) {
  vozudo::screen::ConsoleModel model;
  model.SetScrollBand(9, 22);
  std::string line = ListLine();
  for (auto _ : state) {
    model.MoveCursor(std::nullopt, 1);
    model.PutChars(line);
    model.EndLine();
  }
  benchmark::DoNotOptimize(model.Version());
}
BENCHMARK(BM_ListLineModelPutChars);

void BM_ListLineModelWriteText(benchmark::State& state) {
  vozudo::screen::ConsoleModel model;
  model.SetScrollBand(9, 22);
  std::string line = ListLine();
  for (auto _ : state) {
    model.MoveCursor(std::nullopt, 1);
    model.WriteText(line, true);
  }
  benchmark::DoNotOptimize(model.Version());
}
BENCHMARK(BM_ListLineModelWriteText);

// The screen's two per-record moments on the model: the progress counter for every record and
// a list line for every selected one.
void BM_LayoutRecordReachedModel(benchmark::State& state) {
  vozudo::screen::ModelConsole console;
  vozudo::screen::ScreenLayout layout(console);
  layout.RunStartFrame();
  layout.TotalKnown(1000000);
  int64_t n = 0;
  for (auto _ : state) layout.RecordReached(++n);
  benchmark::DoNotOptimize(console.Model().Version());
}
BENCHMARK(BM_LayoutRecordReachedModel);

void BM_LayoutEntryListedModel(benchmark::State& state) {
  vozudo::screen::ModelConsole console;
  vozudo::screen::ScreenLayout layout(console);
  layout.RunStartFrame();
  layout.TotalKnown(1000000);
  for (auto _ : state) layout.EntryListed(kPath, 52888, "SEL", kCheckMark);
  benchmark::DoNotOptimize(console.Model().Version());
}
BENCHMARK(BM_LayoutEntryListedModel);

// The same moments as a byte stream written to /dev/null, which costs a write per 64 KiB.
void BM_LayoutStream(benchmark::State& state) {
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  {
    vozudo::platform::StdOutput out(fd);
    vozudo::screen::StreamConsole console(out);
    vozudo::screen::ScreenLayout layout(console);
    layout.RunStartFrame();
    layout.TotalKnown(1000000);
    int64_t n = 0;
    bool listed = state.range(0) != 0;
    for (auto _ : state) {
      layout.RecordReached(++n);
      if (listed) layout.EntryListed(kPath, 52888, "SEL", kCheckMark);
    }
  }
  close(fd);
  state.SetLabel(state.range(0) != 0 ? "counter and list line" : "counter only");
}
BENCHMARK(BM_LayoutStream)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
