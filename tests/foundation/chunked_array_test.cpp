/*
 * Tests two containers: ChunkedArray, which keeps elements in fixed power-of-two pages listed in a
 * table, and DynArray, one contiguous buffer that reallocates as it grows. SharedString and
 * shared_ptr elements let the tests see when storage is shared or still holds references. An
 * allocation gate installed through SetContainerAllocationGateForTesting makes later allocations
 * fail. That is how the tests check what each container keeps and flags after a failed allocation
 * or a size that cannot be counted.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "foundation/chunked_array.h"
#include "foundation/dyn_array.h"
#include "foundation/shared_string.h"

namespace {

// shared_ptr stands in for a counted handle: use_count shows the references.
using Handle = std::shared_ptr<int>;

// Fails every allocation from the n-th one on (1-based) while installed.
int g_allocationsLeft = 0;
// Post-decrement: with 2 allowed, the first two calls see 2 and 1 and pass, the third sees 0 and
// fails, and every later call fails as the counter keeps falling.
bool CountdownGate() { return g_allocationsLeft-- > 0; }

struct GateGuard {
  explicit GateGuard(int allowed) {
    g_allocationsLeft = allowed;
    qv::SetContainerAllocationGateForTesting(CountdownGate);
  }
  // Removing the gate here means later tests allocate normally, even when an assertion leaves the
  // test early.
  ~GateGuard() { qv::SetContainerAllocationGateForTesting(nullptr); }
};

TEST(ChunkedArray, PageSizeIsThePowerOfTwoNotBelowTheRequest) {
  struct Case {
    int request, pageSize;
  } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {5, 8}, {32, 32}, {33, 64}};
  for (const Case& c : cases) {
    ChunkedArray<int> a;
    a.Init(c.request);
    EXPECT_EQ(a.PageSize(), c.pageSize) << c.request;
  }
  ChunkedArray<int> a;
  EXPECT_EQ(a.PageSize(), 32);
  // With the default 32-element pages, room for 33 takes two pages.
  a.Grow(33);
  EXPECT_EQ(a.PageCount(), 2);
  EXPECT_EQ(a.Count(), 0);  // growing leaves the count to the caller
}

TEST(ChunkedArray, SetAtGrowsWithDefaultSlotsAndIgnoresNegativeIndex) {
  ChunkedArray<SharedString> a;
  a.SetAt(-1, SharedString("x"));
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.PageCount(), 0);

  a.SetAt(40, SharedString("forty"));
  ASSERT_EQ(a.Count(), 41);
  // The 40 skipped slots are default-constructed: a SharedString with no buffer here, and 0 for
  // the int array below.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(a.At(i).Buffer(), nullptr) << i;
  EXPECT_STREQ(a.At(40).CStr(), "forty");

  ChunkedArray<int> plain;
  plain.SetAt(3, 7);
  EXPECT_EQ(plain.At(0), 0);
  EXPECT_EQ(plain.At(3), 7);
}

TEST(ChunkedArray, ElementsNeverMoveWhileGrowing) {
  ChunkedArray<int> a;
  a.Append(1);
  const int* first = &a.At(0);
  for (int i = 1; i < 5000; ++i) a.Append(i + 1);
  EXPECT_EQ(&a.At(0), first);
  EXPECT_EQ(a.At(4999), 5000);
  // Growth adds pages instead of moving old ones, so 5000 elements at 32 per page take (5000 + 31)
  // / 32 = 157 pages.
  EXPECT_EQ(a.PageCount(), (5000 + 31) / 32);
}

TEST(ChunkedArray, RemoveAtLeavesTheVacatedSlotHoldingItsReference) {
  Handle a = std::make_shared<int>(1);
  Handle b = std::make_shared<int>(2);
  ChunkedArray<Handle> list;
  list.Append(a);
  list.Append(b);
  list.RemoveAt(0);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.At(0), b);
  EXPECT_EQ(b.use_count(), 3);  // local, slot 0 and the vacated slot 1
  EXPECT_EQ(a.use_count(), 1);

  // Indexes past the count or below zero are ignored.
  list.RemoveAt(5);
  list.RemoveAt(-1);
  EXPECT_EQ(list.Count(), 1);
}

TEST(ChunkedArray, PopBackAndGetCounted) {
  ChunkedArray<Handle> list;
  Handle out = std::make_shared<int>(9);
  Handle before = out;
  EXPECT_FALSE(list.PopBack(out));
  // An empty PopBack reports false and leaves the output handle as it was.
  EXPECT_EQ(out, before);

  list.GetCounted(0, out);
  EXPECT_EQ(out, nullptr);  // no pages

  Handle a = std::make_shared<int>(1);
  list.Append(a);
  list.GetCounted(0, out);
  EXPECT_EQ(out, a);
  list.GetCounted(1, out);
  EXPECT_EQ(out, nullptr);

  EXPECT_TRUE(list.PopBack(out));
  EXPECT_EQ(out, a);
  EXPECT_EQ(list.Count(), 0);
}

TEST(ChunkedArray, AssignmentCopiesElementsAndCount) {
  ChunkedArray<SharedString> source;
  for (int i = 0; i < 70; ++i) source.Append(SharedString(i, 0, ' '));
  ChunkedArray<SharedString> target(8);
  target.Append(SharedString("old"));
  target = source;
  ASSERT_EQ(target.Count(), 70);
  // Assignment copies elements and count but keeps the target's own page size.
  EXPECT_EQ(target.PageSize(), 8);
  EXPECT_STREQ(target.At(69).CStr(), "69");
  EXPECT_EQ(target.At(5).Buffer(), source.At(5).Buffer());  // strings share

  ChunkedArray<SharedString>& self = target;
  target = self;
  EXPECT_EQ(target.Count(), 70);

  target = ChunkedArray<SharedString>();
  EXPECT_EQ(target.Count(), 0);

  ChunkedArray<SharedString> copy(source);
  EXPECT_EQ(copy.Count(), 70);
  EXPECT_STREQ(copy.At(31).CStr(), "31");
}

TEST(ChunkedArray, FailedPageAllocationEmptiesTheArrayForGood) {
  ChunkedArray<SharedString> a;
  a.Append(SharedString("kept until the failure"));
  {
    GateGuard gate(2);  // new table and one page, then the next page fails
    a.Grow(200);
  }
  EXPECT_FALSE(a.IsOk());
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.PageCount(), 0);
  a.SetAt(0, SharedString("ignored"));
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.PageCount(), 0);
}

TEST(ChunkedArray, UncountableIndexFailsInsteadOfWrapping) {
  ChunkedArray<int> a;
  a.Append(5);
  // Count would have to reach INT_MAX + 1, which an int cannot hold, so the array is flagged but
  // keeps its elements, unlike the page failure above.
  a.SetAt(INT_MAX, 1);
  EXPECT_FALSE(a.IsOk());
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(a.At(0), 5);
}

TEST(DynArray, GrowDoublesAndReserveIsExact) {
  DynArray<int> a;
  a.Grow(0);
  EXPECT_EQ(a.Data(), nullptr);
  a.Grow(10);
  // Growth to 10 from empty gives 2 * 10 + 8 = 28, and asking for 28 again changes nothing.
  EXPECT_EQ(a.Capacity(), 28);
  a.Grow(28);
  EXPECT_EQ(a.Capacity(), 28);
  for (int i = 0; i < 3; ++i) a.Append(i + 1);
  a.Reserve(2);  // below the count: nothing
  EXPECT_EQ(a.Capacity(), 28);
  // Reserve sets the exact capacity, shrinking it too, but only when that stays at or above the
  // count.
  a.Reserve(5);
  EXPECT_EQ(a.Capacity(), 5);
  ASSERT_EQ(a.Count(), 3);
  EXPECT_EQ(a[2], 3);
  for (int i = 3; i < 100; ++i) EXPECT_TRUE(a.Append(i + 1));
  EXPECT_EQ(a.Count(), 100);
  EXPECT_EQ(a[99], 100);
}

TEST(DynArray, AppendingItsOwnElementSurvivesReallocation) {
  DynArray<SharedString> a;
  a.Append(SharedString("first"));
  while (a.Count() < a.Capacity()) a.Append(SharedString("filler"));
  // a[0] lives in the buffer this append replaces; the test checks the new last element still
  // reads "first".
  ASSERT_TRUE(a.Append(a[0]));  // the next append reallocates
  EXPECT_STREQ(a[a.Count() - 1].CStr(), "first");
}

TEST(DynArray, AssignmentAndFree) {
  DynArray<SharedString> a;
  a.Append(SharedString("x"));
  a.Append(SharedString("y"));
  DynArray<SharedString> b;
  b = a;
  EXPECT_EQ(b.Count(), 2);
  // The copy's capacity matches the source's count, not its capacity.
  EXPECT_EQ(b.Capacity(), 2);
  EXPECT_EQ(b[1].Buffer(), a[1].Buffer());
  DynArray<SharedString>& self = b;
  b = self;
  EXPECT_EQ(b.Count(), 2);
  b.Free();
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(b.Capacity(), 0);
}

TEST(DynArray, FailedReallocationDropsStorageAndKeepsCount) {
  DynArray<int> a;
  a.Append(1);
  a.Append(2);
  {
    // With 0 allowed the first allocation fails, so the buffer is gone while the count still says
    // 2.
    GateGuard gate(0);
    a.Grow(1000);
  }
  EXPECT_FALSE(a.IsOk());
  EXPECT_EQ(a.Data(), nullptr);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.Count(), 2);

  DynArray<int> big;
  big.Append(1);
  big.Grow(INT_MAX);  // 2n + 8 does not fit: flagged, storage kept
  EXPECT_FALSE(big.IsOk());
  EXPECT_EQ(big.Count(), 1);
  EXPECT_EQ(big[0], 1);
}

}  // namespace
