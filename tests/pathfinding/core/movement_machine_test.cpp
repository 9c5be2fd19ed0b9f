#include <cmath>
#include <numbers>

#include "pathfinding/core/core_state.h"
#include "pathfinding/core/movement_machine.h"
#include "tests/pathfinding/core/core_fixture.h"

namespace qv::testing {
namespace {

constexpr uint32_t kOccupied = 0x40000000u;
constexpr uint32_t kObstacle = 0x20000000u;

class MovementTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    map_ = MakeMap(10, 10);
    ASSERT_EQ(SetMap(map_), 1);
    InitMovement(&machine_, 1, kOccupied, 0xb0000000u, 0x70000000u, 7, 1000);
  }
  void TearDown() override {
    FreeMovementPath(&machine_);
    CoreTest::TearDown();
  }
  int32_t At(int32_t row, int32_t column) const { return row * 10 + column; }
  // A straight path along one row.
  IntArray* RowPath(int32_t row, int32_t from, int32_t to) {
    IntArray* path = MakeArray();
    const int32_t step = to >= from ? 1 : -1;
    for (int32_t c = from;; c += step) {
      IntArrayPush(path, At(row, c));
      if (c == to) break;
    }
    return path;
  }
  std::vector<int32_t> MachinePath() const { return Cells(&machine_.path); }
  // What an owner does to put a tracking machine on the map: stand it on the cell and hold it.
  static void HoldCell(MovementMachine& machine, int32_t cell) {
    machine.currentCell = cell;
    ASSERT_EQ(HoldFootprint(cell, 1, kOccupied), 1);
    machine.flags |= kMovementHoldsCell;
  }

  Grid2D* map_ = nullptr;
  MovementMachine machine_{};
};

TEST(DirectionTableTest, DistancesAndHeadingsFromIntegers) {
  EXPECT_EQ(DirectionTable(0, 1).distance, 1000);
  EXPECT_EQ(DirectionTable(1, 1).distance, 1414);
  EXPECT_EQ(DirectionTable(-2, 0).distance, 2000);
  EXPECT_EQ(DirectionTable(1, -2).distance, 2236);
  EXPECT_EQ(DirectionTable(-2, -2).distance, 2828);
  EXPECT_EQ(DirectionTable(0, 0).distance, 0);
  EXPECT_EQ(DirectionTable(0, 1).heading, 0.0f);
  EXPECT_EQ(DirectionTable(-1, 0).heading, static_cast<float>(std::numbers::pi / 2));
  EXPECT_EQ(DirectionTable(0, -1).heading, static_cast<float>(std::numbers::pi));  // +pi, not -pi
  EXPECT_EQ(DirectionTable(1, 0).heading, static_cast<float>(-std::numbers::pi / 2));
  EXPECT_EQ(DirectionTable(-1, -1).heading, static_cast<float>(3 * std::numbers::pi / 4));
  // Steps beyond the table follow the same formula instead of reading outside it.
  EXPECT_EQ(DirectionTable(0, -7).distance, 7000);
  EXPECT_EQ(DirectionTable(0, -7).heading, static_cast<float>(std::numbers::pi));
  EXPECT_EQ(DirectionTable(3, 4).distance, 5000);
}

TEST_F(MovementTest, StepTimesFollowDistanceAndSpeed) {
  struct Case {
    uint32_t speed;
    int32_t next;  // second path cell after (5, 5)
    uint32_t duration;
  };
  const Case cases[] = {{1000, 56, 1000}, {1000, 66, 1414}, {2000, 56, 500}, {2000, 44, 707}, {3000, 54, 333}};
  for (const Case& c : cases) {
    machine_.speed = c.speed;
    IntArray* path = MakeArray({55, c.next});
    ASSERT_EQ(FollowPath(&machine_, path, 100), 1);
    EXPECT_EQ(machine_.segmentEnd, 100 + c.duration) << c.speed << " " << c.next;
    EXPECT_EQ(machine_.state, 2);
    EXPECT_EQ(machine_.target, c.next);
    EXPECT_EQ(machine_.rowPosition, 5.0f);
    EXPECT_EQ(machine_.columnPosition, 5.0f);
  }
}

