// Thread priorities: a thread that gives way runs at the lowest priority, and the others keep theirs.
#include "os/thread_priority.h"

#include <thread>

#include <gtest/gtest.h>

namespace vozudo::platform {
namespace {

TEST(ThreadPriority, AThreadThatGivesWayAloneRunsAtTheLowest) {
  const int before = ThreadNiceValue();
  int inside = before;
  int after_in_thread = before;
  std::thread thread([&] {
    inside = ThreadNiceValue();
    GiveWayToOtherThreads();
    after_in_thread = ThreadNiceValue();
  });
  thread.join();
  EXPECT_EQ(inside, before);  // a new thread starts at its starter's
  EXPECT_EQ(after_in_thread, 19);
  EXPECT_EQ(ThreadNiceValue(), before);
  std::thread later([&] { inside = ThreadNiceValue(); });
  later.join();
  EXPECT_EQ(inside, before);
}

}  // namespace
}  // namespace vozudo::platform
