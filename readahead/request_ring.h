// A bounded ring that one thread adds to and any thread claims from, without a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vozudo::verify {

// The reader's requests on their way to the lookers: a ring of cells, each with the position at
// which the adding thread may write it again once the one there is claimed. One thread adds (the
// reader) and publishes what it added with one store; any thread claims, with one compare-and-swap
// and no lock. (With a deque under a mutex, 16 lookers took turns at it: on bench/cold's upper-case
// board in random order, cold, every CPU, 265,000-272,000 futex calls a run, three quarters of
// them the queue's lock; with this ring, the shared table's shared lock and the lookers woken as the
// reader's hand-overs say, 8,000-8,800 in the same wall time.)
template <typename Item>
class RequestRing {
 public:
  explicit RequestRing(size_t capacity) : mask_(capacity - 1), cells_(new Cell[capacity]) {
    for (size_t i = 0; i < capacity; ++i) cells_[i].free_at.store(i, std::memory_order_relaxed);
  }

  // For the adding thread alone: adds the first of `items` that there is room for; how many.
  size_t Add(const Item* items, size_t count) {
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    size_t added = 0;
    for (; added < count; ++added) {
      Cell& cell = cells_[(tail + added) & mask_];
      if (cell.free_at.load(std::memory_order_acquire) != tail + added) break;
      cell.item = items[added];
    }
    if (added > 0) tail_.store(tail + added, std::memory_order_release);
    return added;
  }
  bool Add(const Item& item) { return Add(&item, 1) == 1; }
  // Claims the oldest item when `wanted` says so of it (the adding thread alone may be choosy: the
  // item it looks at is one it wrote); false when the ring is empty or the item is not wanted.
  template <typename Wanted>
  bool Claim(Item& out, Wanted wanted) {
    uint64_t head = head_.load(std::memory_order_relaxed);
    do {
      if (head >= tail_.load(std::memory_order_acquire)) return false;
      if (!wanted(cells_[head & mask_].item)) return false;
    } while (!head_.compare_exchange_weak(head, head + 1, std::memory_order_relaxed));
    // Claimed: the cell is this caller's until it says where the adding thread may write it.
    Cell& cell = cells_[head & mask_];
    out = cell.item;
    cell.free_at.store(head + mask_ + 1, std::memory_order_release);
    return true;
  }
  bool Claim(Item& out) {
    return Claim(out, [](const Item&) { return true; });
  }
  // Items added and not yet claimed.
  size_t Size() const {
    uint64_t head = head_.load(std::memory_order_seq_cst);
    uint64_t tail = tail_.load(std::memory_order_seq_cst);
    return tail > head ? static_cast<size_t>(tail - head) : 0;
  }

 private:
  struct Cell {
    std::atomic<uint64_t> free_at{0};
    Item item;
  };
  const uint64_t mask_;
  std::unique_ptr<Cell[]> cells_;
  std::atomic<uint64_t> head_{0};
  std::atomic<uint64_t> tail_{0};
};

}  // namespace vozudo::verify
