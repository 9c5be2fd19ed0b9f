/*
 * Checks a priority queue of path requests, each an id with an unsigned 32-bit priority, whose
 * storage seen through At(i) must stay a binary max-heap, with every entry no larger than its
 * parent at (i - 1) / 2. Pop hands out the largest priority first and equal priorities in the
 * order they were pushed, and Remove takes out every entry of one id and returns how many it took.
 * Storage grows to twice the need plus eight; Clear keeps it and FreeStorage releases it. Two
 * seeded random runs compare the queue against a plain vector after every step.
 */
#include "pathfinding/simulation/path_request_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/random.h"

namespace {

// Drains the queue and returns the priorities in the order Pop gave them, so the queue is empty
// afterwards.
std::vector<uint32_t> PopAllPriorities(PathRequestQueue& queue) {
  std::vector<uint32_t> out;
  uint32_t id = 0, priority = 0;
  while (queue.Pop(id, priority)) out.push_back(priority);
  return out;
}

TEST(PathRequestQueue, PopsLargestPriorityFirstWithEqualPrioritiesBothServed) {
  PathRequestQueue queue;
  queue.Push(1, 5);
  queue.Push(2, 9);
  queue.Push(3, 9);
  queue.Push(4, 1);
  std::vector<uint32_t> ids;
  std::vector<uint32_t> priorities;
  uint32_t id = 0, priority = 0;
  while (queue.Pop(id, priority)) {
    ids.push_back(id);
    priorities.push_back(priority);
  }
  EXPECT_EQ(priorities, (std::vector<uint32_t>{9, 9, 5, 1}));
  // Only the first two are sorted: ids 2 and 3 share priority 9, so this check does not depend on
  // which of them came out first.
  std::sort(ids.begin(), ids.begin() + 2);
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 1, 4}));
}

// Requests of equal priority come out in the order they went in, also when others are pushed
// and popped between them and when some are taken out: none is overtaken for good.
TEST(PathRequestQueue, EqualPrioritiesAreServedInTheOrderTheyCame) {
  PathRequestQueue queue;
  std::vector<uint32_t> ids;
  uint32_t id = 0, priority = 0;
  // Every fifth step adds a priority-9 request and every third step pops one; a waiting 9 is
  // always popped before any 7, and only popped 7s are recorded, so ids holds the 7s in pop order.
  for (uint32_t i = 1; i <= 40; ++i) {
    queue.Push(i, 7);
    if (i % 5 == 0) queue.Push(1000 + i, 9);  // served before them
    if (i % 3 == 0) {
      ASSERT_TRUE(queue.Pop(id, priority));
      if (priority == 7) ids.push_back(id);
    }
  }
  // Id 20 is still queued here, so taking it out shows that Remove leaves the remaining 7s in
  // arrival order.
  queue.Remove(20);
  while (queue.Pop(id, priority)) {
    if (priority == 7) ids.push_back(id);
  }
  std::vector<uint32_t> expected;
  for (uint32_t i = 1; i <= 40; ++i) {
    if (i != 20) expected.push_back(i);
  }
  EXPECT_EQ(ids, expected);
}

TEST(PathRequestQueue, PrioritiesCompareUnsigned) {
  PathRequestQueue queue;
  queue.Push(1, 0x7fffffffu);
  queue.Push(2, 0xffffffffu);  // the first command's priorities start here
  queue.Push(3, 0x80000000u);
  // Priorities from 0x80000000 up come out before 0x7fffffff, so the top bit is not read as a
  // sign.
  EXPECT_EQ(PopAllPriorities(queue), (std::vector<uint32_t>{0xffffffffu, 0x80000000u, 0x7fffffffu}));
}

TEST(PathRequestQueue, PopOnEmptyQueueLeavesOutputsAlone) {
  PathRequestQueue queue;
  uint32_t id = 77, priority = 88;
  // A Pop on an empty queue returns false without writing either output.
  EXPECT_FALSE(queue.Pop(id, priority));
  EXPECT_EQ(id, 77u);
  EXPECT_EQ(priority, 88u);
  queue.Push(5, 6);
  EXPECT_TRUE(queue.Pop(id, priority));
  // A failed Pop after a successful one still leaves the popped values in place.
  EXPECT_FALSE(queue.Pop(id, priority));
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(priority, 6u);
}

