// Orders to targets a unit cannot reach: it rests where a search of the whole map would have
// brought it (the reachable place nearest to the target), and the order costs no such search
// where the regions can tell, and no more than one failing search where they cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "pathfinding/core/core_state.h"
#include "pathfinding/simulation/simulation_manager.h"
#include "tests/pathfinding/simulation/map_marks.h"
#include "tests/pathfinding/simulation/simulation_fixture.h"

namespace {

constexpr uint32_t kWall = 0x20000000u;
constexpr int32_t kSide = 40;
constexpr int32_t kCentre = 20;
constexpr int32_t kHalfWidth = 6;

struct Case {
  bool internal;
  bool collision;
  int32_t size;
  uint32_t mask = kAgentDefaultTestMask;
};

std::string Describe(const Case& c) {
  char mask[16];
  std::snprintf(mask, sizeof mask, "Mask%08x", c.mask);
  return std::string(c.internal ? "Internal" : "Queued") + (c.collision ? "CollisionOn" : "CollisionOff") + "Size" +
         std::to_string(c.size) + (c.mask == kAgentDefaultTestMask ? "" : mask);
}
std::string Name(const ::testing::TestParamInfo<Case>& info) { return Describe(info.param); }
void PrintTo(const Case& c, std::ostream* out) { *out << Describe(c); }

class UnreachableTest : public simtest::PopCountingFixture, public ::testing::WithParamInterface<Case> {
 protected:

  // A square wall round the centre, with a door on its east side when asked.
  static std::vector<uint32_t> Box(bool door) {
    std::vector<uint32_t> cells(kSide * kSide, 0u);
    for (int32_t r = kCentre - kHalfWidth; r <= kCentre + kHalfWidth; ++r) {
      for (int32_t c = kCentre - kHalfWidth; c <= kCentre + kHalfWidth; ++c) {
        const bool wall = std::abs(r - kCentre) == kHalfWidth || std::abs(c - kCentre) == kHalfWidth;
        const bool inDoor = door && c == kCentre + kHalfWidth && std::abs(r - kCentre) <= 3;
        if (wall && !inDoor) cells[static_cast<size_t>(r * kSide + c)] = kWall;
      }
    }
    return cells;
  }

  static float Distance(int32_t a, int32_t b) {
    const int32_t dr = std::abs(a / kSide - b / kSide), dc = std::abs(a % kSide - b % kSide);
    return static_cast<float>(std::max(dr, dc) - std::min(dr, dc)) + 1.4142f * static_cast<float>(std::min(dr, dc));
  }

  // The nearest cell to target outside the box where the unit's whole footprint is free of
  // everything but its own marks: on open ground all round, where any search ends.
  float NearestOutside(const Agent& unit, int32_t target) const {
    float best = 1e9f;
    for (int32_t cell = 0; cell < kSide * kSide; ++cell) {
      const int32_t r = cell / kSide, c = cell % kSide;
      const bool inside = r > kCentre - kHalfWidth - unit.m_nAgentSize && r < kCentre + kHalfWidth + 1 &&
                          c > kCentre - kHalfWidth - unit.m_nAgentSize && c < kCentre + kHalfWidth + 1;
      if (inside || !Footprint{cell, unit.m_nAgentSize}.OnMap(kSide, kSide)) continue;
      if (!manager->TerrainAllows(cell, unit.m_nAgentSize, unit.m_uAgentObstructedTestMask)) continue;
      best = std::min(best, Distance(cell, target));
    }
    return best;
  }

  void Order(Agent* unit, int32_t target) {
    ReadyRegions();  // the frames before the order make them
    pops_ = 0;
    Execute({unit}, target);
    sources.now += 33;
    manager->Update(sources.now);
    ordered_ = pops_;
    RunUntilIdle({unit}, 33, 3000);
  }