TEST_F(MovementTest, RefusesWhatItCannotWalk) {
  IntArray* outside = MakeArray({5, 100});
  EXPECT_EQ(FollowPath(&machine_, outside, 0), 0);
  IntArray* single = MakeArray({5});
  EXPECT_EQ(FollowPath(&machine_, single, 0), 0);
  EXPECT_EQ(machine_.state, 1);
  EXPECT_EQ(FollowPath(nullptr, single, 0), 0);
  EXPECT_EQ(UpdateMovement(nullptr, 0), 0);
  machine_.speed = 0;
  EXPECT_EQ(FollowPath(&machine_, RowPath(0, 0, 3), 0), 0);
  EXPECT_EQ(MoveTo(&machine_, 0, 0, 5), 0);
  EXPECT_EQ(UpdateMovement(&machine_, 10), 0);
  machine_.speed = 1000;
  // A path cut short behind the machine's back: it stops without reading past the end.
  ASSERT_EQ(FollowPath(&machine_, RowPath(0, 0, 3), 0), 1);
  machine_.path.count = 1;
  EXPECT_EQ(UpdateMovement(&machine_, 500), 1);
  EXPECT_EQ(machine_.state, 4);
}

TEST_F(MovementTest, MoveToItsOwnCellArrivesWithoutASearch) {
  int32_t before = 0, after = 0;
  GetSearchStats(&before, nullptr, nullptr, nullptr);
  EXPECT_EQ(MoveTo(&machine_, 33, 0, 33), 1);
  GetSearchStats(&after, nullptr, nullptr, nullptr);
  EXPECT_EQ(machine_.state, 4);
  EXPECT_EQ(after, before);
  EXPECT_EQ(IsMovementStopped(&machine_), 1);
}

TEST_F(MovementTest, MoveToAnEnclosedTargetHeadsForTheNearestReachableCell) {
  for (int32_t r = 6; r <= 8; ++r) {
    for (int32_t c = 6; c <= 8; ++c) map_->cells[At(r, c)] = (r == 7 && c == 7) ? 0 : kObstacle;
  }
  ASSERT_EQ(MoveTo(&machine_, 0, 0, At(7, 7)), 1);
  EXPECT_EQ(machine_.state, 2);
  EXPECT_EQ(machine_.target, At(7, 7));  // the requested target, not the cell reached
  EXPECT_EQ(machine_.path.data[0], 0);
  // The first popped of the cells nearest to the target (octile distance 2).
  EXPECT_EQ(machine_.path.data[machine_.path.count - 1], At(7, 5));
}

TEST_F(MovementTest, SameMillisecondDoesNotMove) {
  ASSERT_EQ(FollowPath(&machine_, RowPath(2, 0, 5), 50), 1);
  EXPECT_EQ(UpdateMovement(&machine_, 50), 1);
  EXPECT_EQ(machine_.columnPosition, 0.0f);
  EXPECT_EQ(UpdateMovement(&machine_, 550), 1);
  EXPECT_FLOAT_EQ(machine_.columnPosition, 0.5f);
  EXPECT_EQ(UpdateMovement(&machine_, 550), 1);
  EXPECT_FLOAT_EQ(machine_.columnPosition, 0.5f);
}

TEST_F(MovementTest, LongFramePassesSeveralCellsUntested) {
  IntArray* path = RowPath(3, 0, 8);
  map_->cells[At(3, 2)] = kObstacle;  // passed within the frame: never tested
  EnableCollisionTest(&machine_);
  ASSERT_EQ(FollowPath(&machine_, path, 0), 1);
  EXPECT_EQ(UpdateMovement(&machine_, 3500), 1);
  EXPECT_EQ(machine_.state, 2);
  EXPECT_FLOAT_EQ(machine_.columnPosition, 3.5f);
  EXPECT_FLOAT_EQ(machine_.rowPosition, 3.0f);  // thousandths x 0.001f: not exact
  EXPECT_EQ(machine_.currentIndex, 4);  // half way counts as passed
  EXPECT_EQ(machine_.currentCell, At(3, 4));
  EXPECT_EQ(machine_.segmentEnd, 4000u);
  EXPECT_EQ(machine_.heading, 0.0f);
}

