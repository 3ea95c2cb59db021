// The ring between the read-ahead's reader and its lookers.
#include "readahead/request_ring.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vozudo::verify {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(30);  // a safety net, never a measure

// The reader's ring between one adding thread and several claiming ones: every item is claimed
// once, in the order added as each claimer sees it, and the adder finds the ring full, never
// overwrites an item not yet claimed; the adder alone may pass over the oldest items it wants.
TEST(RequestRing, EachItemIsClaimedOnceByOneOfManyThreads) {
  constexpr uint64_t kItems = 200'000;
  RequestRing<uint64_t> ring(64);
  std::atomic<bool> added_all{false};
  std::vector<std::vector<uint64_t>> claimed(4);
  std::vector<std::thread> claimers;
  const auto deadline = Clock::now() + kBound;
  for (auto& mine : claimed) {
    claimers.emplace_back([&ring, &added_all, &mine, deadline] {
      uint64_t item = 0;
      while (Clock::now() < deadline) {
        if (ring.Claim(item)) {
          mine.push_back(item);
        } else if (added_all.load()) {
          if (!ring.Claim(item)) return;
          mine.push_back(item);
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (uint64_t next = 1; next <= kItems && Clock::now() < deadline;) {
    if (ring.Add(next)) {
      ++next;
    } else {
      std::this_thread::yield();
    }
    EXPECT_LE(ring.Size(), 64u);
  }
  added_all.store(true);
  for (std::thread& claimer : claimers) claimer.join();
  std::vector<uint64_t> all;
  for (const auto& mine : claimed) {
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), kItems);
  for (uint64_t i = 0; i < kItems; ++i) ASSERT_EQ(all[i], i + 1);
  EXPECT_EQ(ring.Size(), 0u);

  for (uint64_t item : {5u, 6u, 9u}) ASSERT_TRUE(ring.Add(item));
  uint64_t out = 0;
  auto below_eight = [](uint64_t item) { return item < 8; };
  EXPECT_TRUE(ring.Claim(out, below_eight));
  EXPECT_EQ(out, 5u);
  EXPECT_TRUE(ring.Claim(out, below_eight));
  EXPECT_FALSE(ring.Claim(out, below_eight));
  EXPECT_EQ(ring.Size(), 1u);
  EXPECT_TRUE(ring.Claim(out));
  EXPECT_EQ(out, 9u);
  EXPECT_FALSE(ring.Claim(out));
  std::vector<uint64_t> many(70);
  for (uint64_t i = 0; i < many.size(); ++i) many[i] = i + 1;
  EXPECT_EQ(ring.Add(many.data(), many.size()), 64u);  // as many as there is room for
  EXPECT_FALSE(ring.Add(65));
  EXPECT_TRUE(ring.Claim(out));
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(ring.Add(many.data() + 64, 6), 1u);
  EXPECT_EQ(ring.Size(), 64u);
}

}  // namespace
}  // namespace vozudo::verify
