// A wide unit whose way is held by a unit at rest: with collision detection on it waits,
// and when the wait runs out its machine (one cell wide) searches a short detour. Every
// cell of that detour must take the unit's whole footprint, or the unit walks with part of
// it over a wall or into a building.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pathfinding/simulation/simulation_manager.h"
#include "tests/pathfinding/simulation/map_marks.h"
#include "tests/pathfinding/simulation/simulation_fixture.h"

namespace {

constexpr int32_t kRows = 10;
constexpr int32_t kColumns = 18;
constexpr uint32_t kWall = 0x20000000u;
constexpr uint32_t kRough = 0x10000000u;
// The marks units make and take back; the rest of a unit's mask is lasting ground.
constexpr uint32_t kUnitMarks = 0xc0000000u;
constexpr uint32_t kDefaultMask = 0xb0000000u;
constexpr uint32_t kStep = 50;  // ms per frame

enum class Barrier { kWall, kRough, kBuildings };

struct DetourCase {
  int32_t size;
  Barrier barrier;
  int32_t barrierRow;
  bool collision;
  uint32_t unitMask;  // the unit's own search mask
  bool arrives;       // a detour round the unit at rest takes the whole footprint
  const char* name;
};

std::ostream& operator<<(std::ostream& out, const DetourCase& c) { return out << c.name; }

// What the frames showed.
struct Walk {
  int framesOnBlockedGround = 0;
  int32_t firstBlockedCell = -1;
  int replansServed = 0;
  bool arrived = false;
  int32_t restingCell = -1;
};

// A 10 x 18 map; a barrier (a wall of terrain obstruction or of rough ground, or buildings
// of size 2 side by side) along columns 3-16 from the barrier row; the unit of the case's
// size at row 0, column 1, and a size-1 unit at rest at row 0, column 6, right on its way.
// The first is sent, tight, to row 0, column 10.
class DetourTest : public simtest::SimulationFixture, public ::testing::WithParamInterface<DetourCase> {
 protected:
  Walk Send(const DetourCase& c) {
    std::vector<uint32_t> cells(static_cast<size_t>(kRows * kColumns), 0u);
    if (c.barrier != Barrier::kBuildings) {
      for (int32_t column = 3; column <= 16; ++column) {
        cells[static_cast<size_t>(c.barrierRow * kColumns + column)] = c.barrier == Barrier::kWall ? kWall : kRough;
      }
    }
    MakeMap(kRows, kColumns, cells);
    manager->SetCollisionDetect(c.collision);
    if (c.barrier == Barrier::kBuildings) {
      for (int32_t column = 3; column <= 15; column += 2) {
        EXPECT_NE(manager->PlaceObject(Tile(c.barrierRow, column), 2, SimulationManager::ObjectKind::kImmobile, 0.0f),
                  nullptr);
      }
    }
    Agent* unit = manager->PlaceObject(Tile(0, 1), c.size, SimulationManager::ObjectKind::kUnit, 1.0f);
    Agent* atRest = manager->PlaceObject(Tile(0, 6), 1, SimulationManager::ObjectKind::kUnit, 1.0f);
    EXPECT_NE(unit, nullptr);
    EXPECT_NE(atRest, nullptr);
    Walk walk;
    if (!unit || !atRest) return walk;
    unit->m_uAgentObstructedTestMask = c.unitMask;
    const uint32_t lasting = c.unitMask & ~kUnitMarks;
    manager->TargetGroupType = 1;
    Execute({unit}, Tile(0, 10));

    const uint32_t* map = manager->Map()->cells;
    auto onBlockedGround = [&](int32_t cell) {
      const int32_t row = cell / kColumns;
      const int32_t column = cell % kColumns;
      if (row + c.size > kRows || column + c.size > kColumns) return true;
      for (int32_t r = row; r < row + c.size; ++r) {
        for (int32_t k = column; k < column + c.size; ++k) {
          if (map[r * kColumns + k] & lasting) return true;
        }
      }
      return false;
    };
    // Until it arrives, or until its detour has been searched for again and again; a cap
    // on the frames only guards against a test that would never end.
    for (int frame = 0; frame < 4000 && walk.replansServed < 4; ++frame) {
      const int32_t before = unit->m_nState;
      sources.now += kStep;
      manager->Update(sources.now);
      if (before == kAgentReplanQueued && unit->m_nState != kAgentReplanQueued) ++walk.replansServed;
      if (onBlockedGround(unit->m_movement.currentCell)) {
        if (walk.framesOnBlockedGround++ == 0) walk.firstBlockedCell = unit->m_movement.currentCell;
      }
      if (unit->m_nState == kAgentIdle && !unit->m_boPathWanted) {
        walk.arrived = true;
        break;
      }
    }
    walk.restingCell = unit->m_movement.currentCell;
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager));
    return walk;
  }

  std::string At(int32_t cell) const {
    return cell < 0 ? "none" : "r" + std::to_string(cell / kColumns) + "c" + std::to_string(cell % kColumns);
  }
};