TEST_F(MovementTest, ArrivesExactlyOnTheLastCell) {
  ASSERT_EQ(FollowPath(&machine_, RowPath(4, 6, 3), 0), 1);
  for (uint32_t t = 0; t <= 2900; t += 100) UpdateMovement(&machine_, t);
  EXPECT_EQ(machine_.state, 2);
  UpdateMovement(&machine_, 3001);
  EXPECT_EQ(machine_.state, 4);
  EXPECT_EQ(machine_.columnPosition, 3.0f);
  EXPECT_EQ(machine_.currentCell, At(4, 3));
  EXPECT_EQ(machine_.heading, static_cast<float>(std::numbers::pi));  // walked towards column 0
  EXPECT_EQ(IsMovementStopped(&machine_), 1);
}

TEST_F(MovementTest, ClockWrapsThroughTheSignedDifference) {
  const uint32_t start = 0xFFFFFC18u;  // 1000 ms before the wrap
  ASSERT_EQ(FollowPath(&machine_, RowPath(1, 0, 4), start), 1);
  EXPECT_EQ(machine_.segmentEnd, 0u);
  UpdateMovement(&machine_, start + 500);
  EXPECT_FLOAT_EQ(machine_.columnPosition, 0.5f);
  UpdateMovement(&machine_, start + 1000);  // = 0 after the wrap: the segment's end
  EXPECT_FLOAT_EQ(machine_.columnPosition, 1.0f);
  UpdateMovement(&machine_, start + 1500);
  EXPECT_FLOAT_EQ(machine_.columnPosition, 1.5f);
  EXPECT_EQ(machine_.currentCell, At(1, 2));
  UpdateMovement(&machine_, start + 4200);
  EXPECT_EQ(machine_.state, 4);
  EXPECT_EQ(machine_.columnPosition, 4.0f);
}

TEST_F(MovementTest, OccupancyMovesExactlyAtHalfWay) {
  EnableOccupancyTracking(&machine_);
  IntArray* path = MakeArray({At(2, 2), At(2, 3), At(3, 4), At(3, 5)});
  HoldCell(machine_, At(2, 2));
  ASSERT_EQ(FollowPath(&machine_, path, 0), 1);
  int32_t changes = 0;
  int32_t last = machine_.currentCell;
  for (uint32_t t = 1; t <= 4000 && machine_.state == 2; ++t) {
    UpdateMovement(&machine_, t);
    int32_t marked = 0;
    for (int32_t i = 0; i < 100; ++i) {
      if (map_->cells[i] & kOccupied) {
        ++marked;
        ASSERT_EQ(i, machine_.currentCell) << "at " << t;
      }
    }
    ASSERT_EQ(marked, 1) << "at " << t;
    // The current cell is the one the position rounds to (half way counts).
    const int64_t r = std::llround(machine_.rowPosition * 1000.0);
    const int64_t c = std::llround(machine_.columnPosition * 1000.0);
    ASSERT_EQ((r + 500) / 1000 * 10 + (c + 500) / 1000, machine_.currentCell) << "at " << t;
    if (machine_.currentCell != last) ++changes;
    last = machine_.currentCell;
  }
  EXPECT_EQ(machine_.state, 4);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(map_->cells[At(3, 5)], kOccupied);
}

// Machines that share cells (collision test off) move only their own holds: one walking
// through a cell where another stands leaves that mark, and every cell it passed is clear.
TEST_F(MovementTest, WalkingThroughAnotherHoldersCellLeavesItsMark) {
  EnableOccupancyTracking(&machine_);
  HoldCell(machine_, At(4, 0));
  MovementMachine standing{};
  InitMovement(&standing, 1, kOccupied, 0xb0000000u, 0x70000000u, 8, 1000);
  EnableOccupancyTracking(&standing);
  HoldCell(standing, At(4, 3));
  ASSERT_EQ(FollowPath(&machine_, RowPath(4, 0, 6), 0), 1);
  bool sharedCell = false;
  for (uint32_t t = 10; t <= 7000 && machine_.state == 2; t += 10) {
    UpdateMovement(&machine_, t);
    sharedCell = sharedCell || machine_.currentCell == At(4, 3);
    for (int32_t i = 0; i < 100; ++i) {
      const bool held = i == machine_.currentCell || i == standing.currentCell;
      ASSERT_EQ((map_->cells[i] & kOccupied) != 0, held) << i << " at " << t;
    }
  }
  EXPECT_TRUE(sharedCell);
  EXPECT_EQ(machine_.state, 4);
  EXPECT_EQ(map_->cells[At(4, 3)], kOccupied);
  EXPECT_EQ(map_->cells[At(4, 6)], kOccupied);
  EXPECT_EQ(core::CoreTileMaskGrid().Holders(At(4, 3)), 1u);
  FreeMovementPath(&standing);
}