TEST(PathRequestQueue, GrowsToTwiceTheNeedPlusEight) {
  PathRequestQueue queue;
  queue.Reserve(1);
  // The first growth, for a need of 1, gives 2 x (1 + 4) = 10 slots.
  EXPECT_EQ(queue.Capacity(), 10);
  queue.Reserve(10);  // fits: nothing changes
  EXPECT_EQ(queue.Capacity(), 10);
  queue.Reserve(0);
  // Zero and negative requests change nothing.
  queue.Reserve(-3);
  EXPECT_EQ(queue.Capacity(), 10);
  for (uint32_t i = 0; i < 11; ++i) queue.Push(i, i);
  EXPECT_EQ(queue.Capacity(), 30);  // the 11th push needs 11: 2 x (11 + 4)
  EXPECT_EQ(queue.Count(), 11);
  EXPECT_EQ(PopAllPriorities(queue), (std::vector<uint32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(PathRequestQueue, ClearKeepsStorageAndFreeStorageDropsIt) {
  PathRequestQueue queue;
  for (uint32_t i = 0; i < 5; ++i) queue.Push(i, i);
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0);
  // The five pushes needed only the 10 slots the first push made, and Clear keeps them.
  EXPECT_EQ(queue.Capacity(), 10);
  queue.Push(1, 1);
  queue.FreeStorage();
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.Capacity(), 0);
  queue.Push(2, 3);  // usable again
  uint32_t id = 0, priority = 0;
  EXPECT_TRUE(queue.Pop(id, priority));
  EXPECT_EQ(id, 2u);
}

TEST(PathRequestQueue, SizeBeyondCountingEmptiesTheQueueLikeAFailedAllocation) {
  PathRequestQueue queue;
  queue.Push(1, 1);
  queue.Reserve(INT_MAX);
  // 2 x (INT_MAX + 4) cannot be held in an int32, so the queue drops to nothing, contents
  // included, and the next Push grows it again.
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.Capacity(), 0);
  queue.Push(2, 2);
  EXPECT_EQ(queue.Count(), 1);
}

// Interleaved pushes and pops against a sorted reference, with many equal priorities.
TEST(PathRequestQueue, MatchesReferenceOrderUnderInterleavedUse) {
  qv::SeedRand15(1234);
  PathRequestQueue queue;
  std::vector<uint32_t> reference;
  for (int step = 0; step < 5000; ++step) {
    // About two pushes to one pop; an empty reference forces a push, so Pop never runs dry.
    if (qv::Rand15() % 3 != 0 || reference.empty()) {
      // Forty values scaled by 2^27 give many repeats, and the products from 16 up set the top
      // bit; in uint32 the ones from 32 up wrap back to small multiples.
      const uint32_t priority = static_cast<uint32_t>(qv::Rand15() % 40) * 0x08000000u;
      queue.Push(static_cast<uint32_t>(step), priority);
      reference.push_back(priority);
    } else {
      uint32_t id = 0, priority = 0;
      ASSERT_TRUE(queue.Pop(id, priority));
      auto largest = std::max_element(reference.begin(), reference.end());
      ASSERT_EQ(priority, *largest) << "step " << step;
      reference.erase(largest);
    }
    ASSERT_EQ(queue.Count(), static_cast<int32_t>(reference.size()));
    // The heap rule is checked over the whole array after every step.
    for (int32_t i = 1; i < queue.Count(); ++i) ASSERT_LE(queue.At(i).priority, queue.At((i - 1) / 2).priority);
  }
  std::sort(reference.begin(), reference.end(), std::greater<>());
  EXPECT_EQ(PopAllPriorities(queue), reference);
}

// Removing an object's requests, mixed with pushes and pops: the others come out in
// priority order, none of the removed object's.
TEST(PathRequestQueue, RemoveTakesOutOneObjectsRequestsAndKeepsTheOrder) {
  qv::SeedRand15(77);
  PathRequestQueue queue;
  std::vector<std::pair<uint32_t, uint32_t>> reference;  // (priority, id)
  for (int step = 0; step < 3000; ++step) {
    const int action = qv::Rand15() % 5;
    if (action < 3 || reference.empty()) {
      const uint32_t id = static_cast<uint32_t>(qv::Rand15() % 12);
      const uint32_t priority = static_cast<uint32_t>(qv::Rand15() % 30) * 0x08000000u;
      queue.Push(id, priority);
      reference.emplace_back(priority, id);
    } else if (action == 3) {
      const uint32_t id = static_cast<uint32_t>(qv::Rand15() % 12);
      const auto before = reference.size();
      reference.erase(std::remove_if(reference.begin(), reference.end(), [id](const auto& e) { return e.second == id; }),
                      reference.end());
      // Remove must report exactly how many entries the reference lost for that id, zero included.
      ASSERT_EQ(queue.Remove(id), static_cast<int32_t>(before - reference.size())) << "step " << step;
    } else {
      uint32_t id = 0, priority = 0;
      ASSERT_TRUE(queue.Pop(id, priority));
      auto largest = std::max_element(reference.begin(), reference.end(),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
      ASSERT_EQ(priority, largest->first) << "step " << step;
      // Among equal priorities any may come first: take out the popped one.
      const auto popped = std::find(reference.begin(), reference.end(), std::make_pair(priority, id));
      ASSERT_NE(popped, reference.end()) << "step " << step;
      reference.erase(popped);
    }
    ASSERT_EQ(queue.Count(), static_cast<int32_t>(reference.size()));
    for (int32_t i = 1; i < queue.Count(); ++i) ASSERT_LE(queue.At(i).priority, queue.At((i - 1) / 2).priority);
  }
  // An id that was never pushed removes nothing.
  EXPECT_EQ(queue.Remove(99), 0);
  queue.FreeStorage();
  EXPECT_EQ(queue.Remove(1), 0);  // no storage
}

}  // namespace
