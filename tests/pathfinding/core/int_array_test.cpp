/*
 * Tests the growable int array (its growth rule, push, create/init/reserve and allocation
 * failure), grid creation and binding a map to the pathfinding core. Each test runs in CoreTest,
 * so it starts and ends with failure injection off and the core reset.
 * core::SetAllocationFailureAfter(n) lets n more allocations succeed and fails the rest, and -1
 * turns it off. Arrays built on the stack with InitIntArray own only their storage, which the
 * tests release with core::Free.
 */
#include <limits>

#include "tests/pathfinding/core/core_fixture.h"

namespace qv::testing {
namespace {

using ArrayTest = CoreTest;

// One row of the growth table: the capacity before the call, the count asked for and the capacity
// expected after it.
struct GrowCase {
  int32_t capacity;  // capacity before the call (0: empty array)
  int32_t want;
  int32_t expected;
};

TEST_F(ArrayTest, GrowFollowsTheHeadroomRule) {
  const GrowCase cases[] = {
      {0, 1, 64},     // the minimum
      {0, 100, 216},  // 64, 96 and 144 fail the one-third test
      {64, 65, 96},   // 96 / 3 = 32 >= 32 and 96 - 65 >= 4
      {10, 62, 96},   // below the minimum starts at 64; 64 - 62 < 4 -> 96
      {96, 97, 144},
      {1000, 10, 1500},  // always grows, even when n already fits
  };
  for (const GrowCase& c : cases) {
    IntArray array;
    ASSERT_EQ(InitIntArray(&array, c.capacity), 1);
    // At most five values (0, 7, 14, …) are pushed, which is enough to check that elements survive
    // the move. With capacity 0 nothing is pushed.
    for (int32_t i = 0; i < c.capacity && i < 5; ++i) IntArrayPush(&array, i * 7);
    const int32_t keptCount = array.count;
    EXPECT_EQ(GrowIntArray(&array, c.want), 1);
    EXPECT_EQ(array.capacity, c.expected) << c.capacity << " for " << c.want;
    ASSERT_EQ(array.count, keptCount);
    for (int32_t i = 0; i < keptCount; ++i) EXPECT_EQ(array.data[i], i * 7);
    core::Free(array.data);
  }
}

TEST_F(ArrayTest, PushOnAFullArrayGrowsBeforeStoring) {
  IntArray* array = CreateIntArray(64);
  ASSERT_NE(array, nullptr);
  for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(IntArrayPush(array, i), 1);
  EXPECT_EQ(array->capacity, 64);
  // The 65th push on a full 64-slot array grows it to 96, the same step as the {64, 65, 96} case
  // above.
  EXPECT_EQ(IntArrayPush(array, 64), 1);
  EXPECT_EQ(array->capacity, 96);
  EXPECT_EQ(array->count, 65);
  for (int32_t i = 0; i < 65; ++i) EXPECT_EQ(array->data[i], i);
  DestroyIntArray(array);
}

TEST_F(ArrayTest, CreateInitAndReserve) {
  IntArray* empty = CreateIntArray(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  EXPECT_EQ(empty->capacity, 0);
  EXPECT_EQ(empty->data, nullptr);
  DestroyIntArray(empty);
  // Destroying null still reports success.
  EXPECT_EQ(DestroyIntArray(nullptr), 1);

  IntArray array;
  // A negative capacity is taken as zero, leaving no storage.
  ASSERT_EQ(InitIntArray(&array, -3), 1);
  EXPECT_EQ(array.capacity, 0);
  EXPECT_EQ(array.data, nullptr);
  ASSERT_EQ(InitIntArray(&array, 8), 1);
  EXPECT_EQ(array.capacity, 8);
  IntArrayPush(&array, 11);
  IntArrayPush(&array, 12);
  // The storage pointer is kept so the next checks can show that no reallocation happened.
  int32_t* storage = array.data;
  // Not above the capacity: storage and count unchanged.
  EXPECT_EQ(ReserveIntArray(&array, 8), 1);
  EXPECT_EQ(ReserveIntArray(&array, 0), 1);
  EXPECT_EQ(array.data, storage);
  EXPECT_EQ(array.count, 2);
  // Above: exactly n, elements kept.
  EXPECT_EQ(ReserveIntArray(&array, 9), 1);
  EXPECT_EQ(array.capacity, 9);
  EXPECT_EQ(Cells(&array), (std::vector<int32_t>{11, 12}));
  core::Free(array.data);
}

TEST_F(ArrayTest, FailedReallocationEmptiesTheArray) {
  IntArray* array = MakeArray({1, 2, 3});
  // With 0, the very next allocation fails. The failed reserve drops the elements too, and later
  // pushes fail because they need storage.
  core::SetAllocationFailureAfter(0);
  EXPECT_EQ(ReserveIntArray(array, 1000), 0);
  EXPECT_EQ(array->count, 0);
  EXPECT_EQ(array->capacity, 0);
  EXPECT_EQ(array->data, nullptr);
  EXPECT_EQ(IntArrayPush(array, 4), 0);
  EXPECT_EQ(array->count, 0);
  EXPECT_EQ(CreateIntArray(4), nullptr);
  IntArray fresh;
  EXPECT_EQ(InitIntArray(&fresh, 4), 0);
  EXPECT_EQ(fresh.capacity, 0);
  EXPECT_EQ(fresh.data, nullptr);
  core::SetAllocationFailureAfter(1);  // the record, not its storage
  EXPECT_EQ(CreateIntArray(4), nullptr);
  core::SetAllocationFailureAfter(-1);
  // A request that cannot be represented fails instead of wrapping.
  EXPECT_EQ(GrowIntArray(array, std::numeric_limits<int32_t>::max()), 0);
  EXPECT_EQ(array->capacity, 0);
}

TEST_F(ArrayTest, GridCreationRefusesBadShapes) {
  EXPECT_EQ(CreateGrid2D(0, 10), nullptr);
  EXPECT_EQ(CreateGrid2D(10, 0), nullptr);
  EXPECT_EQ(CreateGrid2D(-1, 10), nullptr);
  // 65536 × 65536 is 2^32 cells, past any int32 index.
  EXPECT_EQ(CreateGrid2D(65536, 65536), nullptr);  // more cells than an i32 index reaches
  Grid2D* map = CreateGrid2D(3, 4);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->rows, 3);
  EXPECT_EQ(map->columns, 4);
  EXPECT_EQ(DestroyGrid2D(map), 1);
  EXPECT_EQ(DestroyGrid2D(nullptr), 1);
}

TEST_F(ArrayTest, SetMapBindsAndRefusesNullOrMalformedMaps) {
  Grid2D* map = MakeMap(10, 10);
  EXPECT_EQ(SetMap(nullptr), 0);
  EXPECT_EQ(IsFootprintFree(0, 1, 0), 0);  // still unbound
  ASSERT_EQ(SetMap(map), 1);
  EXPECT_EQ(IsFootprintFree(0, 1, 0), 1);
  int32_t visited = 0, depth = 0;
  GetSearchLimits(&visited, &depth);
  // Both limits are rows × columns + 1, so 10 × 10 + 1 = 101.
  EXPECT_EQ(visited, 101);
  EXPECT_EQ(depth, 101);

  // A null map leaves the previous binding in place; so does a malformed one.
  EXPECT_EQ(SetMap(nullptr), 0);
  Grid2D bad = {0, 10, map->cells};
  EXPECT_EQ(SetMap(&bad), 0);
  Grid2D noCells = {10, 10, nullptr};
  EXPECT_EQ(SetMap(&noCells), 0);
  // Index 99 is the last cell of the 10 × 10 map, so the first binding is still in use.
  EXPECT_EQ(IsFootprintFree(99, 1, 0), 1);
}

TEST_F(ArrayTest, FailedBindingLeavesTheCoreUnbound) {
  Grid2D* small = MakeMap(4, 4);
  Grid2D* large = MakeMap(50, 50);
  ASSERT_EQ(SetMap(small), 1);
  // The bind to the larger map needs an allocation, and when it fails the core loses the earlier
  // small binding as well.
  core::SetAllocationFailureAfter(0);
  EXPECT_EQ(SetMap(large), 0);
  core::SetAllocationFailureAfter(-1);
  EXPECT_EQ(IsFootprintFree(0, 1, 0), 0);
  IntArray* path = MakeArray({5});
  // A failed search clears the output array, so the seeded 5 is gone.
  EXPECT_EQ(FindPath(1, 0, 0, 3, path), 0);
  EXPECT_EQ(path->count, 0);
  EXPECT_EQ(SetMap(large), 1);
}

TEST_F(ArrayTest, DestroyingTheBoundMapUnbindsTheCore) {
  Grid2D* map = CreateGrid2D(8, 8);
  for (int i = 0; i < 64; ++i) map->cells[i] = 0;
  ASSERT_EQ(SetMap(map), 1);
  // Destroying the bound map unbinds the core, so every call below returns 0 instead of reading
  // the freed cells.
  DestroyGrid2D(map);
  // Nothing may touch the freed cells now (ASan would see it).
  EXPECT_EQ(IsFootprintFree(0, 1, 0), 0);
  EXPECT_EQ(OccupyFootprint(0, 1, 0x40000000u, 1), 0);
  EXPECT_EQ(SetFootprintBits(0, 2, 0x40000000u), 0);
  IntArray* path = MakeArray();
  EXPECT_EQ(FindPath(1, 0, 0, 9, path), 0);
  EXPECT_EQ(path->count, 0);
  MovementMachine machine;
  InitMovement(&machine, 1, 0x40000000u, 0xb0000000u, 0x70000000u, 1, 1000);
  EXPECT_EQ(MoveTo(&machine, 0, 0, 9), 0);
  EXPECT_EQ(UpdateMovement(&machine, 10), 0);
  FreeMovementPath(&machine);
}

}  // namespace
}  // namespace qv::testing