// A tracking machine moves a hold it has; one without a hold marks nothing, so it cannot
// clear another's mark either. A path that starts elsewhere takes the hold along.
TEST_F(MovementTest, OnlyAHeldCellIsTracked) {
  EnableOccupancyTracking(&machine_);
  HoldFootprint(At(1, 1), 1, kOccupied);  // someone else's
  ASSERT_EQ(FollowPath(&machine_, RowPath(1, 0, 3), 0), 1);
  for (uint32_t t = 100; t <= 4000; t += 100) UpdateMovement(&machine_, t);
  EXPECT_EQ(machine_.state, 4);
  for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(map_->cells[i], i == At(1, 1) ? kOccupied : 0u) << i;

  HoldCell(machine_, At(1, 3));
  ASSERT_EQ(FollowPath(&machine_, RowPath(6, 2, 4), 5000), 1);
  EXPECT_EQ(machine_.currentCell, At(6, 2));
  for (int32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(map_->cells[i], (i == At(1, 1) || i == At(6, 2)) ? kOccupied : 0u) << i;
  }
}

TEST_F(MovementTest, BlockedNextCellWaitsAPrimeTimeChosenByTheClock) {
  EnableCollisionTest(&machine_);
  EnableOccupancyTracking(&machine_);
  HoldCell(machine_, At(5, 0));  // its own mark does not block it
  const uint32_t primes[5] = {47, 113, 149, 211, 251};
  for (uint32_t now = 1000; now < 1005; ++now) {
    map_->cells[At(5, 1)] = kOccupied;
    ASSERT_EQ(FollowPath(&machine_, RowPath(5, 0, 9), now - 2), 1);
    const uint32_t end = machine_.segmentEnd;
    const uint32_t base = machine_.lastUpdate;
    EXPECT_EQ(UpdateMovement(&machine_, now), 1);
    EXPECT_EQ(machine_.state, 3);
    const uint32_t wait = primes[now % 5] * 4;
    EXPECT_EQ(machine_.waitUntil, now + wait);
    EXPECT_EQ(machine_.segmentEnd, end + wait);  // the segment is paused, not lost
    EXPECT_EQ(machine_.lastUpdate, base + wait);
    EXPECT_EQ(IsMovementStopped(&machine_), 0);
  }
  // now % 5 == 2: 149 x 4 = 596 ms.
  EXPECT_EQ(primes[1002 % 5] * 4, 596u);

  // Still waiting: nothing happens. Once the wait is over and the cell is free, the
  // walk resumes where it stopped, shifted by the lateness.
  const uint32_t waitUntil = machine_.waitUntil;
  UpdateMovement(&machine_, waitUntil - 1);
  EXPECT_EQ(machine_.state, 3);
  EXPECT_EQ(machine_.columnPosition, 0.0f);
  map_->cells[At(5, 1)] = 0;
  const uint32_t end = machine_.segmentEnd;
  UpdateMovement(&machine_, waitUntil + 10);
  EXPECT_EQ(machine_.state, 2);
  EXPECT_EQ(machine_.segmentEnd, end + 10);
  EXPECT_EQ(map_->cells[At(5, 0)], kOccupied);  // its own mark is back
}

TEST_F(MovementTest, ReplanWhoseGoalIsTheLastCellReplacesTheRest) {
  EnableCollisionTest(&machine_);
  map_->cells[At(5, 1)] = kObstacle;
  ASSERT_EQ(FollowPath(&machine_, RowPath(5, 0, 9), 0), 1);
  UpdateMovement(&machine_, 2);
  ASSERT_EQ(machine_.state, 3);
  // The detour the machine will find: from its cell to the path's last cell (limit
  // index 9 of 10), aiming at its target.
  IntArray* starts = MakeArray({At(5, 0)});
  IntArray* goals = MakeArray({At(5, 9)});
  IntArray* detour = MakeArray();
  ASSERT_EQ(FindPathMulti(1, 0x70000000u, starts, goals, At(5, 9), detour), 1);
  ASSERT_EQ(detour->count, 10);

  UpdateMovement(&machine_, 600);
  EXPECT_EQ(machine_.state, 2);
  EXPECT_EQ(MachinePath(), Cells(detour));
  EXPECT_EQ(machine_.currentIndex, 0);
  EXPECT_EQ(machine_.nextIndex, 1);
  EXPECT_EQ(machine_.segmentEnd, 600u + DirectionTable(detour->data[1] / 10 - 5, detour->data[1] % 10).distance);
}

