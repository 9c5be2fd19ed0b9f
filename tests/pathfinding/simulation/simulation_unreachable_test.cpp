// Orders to targets a unit cannot reach: it rests where a search of the whole map would have
// brought it (the reachable place nearest to the target), and the order costs no such search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
};

std::string Describe(const Case& c) {
  return std::string(c.internal ? "Internal" : "Queued") + (c.collision ? "CollisionOn" : "CollisionOff") + "Size" +
         std::to_string(c.size);
}
std::string Name(const ::testing::TestParamInfo<Case>& info) { return Describe(info.param); }
void PrintTo(const Case& c, std::ostream* out) { *out << Describe(c); }

class UnreachableTest : public simtest::SimulationFixture, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    SimulationFixture::SetUp();
    qv::core::CorePathFinder().SetPopObserver([](int32_t, void* pops) { ++*static_cast<int*>(pops); }, &pops_);
  }
  void TearDown() override {
    qv::core::CorePathFinder().SetPopObserver(nullptr, nullptr);
    SimulationFixture::TearDown();
  }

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
    pops_ = 0;
    Execute({unit}, target);
    sources.now += 33;
    manager->Update(sources.now);
    ordered_ = pops_;
    RunUntilIdle({unit}, 33, 3000);
  }

  int pops_ = 0;
  int ordered_ = 0;  // cells the order's searches popped
};

TEST_P(UnreachableTest, AnOrderIntoAClosedBoxEndsNearestOutsideWithoutASearchOfTheMap) {
  const Case c = GetParam();
  MakeMap(kSide, kSide, Box(false));
  manager->InternalPathMode = c.internal;
  manager->SetCollisionDetect(c.collision);
  Agent* unit = Place(kCentre, 2, c.size, 4.0f);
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
                                           Case{true, false, 1}, Case{true, false, 2}, Case{true, true, 3}),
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