TEST_P(DetourTest, FootprintNeverStandsOnBlockedGround) {
  const DetourCase& c = GetParam();
  const Walk walk = Send(c);
  EXPECT_EQ(walk.framesOnBlockedGround, 0) << "first on blocked ground at " << At(walk.firstBlockedCell);
  if (c.arrives) {
    EXPECT_TRUE(walk.arrived);
    if (c.collision) {
      EXPECT_GE(walk.replansServed, 1);  // round the unit at rest
    }
    EXPECT_EQ(At(walk.restingCell), At(Tile(0, 10)));
  } else if (c.collision) {
    // No detour takes the footprint: it waits behind the unit at rest, and the search is
    // made again after every wait.
    EXPECT_FALSE(walk.arrived);
    EXPECT_EQ(walk.replansServed, 4);
    EXPECT_EQ(At(walk.restingCell), At(Tile(0, 5)));
  }
}

// Barrier right under the footprint's last row: the one-cell detour along row 1 would put
// the footprint's last row on it. One row lower, that detour fits and is taken.
const DetourCase kCases[] = {
    {2, Barrier::kWall, 2, true, kDefaultMask, false, "Size2WallNoDetourFits"},
    {3, Barrier::kWall, 3, true, kDefaultMask, false, "Size3WallNoDetourFits"},
    {4, Barrier::kWall, 4, true, kDefaultMask, false, "Size4WallNoDetourFits"},
    {5, Barrier::kWall, 5, true, kDefaultMask, false, "Size5WallNoDetourFits"},
    {2, Barrier::kBuildings, 2, true, kDefaultMask, false, "Size2BuildingsNoDetourFits"},
    {3, Barrier::kBuildings, 3, true, kDefaultMask, false, "Size3BuildingsNoDetourFits"},
    {4, Barrier::kBuildings, 4, true, kDefaultMask, false, "Size4BuildingsNoDetourFits"},
    {5, Barrier::kBuildings, 5, true, kDefaultMask, false, "Size5BuildingsNoDetourFits"},
    {2, Barrier::kRough, 2, true, kDefaultMask, false, "Size2RoughNoDetourFits"},
    {2, Barrier::kWall, 3, true, kDefaultMask, true, "Size2WallDetourFits"},
    {3, Barrier::kWall, 4, true, kDefaultMask, true, "Size3WallDetourFits"},
    {4, Barrier::kWall, 5, true, kDefaultMask, true, "Size4WallDetourFits"},
    {5, Barrier::kWall, 6, true, kDefaultMask, true, "Size5WallDetourFits"},
    {2, Barrier::kBuildings, 3, true, kDefaultMask, true, "Size2BuildingsDetourFits"},
    {5, Barrier::kBuildings, 6, true, kDefaultMask, true, "Size5BuildingsDetourFits"},
    // A unit whose own searches cross rough ground may have its footprint there on a detour
    // too (its machine's one cell still keeps off it).
    {2, Barrier::kRough, 2, true, 0xa0000000u, true, "Size2RoughCrossingUnitDetours"},
    // Controls: without collision detection nothing waits and nothing re-plans; a unit of
    // size 1 is as wide as its machine, and goes round the wall's right end (one column
    // wide, too narrow for the others).
    {2, Barrier::kWall, 2, false, kDefaultMask, false, "Size2WallCollisionOff"},
    {1, Barrier::kWall, 1, true, kDefaultMask, true, "Size1Wall"},
};

INSTANTIATE_TEST_SUITE_P(WideUnits, DetourTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DetourCase>& info) { return std::string(info.param.name); });

}  // namespace