// A detour longer than the part of the path it replaces: laid out at the end of the
// storage when the capacity holds it, otherwise built in the scratch array and swapped.
TEST_F(MovementTest, ReplanLaysALongerDetourOutAtTheEndOfThePath) {
  for (int32_t r = 3; r <= 7; ++r) map_->cells[At(r, 1)] = kObstacle;
  IntArray* starts = MakeArray({At(5, 0)});
  IntArray* goals = MakeArray({At(5, 9)});
  IntArray* detour = MakeArray();
  ASSERT_EQ(FindPathMulti(1, 0x70000000u, starts, goals, At(5, 9), detour), 1);
  ASSERT_GT(detour->count, 10);
  const std::vector<int32_t> detourCells = Cells(detour);

  for (bool roomy : {true, false}) {
    FreeMovementPath(&machine_);
    InitMovement(&machine_, 1, kOccupied, 0xb0000000u, 0x70000000u, 7, 1000);
    EnableCollisionTest(&machine_);
    if (roomy) ReserveIntArray(&machine_.path, 30);
    ASSERT_EQ(FollowPath(&machine_, RowPath(5, 0, 9), 0), 1);
    UpdateMovement(&machine_, 2);
    ASSERT_EQ(machine_.state, 3);
    UpdateMovement(&machine_, 600);
    ASSERT_EQ(machine_.state, 2) << roomy;
    const int32_t first = machine_.currentIndex;
    const std::vector<int32_t> walked(machine_.path.data + first, machine_.path.data + machine_.path.count);
    EXPECT_EQ(walked, detourCells) << roomy;
    EXPECT_EQ(machine_.path.count, roomy ? 30 : static_cast<int32_t>(detourCells.size())) << roomy;
    EXPECT_EQ(first, roomy ? 30 - static_cast<int32_t>(detourCells.size()) : 0);
    EXPECT_EQ(machine_.currentCell, At(5, 0));
    EXPECT_EQ(machine_.columnPosition, 0.0f);  // the position is kept
    // And it walks the new path to the end.
    for (uint32_t t = 600; t < 30000 && machine_.state == 2; t += 50) UpdateMovement(&machine_, t);
    EXPECT_EQ(machine_.state, 4);
    EXPECT_EQ(machine_.currentCell, At(5, 9));
  }
}

// A detour planned by an owner whose footprint is detourSize cells wide: every cell of it
// must take that footprint free of the lasting bits too (below 1: the machine's own search).
int FittingDetour(void* owner, const MovementMachine* machine, const IntArray* starts, const IntArray* goals,
                  int32_t target, IntArray* path) {
  const int32_t size = *static_cast<const int32_t*>(owner);
  SearchLimits limits = {0, 0};
  GetSearchLimits(&limits.visitedCells, &limits.depth);
  return FindPathFor(
      {machine->size, machine->testMask, starts->data, starts->count, goals, target, -1, size, 0x30000000u, limits},
      path);
}