  int ordered_ = 0;  // cells the order's searches popped
};

TEST_P(UnreachableTest, AnOrderIntoAClosedBoxEndsNearestOutsideWithoutASearchOfTheMap) {
  const Case c = GetParam();
  MakeMap(kSide, kSide, Box(false));
  manager->InternalPathMode = c.internal;
  manager->SetCollisionDetect(c.collision);
  Agent* unit = Place(kCentre, 2, c.size, 4.0f);
  // A mask that holds the occupation bit (a scenario file may set one): the cell the unit
  // holds is its own, and blocks neither its search nor the regions' answer.
  unit->m_uAgentObstructedTestMask = c.mask;
  const int32_t target = Tile(kCentre, kCentre);

  Order(unit, target);
  EXPECT_TRUE(unit->IsMovementDone());
  EXPECT_EQ(unit->m_movement.currentCell, unit->m_nTargetTile);
  EXPECT_EQ(unit->ReservedTile(), unit->m_nTargetTile);
  EXPECT_FLOAT_EQ(Distance(unit->m_nTargetTile, target), NearestOutside(*unit, target));
  // About the way there, where a search of everything the unit can reach pops over 1,000.
  EXPECT_LT(ordered_, 120) << "cells popped";
  EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));

  // A door opened by an edit lets the next order in.
  terrain_ = Box(true);
  manager->ApplyTerrainEdit(kSide, kSide, terrain_.data());
  Order(unit, target);
  EXPECT_EQ(unit->m_movement.currentCell, target);

  // A building put in the door closes it again: the unit, sent out and back, stops outside.
  Order(unit, Tile(kCentre, 2));
  ASSERT_EQ(unit->m_movement.currentCell, Tile(kCentre, 2));
  for (int32_t r = kCentre - 3; r <= kCentre + 3; ++r) {
    ASSERT_NE(manager->PlaceObject(Tile(r, kCentre + kHalfWidth), 1, SimulationManager::ObjectKind::kImmobile, 0.0f),
              nullptr);
  }
  Order(unit, target);
  EXPECT_FLOAT_EQ(Distance(unit->m_nTargetTile, target), NearestOutside(*unit, target));
  EXPECT_LT(ordered_, 120) << "cells popped";
  EXPECT_EQ(manager->Marks().Faults(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, UnreachableTest,
                         ::testing::Values(Case{false, false, 1}, Case{false, false, 2}, Case{false, true, 3},
                                           Case{true, false, 1}, Case{true, false, 2}, Case{true, true, 3},
                                           Case{false, false, 1, 0xf0000000u}, Case{false, true, 2, 0xf0000000u},
                                           Case{false, false, 2, 0x70000000u}, Case{true, false, 2, 0xf0000000u}),
                         Name);

// Units resting round a free cell wall it in with their places (collision detection off): a
// unit sent there stops at the nearest place it can reach, and its order searches no more
// than its way.
using WalledInTest = simtest::SimulationFixture;

TEST_F(WalledInTest, ATargetWalledInByUnitsIsKnownWithoutASearchOfTheMap) {
  for (const bool internal : {false, true}) {
    SCOPED_TRACE(internal ? "internal" : "queued");
    TearDown();
    SetUp();
    MakeMap(kSide, kSide);
    manager->InternalPathMode = internal;
    const int32_t target = Tile(kCentre, kCentre);
    for (int32_t dr = -1; dr <= 1; ++dr) {
      for (int32_t dc = -1; dc <= 1; ++dc) {
        if (dr != 0 || dc != 0) Place(kCentre + dr, kCentre + dc);
      }
    }
    Agent* unit = Place(kCentre, 2, 1, 4.0f);
    ReadyRegions();
    int pops = 0;
    qv::core::CorePathFinder().SetPopObserver([](int32_t, void* count) { ++*static_cast<int*>(count); }, &pops);
    Execute({unit}, target);
    sources.now += 33;
    manager->Update(sources.now);
    qv::core::CorePathFinder().SetPopObserver(nullptr, nullptr);
    RunUntilIdle({unit}, 33, 3000);
    // Two cells short of the target, beside the units' ring (one cell west of it).
    const int32_t rest = unit->m_nTargetTile;
    EXPECT_EQ(rest / kSide, kCentre);
    EXPECT_EQ(rest % kSide, kCentre - 2);
    EXPECT_EQ(unit->m_movement.currentCell, rest);
    EXPECT_LT(pops, 60) << "cells popped";
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));
  }
}

}  // namespace

// The regions name a place beyond a line the unit cannot cross that no edit made: a row of
// cells painted with the reservation bit (80000000), or a wall whose only door a unit at
// rest holds with collision detection off. The area beyond is too large for the regions to
// see it closed, so their place cannot be reached after all. Whichever way the order is
// served, the unit rests on the reachable cell nearest the target, and the order is one
// failed search, in the statistics and in the searches run.
struct LineCase {
  bool internal;
  bool door;  // the line is a wall with a door a unit holds; else a painted row
};

std::string Describe(const LineCase& c) {
  return std::string(c.internal ? "Internal" : "Queued") + (c.door ? "UnitInTheDoor" : "PaintedRow");
}
std::string LineName(const ::testing::TestParamInfo<LineCase>& info) { return Describe(info.param); }
void PrintTo(const LineCase& c, std::ostream* out) { *out << Describe(c); }

class BeyondALineTest : public simtest::SimulationFixture, public ::testing::WithParamInterface<LineCase> {
 protected:
  static constexpr int32_t kSize = 70;
  static constexpr int32_t kLine = 35;
  static constexpr int32_t kDoor = 60;

