// Checks that the per-record screen paths, counter and list line, allocate nothing once warm.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "screen/model_console.h"
#include "screen/screen_layout.h"

namespace {

// Counts the allocations made while `counting` is set; the rest of the test binary is unaffected.
bool counting = false;
size_t allocations = 0;

}  // namespace

void* operator new(size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace vozudo::screen {
namespace {

TEST(ScreenLayoutAllocation, RecordPathsAllocateNothingPerCall) {
  ModelConsole console;
  ScreenLayout layout(console);
  layout.RunStartFrame();
  layout.RunStartHeader("/MISC/DOOR");
  layout.TotalKnown(100000);
  layout.RecordReached(1);  // warms the reused buffers
  layout.EntryListed("C:\\FILES\\MISC\\SOME-LONG-NAME-OF-A-FILE.ZIP", 123456, "MISC", "File Size= 123999");

  allocations = 0;
  counting = true;
  for (int64_t n = 2; n < 2000; ++n) {
    layout.RecordReached(n);
    if (n % 3 == 0) {
      layout.EntryListed("C:\\FILES\\MISC\\SOME-LONG-NAME-OF-A-FILE.ZIP", static_cast<int32_t>(n), "MISC",
                         "Variable File Size");
    }
  }
  counting = false;
  EXPECT_EQ(allocations, 0u);
}

// A size wider than its field is laid out by the template read at run time, which is read once
// the total is known, before the walk: no list line allocates, the first wide one included.
TEST(ScreenLayoutAllocation, WideSizesAllocateNothingOnceTheTotalIsKnown) {
  ModelConsole console;
  ScreenLayout layout(console);
  layout.RunStartFrame();
  layout.RunStartHeader("/MISC");
  layout.TotalKnown(3);

  allocations = 0;
  counting = true;
  layout.RecordReached(1);
  layout.EntryListed("C:\\FILES\\MISC\\HUGE.ZIP", 2147483647, "MISC", support::EntryStatus{});
  layout.RecordReached(2);
  layout.EntryListed("C:\\FILES\\MISC\\NEGATIVE.ZIP", -2147483647 - 1, "MISC", "Variable File Size");
  counting = false;
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace vozudo::screen