// A machine one cell wide walking for a wider owner: the detour round a held cell along
// row 1 puts the owner's footprint on a wall that lies on its last row. Such a detour is
// never taken; one row lower the wall leaves room and it is. Without a detour footprint the
// machine takes the one-cell detour, whatever lies beside it.
TEST_F(MovementTest, ReplanTakesOnlyDetoursWhereTheDetourFootprintFits) {
  constexpr uint32_t kLasting = 0x30000000u;
  const struct {
    int32_t wallRow;
    int32_t detourSize;
    bool detours;
  } cases[] = {{2, 2, false}, {3, 2, true}, {3, 3, false}, {4, 3, true}, {6, 6, false}, {7, 6, true}, {2, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "wall row " << c.wallRow << ", detour size " << c.detourSize);
    for (int32_t i = 0; i < 100; ++i) map_->cells[i] = 0;
    for (int32_t column = 1; column < 10; ++column) map_->cells[At(c.wallRow, column)] = kObstacle;
    map_->cells[At(0, 3)] = kOccupied;  // held by another, right in its way
    FreeMovementPath(&machine_);
    InitMovement(&machine_, 1, kOccupied, 0xb0000000u, 0x70000000u, 7, 1000);
    EnableCollisionTest(&machine_);
    int32_t detourSize = c.detourSize;
    SetDetourSearch(&machine_, FittingDetour, &detourSize);
    // A path the owner's footprint takes: it ends where that footprint still fits the map.
    const int32_t end = 10 - (c.detourSize > 1 ? c.detourSize : 1);
    ASSERT_EQ(FollowPath(&machine_, RowPath(0, 2, end), 0), 1);
    UpdateMovement(&machine_, 2);
    ASSERT_EQ(machine_.state, 3);
    const std::vector<int32_t> path = MachinePath();
    const uint32_t waitUntil = machine_.waitUntil;

    UpdateMovement(&machine_, waitUntil + 1);
    if (!c.detours) {
      // It waits again, its path as it was.
      EXPECT_EQ(machine_.state, 3);
      EXPECT_GT(machine_.waitUntil, waitUntil);
      EXPECT_EQ(MachinePath(), path);
      continue;
    }
    ASSERT_EQ(machine_.state, 2);
    EXPECT_EQ(machine_.currentCell, At(0, 2));
    EXPECT_EQ(machine_.path.data[machine_.path.count - 1], At(0, end));
    int32_t offRow0 = 0;
    for (int32_t i = machine_.currentIndex; i < machine_.path.count; ++i) {
      const int32_t cell = machine_.path.data[i];
      offRow0 += cell / 10 != 0 ? 1 : 0;
      EXPECT_NE(cell, At(0, 3));
      if (c.detourSize > 0) EXPECT_EQ(IsFootprintFree(cell, static_cast<uint32_t>(c.detourSize), kLasting), 1) << cell;
    }
    EXPECT_GT(offRow0, 0);
  }
}

TEST_F(MovementTest, FailedReplanWaitsAgainFromThePreviousWaitsEnd) {
  EnableCollisionTest(&machine_);
  // A wall across the map: no detour exists.
  for (int32_t r = 0; r < 10; ++r) map_->cells[At(r, 3)] = kObstacle;
  ASSERT_EQ(FollowPath(&machine_, RowPath(5, 2, 6), 0), 1);
  UpdateMovement(&machine_, 1);
  ASSERT_EQ(machine_.state, 3);
  const uint32_t firstWait = machine_.waitUntil;
  EXPECT_EQ(firstWait, 1u + 113 * 4);
  UpdateMovement(&machine_, firstWait + 3);  // (firstWait + 3) % 5 picks the prime
  EXPECT_EQ(machine_.state, 3);
  const uint32_t primes[5] = {47, 113, 149, 211, 251};
  EXPECT_EQ(machine_.waitUntil, firstWait + 4 * primes[(firstWait + 3) % 5]);
}

// The collision test switched off while the machine waits for its last cell, held for good
// (no detour reaches it): once the wait is over it walks on, as a machine without the test
// never waits.
TEST_F(MovementTest, WaitEndsWhenTheCollisionTestIsSwitchedOff) {
  EnableCollisionTest(&machine_);
  map_->cells[At(5, 1)] = kOccupied;
  ASSERT_EQ(FollowPath(&machine_, RowPath(5, 0, 1), 0), 1);
  UpdateMovement(&machine_, 2);
  ASSERT_EQ(machine_.state, 3);
  DisableCollisionTest(&machine_);
  UpdateMovement(&machine_, machine_.waitUntil - 1);
  EXPECT_EQ(machine_.state, 3);  // the wait runs out first
  uint32_t now = machine_.waitUntil + 1;
  for (; now < 20000 && machine_.state != 4; now += 50) UpdateMovement(&machine_, now);
  EXPECT_EQ(machine_.state, 4);
  EXPECT_EQ(machine_.currentCell, At(5, 1));
}

}  // namespace
}  // namespace qv::testing