  // The line, and a closed box (rows 40-60, columns 5-25) south of it.
  static std::vector<uint32_t> Map(bool door) {
    std::vector<uint32_t> cells(kSize * kSize, 0u);
    for (int32_t c = 0; c < kSize; ++c) {
      if (!door) {
        cells[static_cast<size_t>(kLine * kSize + c)] = kAgentReservationBit;
      } else if (c != kDoor) {
        cells[static_cast<size_t>(kLine * kSize + c)] = kWall;
      }
    }
    for (int32_t r = 40; r <= 60; ++r) {
      for (int32_t c = 5; c <= 25; ++c) {
        if (r == 40 || r == 60 || c == 5 || c == 25) cells[static_cast<size_t>(r * kSize + c)] = kWall;
      }
    }
    return cells;
  }

  static float Distance(int32_t a, int32_t b) {
    const int32_t dr = std::abs(a / kSize - b / kSize), dc = std::abs(a % kSize - b % kSize);
    return static_cast<float>(std::max(dr, dc) - std::min(dr, dc)) + 1.4142f * static_cast<float>(std::min(dr, dc));
  }

  // How near the target a one-cell unit from start can come: a flood over cells free of
  // its search mask on the map as it is (its own marks aside).
  float NearestReachable(const Agent& unit, int32_t target) const {
    const uint32_t* cells = manager->Map()->cells;
    auto free = [&](int32_t cell) {
      uint32_t bits = cells[cell];
      if (cell == unit.ReservedTile()) bits &= ~unit.m_uAgentReservedMask;
      return (bits & unit.m_uAgentObstructedTestMask) == 0;
    };
    std::vector<bool> seen(kSize * kSize, false);
    std::vector<int32_t> queue = {unit.m_movement.currentCell};
    seen[static_cast<size_t>(queue[0])] = true;
    float best = Distance(queue[0], target);
    for (size_t head = 0; head < queue.size(); ++head) {
      const int32_t r = queue[head] / kSize, c = queue[head] % kSize;
      for (int32_t dr = -1; dr <= 1; ++dr) {
        for (int32_t dc = -1; dc <= 1; ++dc) {
          const int32_t nr = r + dr, nc = c + dc;
          if (nr < 0 || nr >= kSize || nc < 0 || nc >= kSize) continue;
          const int32_t next = nr * kSize + nc;
          if (seen[static_cast<size_t>(next)] || !free(next)) continue;
          seen[static_cast<size_t>(next)] = true;
          queue.push_back(next);
          best = std::min(best, Distance(next, target));
        }
      }
    }
    return best;
  }
};

TEST_P(BeyondALineTest, TheUnitRestsNearestTheTargetAfterOneFailedSearch) {
  const LineCase c = GetParam();
  MakeMap(kSize, kSize, Map(c.door));
  manager->InternalPathMode = c.internal;
  manager->TargetGroupType = 1;
  if (c.door) Place(kLine, kDoor);
  Agent* unit = Place(10, 30, 1, 4.0f);
  const int32_t target = Tile(50, 7);
  ReadyRegions();
  // The regions see no line: their place lies beyond it, by the box's west wall.
  ASSERT_EQ(manager->Regions().StandIn({1, kAgentDefaultTestMask, unit->m_movement.currentCell, target, true}),
            Tile(50, 4));
  const float nearest = NearestReachable(*unit, target);
  ASSERT_FLOAT_EQ(nearest, 16.0f);  // (34, 7), just short of the line

  int32_t searchesBefore = 0;
  GetSearchStats(&searchesBefore, nullptr, nullptr, nullptr);
  Execute({unit}, target);
  sources.now += 33;
  manager->Update(sources.now);
  int32_t searchesAfter = 0;
  GetSearchStats(&searchesAfter, nullptr, nullptr, nullptr);
  RunUntilIdle({unit}, 33, 3000);

  EXPECT_FLOAT_EQ(Distance(unit->m_nTargetTile, target), nearest);
  EXPECT_EQ(unit->m_movement.currentCell, unit->m_nTargetTile);
  EXPECT_EQ(unit->ReservedTile(), unit->m_nTargetTile);
  // One search that fails (seeing everything the unit can reach), one along the way found.
  EXPECT_EQ(searchesAfter - searchesBefore, 2);
  if (!c.internal) {
    EXPECT_EQ(manager->Statistics().bands[kPathStatsFailedBand].time.weight, 2.0) << "failed searches filed + 1";
  }
  EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));
}

INSTANTIATE_TEST_SUITE_P(Orders, BeyondALineTest,
                         ::testing::Values(LineCase{false, false}, LineCase{false, true}, LineCase{true, false},
                                           LineCase{true, true}),
                         LineName);
