// Reservations through orders in both path modes, and what a released reservation leaves of
// the terrain: after every step the map holds the terrain's cells plus the marks of the
// agents on it (each one's held cell and reserved footprint), nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pathfinding/simulation/simulation_manager.h"
#include "tests/pathfinding/simulation/simulation_fixture.h"
#include "tests/pathfinding/simulation/map_marks.h"

namespace {

using simtest::SimulationFixture;

constexpr uint32_t kReserved = 0x80000000u;
constexpr uint32_t kWall = 0x20000000u;
constexpr uint32_t kFrameMs = 33;

class ReservationTest : public SimulationFixture {
 protected:
  void Run(double seconds) {
    for (int frame = 0; frame < static_cast<int>(seconds * 30.0); ++frame) {
      sources.now += kFrameMs;
      manager->Update(sources.now);
    }
  }

  // The terrain (the cells last given to the manager) plus every live agent's marks.
  void ExpectOnlyLiveMarks(const std::string& when) {
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*manager->Map(), terrain_.data(), *manager)) << when;
  }

  bool Queued(const Agent* agent) const {
    const PathRequestQueue& queue = manager->RequestQueue();
    for (int32_t i = 0; i < queue.Count(); ++i) {
      if (queue.At(i).objectId == agent->m_uObjectID) return true;
    }
    return false;
  }
};

// ---- A queued request served in Internal Path Mode ----

// The first unit's request was queued, then served with the mode switched on: it keeps its
// target reserved, so a second order onto the same tile sends the second unit elsewhere.
TEST_F(ReservationTest, QueuedRequestServedInInternalModeKeepsItsTargetReserved) {
  MakeMap(24, 24);
  Agent* first = Place(2, 2, 1, 8.0f);
  Agent* second = Place(2, 20, 1, 8.0f);
  const int32_t target = Tile(12, 12);
  Execute({first}, target);
  manager->InternalPathMode = true;
  Run(0.1);
  ASSERT_EQ(first->m_nState, kAgentMovingInternal);
  EXPECT_EQ(first->ReservedTile(), target);
  ExpectOnlyLiveMarks("first served");

  Execute({second}, target);
  EXPECT_NE(second->m_nTargetTile, target);
  Run(20.0);  // one cell a second at the machine's own speed
  EXPECT_EQ(first->m_movement.currentCell, target);
  EXPECT_EQ(second->m_movement.currentCell, second->m_nTargetTile);
  EXPECT_NE(second->m_movement.currentCell, target);
  EXPECT_TRUE(first->IsMovementDone() && second->IsMovementDone());
  ExpectOnlyLiveMarks("both arrived");
}

// ---- An order served at once while a queued request waits ----

struct PendingCase {
  const char* name;
  // The unit was walking when the queued order came: serving turned it into a stop, so the
  // order waits as the wanted flag alone, with no entry in the queue.
  bool walking;
};

class PendingRequestTest : public ReservationTest, public ::testing::WithParamInterface<PendingCase> {};

// Queued order, an order in Internal Path Mode before the first is served, then a queued
// order again: the unit ends where the last order sent it, holding that one reservation.
TEST_P(PendingRequestTest, OrderServedAtOnceEndsTheQueuedRequest) {
  MakeMap(24, 24);
  Agent* unit = Place(2, 2, 1, 6.0f);
  if (GetParam().walking) {
    Execute({unit}, Tile(2, 20));
    Run(1.0);
    ASSERT_EQ(unit->m_nState, kAgentMoving);
  }
  Execute({unit}, Tile(20, 2));
  if (GetParam().walking) {
    Run(0.04);  // one frame
    ASSERT_EQ(unit->m_nState, kAgentStopping);
  }
  ASSERT_TRUE(unit->m_boPathWanted);

  manager->InternalPathMode = true;
  Execute({unit}, Tile(20, 20));
  EXPECT_FALSE(unit->m_boPathWanted);
  EXPECT_FALSE(Queued(unit));
  EXPECT_EQ(unit->ReservedTile(), Tile(20, 20));
  Run(0.5);

  manager->InternalPathMode = false;
  const int32_t last = Tile(12, 12);
  Execute({unit}, last);
  Run(10.0);
  EXPECT_EQ(unit->m_movement.currentCell, last);
  EXPECT_TRUE(unit->IsMovementDone());
  EXPECT_FALSE(unit->m_boPathWanted);
  EXPECT_EQ(unit->ReservedTile(), last);
  ExpectOnlyLiveMarks("after the last order");
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingRequestTest,
                         ::testing::Values(PendingCase{"Idle", false}, PendingCase{"Walking", true}),
                         [](const ::testing::TestParamInfo<PendingCase>& info) { return std::string(info.param.name); });

// ---- Groups in both path modes ----

class GroupTest : public ReservationTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Units of sizes 1 to 6 spread over a 40 x 40 map.
  std::vector<Agent*> PlaceSizes() {
    MakeMap(40, 40);
    manager->InternalPathMode = GetParam();
    std::vector<Agent*> units;
    const int32_t spots[6][2] = {{2, 2}, {2, 16}, {2, 30}, {30, 2}, {30, 14}, {28, 28}};
    for (int32_t size = 1; size <= 6; ++size) {
      units.push_back(Place(spots[size - 1][0], spots[size - 1][1], size, 6.0f));
    }
    return units;
  }
};

// Every unit of a tight group reaches the tile, in the queued mode and at once alike, and
// each keeps the tile reserved.
TEST_P(GroupTest, TightGroupReachesTheTile) {
  std::vector<Agent*> units = PlaceSizes();
  manager->TargetGroupType = 1;
  const int32_t tile = Tile(16, 16);
  Command order;
  Move(order, {units[0], units[1], units[2], units[3], units[4], units[5]}, tile);
  manager->ExecuteCommand(order);
  Run(35.0);  // Internal Path Mode walks at the machine's own speed, one cell a second
  for (const Agent* unit : units) {
    SCOPED_TRACE(unit->m_nAgentSize);
    EXPECT_EQ(unit->m_movement.currentCell, tile);
    EXPECT_TRUE(unit->IsMovementDone());
    EXPECT_EQ(unit->m_nTargetTile, tile);
    EXPECT_EQ(unit->ReservedTile(), tile);
  }
  ExpectOnlyLiveMarks("after the group arrived");
}

// Ring targets end reserved for their units, distinct, in both modes.
TEST_P(GroupTest, RingTargetsEndReservedForTheirUnits) {
  std::vector<Agent*> units = PlaceSizes();
  Command order;
  Move(order, {units[0], units[1], units[2], units[3], units[4], units[5]}, Tile(14, 14));
  manager->ExecuteCommand(order);
  ExpectOnlyLiveMarks("after the order");
  Run(35.0);  // Internal Path Mode walks at the machine's own speed, one cell a second
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(units[i]->m_nAgentSize);
    EXPECT_EQ(units[i]->m_movement.currentCell, units[i]->m_nTargetTile);
    EXPECT_TRUE(units[i]->IsMovementDone());
    EXPECT_EQ(units[i]->ReservedTile(), units[i]->m_nTargetTile);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(units[i]->m_nTargetTile, units[j]->m_nTargetTile);
  }
  ExpectOnlyLiveMarks("after the group arrived");
}

// A tight group rests on one tile; one member leaves. The others still reserve the tile, so
// its marks stay, and a later ring order onto it sends its unit beside the group, not into it.
TEST_P(GroupTest, MembersThatStayKeepTheSharedTileReserved) {
  std::vector<Agent*> units = PlaceSizes();
  manager->TargetGroupType = 1;
  const int32_t tile = Tile(16, 16);
  Command order;
  Move(order, {units[0], units[1], units[3]}, tile);  // sizes 1, 2 and 4
  manager->ExecuteCommand(order);
  Run(35.0);
  ASSERT_EQ(units[3]->m_movement.currentCell, tile);
  ExpectOnlyLiveMarks("after the group arrived");

  manager->TargetGroupType = 0;
  Execute({units[3]}, Tile(30, 30));  // the largest member leaves
  ExpectOnlyLiveMarks("after one member left");
  Execute({units[5]}, tile);
  EXPECT_NE(units[5]->m_nTargetTile, tile);
  Run(40.0);
  for (const Agent* stays : {units[0], units[1]}) {
    EXPECT_EQ(stays->m_movement.currentCell, tile);
    EXPECT_EQ(stays->ReservedTile(), tile);
  }
  EXPECT_EQ(units[5]->m_movement.currentCell, units[5]->m_nTargetTile);
  ExpectOnlyLiveMarks("after the newcomer arrived");
}

// A tight order onto the tile a unit already rests on: the tile is that unit's, not the
// newcomer's group's, so the newcomer stops beside it instead of on top of it.
TEST_F(ReservationTest, ATightOrderOntoARestingUnitsTileStopsBesideIt) {
  MakeMap(24, 24);
  Agent* resting = Place(12, 12, 2, 6.0f);
  Agent* newcomer = Place(2, 2, 4, 6.0f);
  manager->TargetGroupType = 1;
  const int32_t tile = Tile(12, 12);
  Execute({newcomer}, tile);
  Run(10.0);
  EXPECT_EQ(resting->m_movement.currentCell, tile);
  EXPECT_EQ(resting->ReservedTile(), tile);
  const int32_t at = newcomer->m_movement.currentCell;
  const int32_t row = at / 24, column = at % 24;
  EXPECT_TRUE(row + 4 <= 12 || row >= 14 || column + 4 <= 12 || column >= 14)
      << "the newcomer rests at row " << row << " column " << column << " over the resting unit";
  ExpectOnlyLiveMarks("after the order");
}

// A building whose footprint overlaps a unit's reserved one keeps its marks when the unit
// is sent elsewhere.
TEST_F(ReservationTest, AReservationLetGoKeepsAnOverlappingOne) {
  MakeMap(16, 16);
  Agent* building = Place(4, 4, 4, 0.0f);
  building->SetReservedMask(kAgentImmobileReservedMask);
  Agent* unit = Place(12, 12, 2, 4.0f);
  unit->ReserveTile(Tile(7, 7));  // overlaps the building's corner cell
  ExpectOnlyLiveMarks("overlapping");
  unit->ReleaseReservation();
  EXPECT_EQ(Cell(Tile(7, 7)), kAgentImmobileReservedMask);
  ExpectOnlyLiveMarks("let go");
}

INSTANTIATE_TEST_SUITE_P(PathModes, GroupTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Internal" : "Queued"; });

// ---- A released reservation keeps the terrain's bits ----

class TerrainBitsTest : public ReservationTest {
 protected:
  // A 16 x 16 map with the terrain bits under the building's 4 x 4 footprint at (4, 4):
  // painted obstruction over its left half and, on one cell, the reservation bit itself.
  void MakeTerrain() {
    std::vector<uint32_t> cells(16 * 16, 0u);
    for (int32_t r = 4; r < 8; ++r) {
      for (int32_t c = 4; c < 6; ++c) cells[static_cast<size_t>(r * 16 + c)] = kWall | 0x0102u;
    }
    cells[7 * 16 + 7] = kReserved | kWall;
    MakeMap(16, 16, cells);
  }
  Agent* PlaceBuilding() {
    Agent* building = Place(4, 4, 4, 0.0f);
    building->SetReservedMask(kAgentImmobileReservedMask);
    return building;
  }
};

TEST_F(TerrainBitsTest, DeletingABuildingKeepsTheTerrainUnderIt) {
  MakeTerrain();
  Agent* building = PlaceBuilding();
  Agent* unit = Place(10, 10);
  ExpectOnlyLiveMarks("placed");
  building->RemoveFromMap();
  ExpectOnlyLiveMarks("deleted");
  EXPECT_EQ(Cell(Tile(5, 4)), kWall | 0x0102u);
  EXPECT_EQ(Cell(Tile(5, 6)), 0u);

  // A unit ordered across the footprint goes round the painted half.
  manager->InternalPathMode = false;
  Execute({unit}, Tile(5, 1));
  Run(0.1);
  const IntArray& path = unit->m_movement.path;
  ASSERT_GT(path.count, 1);
  for (int32_t i = 0; i < path.count; ++i) EXPECT_EQ(Cell(path.data[i]) & kWall, 0u) << path.data[i];
}

TEST_F(TerrainBitsTest, CollisionSwitchKeepsTheTerrainUnderAReservation) {
  MakeTerrain();
  PlaceBuilding();
  manager->SetCollisionDetect(true);  // the reservation drops bit 31
  ExpectOnlyLiveMarks("collision on");
  EXPECT_EQ(Cell(Tile(7, 7)), kReserved | kWall);
  manager->SetCollisionDetect(false);
  ExpectOnlyLiveMarks("collision off");
}

// An edit paints obstruction under a standing building: the refresh removes it, and its
// reservation (made on the cells before the edit) leaves the new terrain alone.
TEST_F(TerrainBitsTest, BuildingRemovedByAnEditLeavesThePaintedCells) {
  MakeMap(16, 16);
  Agent* building = PlaceBuilding();
  Place(10, 10);
  std::vector<uint32_t> painted(16 * 16, 0u);
  for (int32_t r = 3; r < 9; ++r) {
    for (int32_t c = 3; c < 9; ++c) painted[static_cast<size_t>(r * 16 + c)] = kWall;
  }
  terrain_ = painted;
  ASSERT_TRUE(manager->UpdateMapCells(16, 16, terrain_.data()));
  manager->RemoveObstructedAgents();
  manager->ReserveAllTargets();
  EXPECT_EQ(building->m_nState, kAgentRemoved);
  ExpectOnlyLiveMarks("after the edit");
}

// The manager that owns the objects keeps their marks, whichever map the core bound last: a
// building removed after another manager bound its map, and ours was bound again, leaves the
// painted cells under it; the other map is not touched.
TEST_F(TerrainBitsTest, ARemovalKeepsThePaintedCellsWhicheverMapWasBound) {
  MakeTerrain();
  Agent* building = PlaceBuilding();
  // A building placed with the tools holds no cell.
  building->ReleaseOccupancy();
  {
    SimulationManager other;
    const std::vector<uint32_t> cells(16 * 16, 0x0303u);
    ASSERT_TRUE(other.SetMap(16, 16, cells.data(), CountedPtr<qv::TileOverlayTarget>()));
    // Our building's reservation let go of while the other map is bound.
    building->SetCollisionDetect(true);
    EXPECT_EQ(std::vector<uint32_t>(other.Map()->cells, other.Map()->cells + 16 * 16), cells);
    ASSERT_EQ(SetMap(manager->Map()), 1);  // ours bound again by hand
    building->RemoveFromMap();
    EXPECT_EQ(Cell(Tile(5, 4)), kWall | 0x0102u);
    EXPECT_EQ(Cell(Tile(7, 7)), kReserved | kWall);
    ExpectOnlyLiveMarks("removed after a rebinding");
  }
  // The other manager and its map are gone; nothing dangles.
  Agent* second = PlaceBuilding();
  second->RemoveFromMap();
  EXPECT_EQ(Cell(Tile(5, 4)), kWall | 0x0102u);
  ExpectOnlyLiveMarks("a second building removed");
}

// An agent its manager let go of (a command may still name it after the scenario was
// cleared) has no marks on the next map: removing it there changes nothing.
TEST_F(TerrainBitsTest, AnAgentFromAClearedScenarioLeavesTheNextMapAlone) {
  MakeMap(16, 16);
  CountedPtr<Agent> kept(PlaceBuilding());
  manager->Reset();
  MakeTerrain();
  const std::vector<uint32_t> before(manager->Map()->cells, manager->Map()->cells + 16 * 16);
  Command order;
  Move(order, {kept.Get()}, Tile(4, 4));
  manager->ExecuteCommand(order);
  Run(1.0);
  kept->RemoveFromMap();
  EXPECT_EQ(std::vector<uint32_t>(manager->Map()->cells, manager->Map()->cells + 16 * 16), before);
}

// A manager with objects but no map of its own removes nothing.
TEST_F(ReservationTest, RemovingObstructedAgentsWithoutAMapRemovesNothing) {
  Agent* agent = manager->CreateAgent();
  manager->RemoveObstructedAgents();
  EXPECT_NE(agent->m_nState, kAgentRemoved);
}

// ---- Where an order leaves a unit ----

struct StopShortCase {
  const char* name;
  bool internal;
};

class StopShortTest : public ReservationTest, public ::testing::WithParamInterface<StopShortCase> {
 protected:
  // Every unit at rest where its target and reservation say, and a refresh that changes no
  // cell removes none of them.
  void ExpectResting(const std::vector<Agent*>& units) {
    for (const Agent* unit : units) {
      SCOPED_TRACE(unit->m_nAgentSize);
      EXPECT_TRUE(unit->IsMovementDone());
      EXPECT_EQ(unit->m_movement.currentCell, unit->m_nTargetTile);
      EXPECT_EQ(unit->ReservedTile(), unit->m_nTargetTile);
      EXPECT_TRUE(manager->TerrainAllows(unit->m_nTargetTile, unit->m_nAgentSize, unit->m_uAgentObstructedTestMask));
    }
    ExpectOnlyLiveMarks("at rest");
    ASSERT_TRUE(manager->UpdateMapCells(rows_, columns_, terrain_.data()));
    manager->RemoveObstructedAgents();
    manager->ReserveAllTargets();
    for (const Agent* unit : units) EXPECT_NE(unit->m_nState, kAgentRemoved) << unit->m_nAgentSize;
    ExpectOnlyLiveMarks("after a refresh that changed nothing");
  }
  // No two of them overlap unless both rest on shared.
  void ExpectApart(const std::vector<Agent*>& units, int32_t shared) {
    for (size_t i = 0; i < units.size(); ++i) {
      for (size_t j = i + 1; j < units.size(); ++j) {
        const int32_t a = units[i]->m_movement.currentCell, b = units[j]->m_movement.currentCell;
        if (a == shared && b == shared) continue;
        const int32_t na = units[i]->m_nAgentSize, nb = units[j]->m_nAgentSize;
        const bool overlap = a / columns_ < b / columns_ + nb && b / columns_ < a / columns_ + na &&
                             a % columns_ < b % columns_ + nb && b % columns_ < a % columns_ + na;
        EXPECT_FALSE(overlap) << "sizes " << na << " and " << nb << " rest overlapping";
      }
    }
  }
};

// A tight group sent into rock: each member stops beside it, takes where it stops as its
// place, and no edit that leaves the rock as it was sends it away.
TEST_P(StopShortTest, TightGroupOntoRockKeepsWhereItStops) {
  std::vector<uint32_t> cells(24 * 24, 0u);
  for (int32_t r = 10; r < 16; ++r) {
    for (int32_t c = 10; c < 16; ++c) cells[static_cast<size_t>(r * 24 + c)] = 0x10000000u;
  }
  MakeMap(24, 24, cells);
  manager->InternalPathMode = GetParam().internal;
  manager->TargetGroupType = 1;
  std::vector<Agent*> units = {Place(2, 2, 1, 6.0f), Place(2, 8, 2, 6.0f), Place(20, 2, 3, 6.0f)};
  Command order;
  Move(order, {units[0], units[1], units[2]}, Tile(12, 12));
  manager->ExecuteCommand(order);
  Run(40.0);
  ExpectResting(units);
  ExpectApart(units, -1);
}

// A size-3 unit sent tight onto a cell beside a wall, and a size-6 one onto the map's last
// corner: the footprint does not fit there, so each rests where it does. The size-1 one sent
// with it, listed after it, takes the corner.
TEST_P(StopShortTest, FootprintThatDoesNotFitRestsWhereItDoes) {
  std::vector<uint32_t> cells(20 * 20, 0u);
  for (int32_t r = 0; r < 20; ++r) cells[static_cast<size_t>(r * 20 + 9)] = kWall;
  MakeMap(20, 20, cells);
  manager->InternalPathMode = GetParam().internal;
  manager->TargetGroupType = 1;
  Agent* three = Place(14, 2, 3, 6.0f);
  Agent* six = Place(2, 12, 6, 6.0f);
  Agent* one = Place(4, 12, 1, 6.0f);
  Execute({three}, Tile(10, 7));
  Command corner;
  Move(corner, {six, one}, Tile(19, 19));
  manager->ExecuteCommand(corner);
  // No reservation runs off the map, so none leaves marks behind.
  for (const Agent* unit : {three, six, one}) {
    if (unit->ReservedTile() < 0) continue;
    EXPECT_LE(unit->ReservedTile() / 20 + unit->m_nAgentSize, 20);
    EXPECT_LE(unit->ReservedTile() % 20 + unit->m_nAgentSize, 20);
  }
  ExpectOnlyLiveMarks("after the orders");
  Run(40.0);
  ExpectResting({three, six, one});
  EXPECT_NE(six->m_movement.currentCell, Tile(19, 19));
  EXPECT_EQ(one->m_movement.currentCell, Tile(19, 19));
  ExpectApart({six, one}, Tile(19, 19));
  // One member leaves, from the corner to the wall's far side: what the others reserve stays
  // marked, and nothing more.
  Execute({one}, Tile(2, 2));
  ExpectOnlyLiveMarks("one member left");
  Run(30.0);  // Internal Path Mode walks at the machine's own speed, one cell a second
  ExpectResting({three, six, one});
}

// A group ordered onto one of its members, a size-2 unit boxed in by rough ground that no
// footprint of its size can leave, while a size-1 unit comes in along a one-cell corridor.
// The member that cannot move stays where it is; no other member's target lies over it, so
// none comes to rest on top of it.
TEST_P(StopShortTest, MemberThatCannotMoveIsNotCoveredByAnother) {
  constexpr uint32_t kRough = 0x10000000u;
  std::vector<uint32_t> cells(16 * 16, 0u);
  for (int32_t r = 0; r < 16; ++r) {
    for (int32_t c = 0; c < 10; ++c) cells[static_cast<size_t>(r * 16 + c)] = c >= 8 ? kWall : kRough;
  }
  for (int32_t r = 4; r < 6; ++r) {
    for (int32_t c = 6; c < 8; ++c) cells[static_cast<size_t>(r * 16 + c)] = 0u;
  }
  for (int32_t i = 0; i < 4; ++i) cells[static_cast<size_t>(i * 16 + 2 + i)] = 0u;  // (0, 2) to (3, 5)
  MakeMap(16, 16, cells);
  manager->InternalPathMode = GetParam().internal;
  sources.fixedRand = 0;  // queued requests served in the command's order
  Agent* corridor = Place(0, 2, 1, 6.0f);
  Agent* boxed = Place(4, 6, 2, 6.0f);
  Command order;
  Move(order, {corridor, boxed}, Tile(4, 6));
  manager->ExecuteCommand(order);
  Run(30.0);
  EXPECT_EQ(boxed->m_movement.currentCell, Tile(4, 6));
  ExpectResting({corridor, boxed});
  ExpectApart({corridor, boxed}, -1);
}

// A unit standing inside another's reserved place (as a file may put them), sent tight onto
// rock: the free cell nearest the rock lies just past that place, and the unit walks out
// across it to rest there, not round by the open ground behind it.
TEST_P(StopShortTest, UnitAmongReservationsRestsNearestTheRock) {
  constexpr uint32_t kRough = 0x10000000u;
  std::vector<uint32_t> cells(16 * 16, 0u);
  for (int32_t r = 0; r < 9; ++r) {
    for (int32_t c = 0; c < 16; ++c) {
      const bool open = r >= 6 && ((c >= 5 && c <= 7) || (c == 4 && r != 7));
      if (!open) cells[static_cast<size_t>(r * 16 + c)] = kRough;
    }
  }
  MakeMap(16, 16, cells);
  manager->InternalPathMode = GetParam().internal;
  manager->TargetGroupType = 1;
  Agent* unit = Place(8, 7, 1, 6.0f);
  Agent* big = Place(6, 5, 3, 6.0f);
  Execute({unit}, Tile(5, 5));
  Run(20.0);
  // (6, 4), beside the rock and the reserved place, is 1.41 from the tile; (8, 4), the
  // nearest cell reached round by the open rows, is 3.41.
  EXPECT_EQ(unit->m_movement.currentCell, Tile(6, 4));
  ExpectResting({unit, big});
  ExpectApart({unit, big}, -1);
}

// A building put across a walking unit's way (collision detection off: its machine tests
// nothing): the unit stops, searches again and goes round it, never through it.
TEST_P(StopShortTest, BuildingPutInAWalkersWayIsWalkedRound) {
  MakeMap(20, 20);
  manager->InternalPathMode = GetParam().internal;
  Agent* walker = Place(10, 1, 2, 6.0f);
  Execute({walker}, Tile(10, 17));
  Run(0.5);
  ASSERT_FALSE(walker->IsMovementDone());
  const int32_t building = Tile(8, 9);
  ASSERT_TRUE(manager->FootprintClearOfObjects(building, 4));
  Agent* placed = Place(8, 9, 4, 0.0f);
  placed->ReleaseOccupancy();  // as the tools place one
  manager->ReplanAcross(building, 4);
  // In Internal Path Mode the machine plans one cell wide, so only its cell keeps out.
  const int32_t extent = GetParam().internal ? 1 : 2;
  for (int frame = 0; frame < 30 * 20; ++frame) {
    sources.now += kFrameMs;
    manager->Update(sources.now);
    const int32_t cell = walker->m_movement.currentCell;
    const int32_t row = cell / 20, column = cell % 20;
    ASSERT_FALSE(row < 12 && row + extent > 8 && column < 13 && column + extent > 9)
        << "the walker stands in the building at row " << row << " column " << column;
  }
  EXPECT_TRUE(walker->IsMovementDone());
  EXPECT_EQ(walker->m_movement.currentCell, Tile(10, 17));
  ExpectOnlyLiveMarks("after the walk round");
  // Where it stands, and the cell it approaches, take no building.
  EXPECT_FALSE(manager->FootprintClearOfObjects(Tile(9, 14), 4));
}

INSTANTIATE_TEST_SUITE_P(PathModes, StopShortTest,
                         ::testing::Values(StopShortCase{"Queued", false}, StopShortCase{"Internal", true}),
                         [](const ::testing::TestParamInfo<StopShortCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- A release takes back only its own marks ----

// Reservations overlapping each other, a tight group's shared tile, a building and painted
// terrain bits under them: after every single release the map is exactly the terrain plus
// the marks of the objects still holding theirs, and once all are gone, the terrain alone.
TEST_F(TerrainBitsTest, EachReleaseLeavesTheTerrainAndTheOthersMarks) {
  MakeTerrain();
  Agent* building = PlaceBuilding();
  std::vector<Agent*> objects = {building};
  for (int32_t i = 0; i < 3; ++i) objects.push_back(Place(10, 10 + i, 1 + i % 3));
  // Two units of different sizes share one tile, as a tight group does.
  objects.push_back(Place(1, 1, 3));
  objects.push_back(Place(12, 1, 2));
  objects.back()->ReserveTile(Tile(1, 1));
  // One overlaps the building's corner over the painted reservation bit.
  objects.push_back(Place(14, 14, 2));
  objects.back()->ReserveTile(Tile(7, 7));
  ExpectOnlyLiveMarks("all reserved");
  for (Agent* object : objects) {
    object->ReleaseReservation();
    ExpectOnlyLiveMarks("released object " + std::to_string(object->m_uObjectID));
  }
  for (Agent* object : objects) object->RemoveFromMap();
  EXPECT_TRUE(std::equal(terrain_.begin(), terrain_.end(), manager->Map()->cells));
}

// ---- Marks are counted once, by their one owner ----

// A terrain bit of the occupancy kind (painted with "HEX Obstruction" 40000000) is the
// terrain's: units crossing the cell and standing on it, an edit while one stands there and
// the walk on leave it, and a building is still refused there afterwards.
class PaintedOccupancyTest : public ReservationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PaintedOccupancyTest, UnitsCrossingAPaintedCellLeaveItPainted) {
  constexpr uint32_t kPainted = 0x40000000u;
  std::vector<uint32_t> cells(12 * 12, 0x11u);
  cells[5 * 12 + 5] |= kPainted;
  MakeMap(12, 12, cells);
  manager->InternalPathMode = GetParam();
  Agent* small = Place(5, 1, 1, 2.0f);
  Agent* large = Place(1, 5, 2, 2.0f);
  Execute({small}, Tile(5, 10));
  Execute({large}, Tile(9, 5));
  bool largeStoodThere = false;
  bool stoodThere = false;
  bool edited = false;
  for (int frame = 0; frame < 300 && !(small->IsMovementDone() && large->IsMovementDone() && edited); ++frame) {
    sources.now += kFrameMs;
    manager->Update(sources.now);
    const bool onIt = small->HeldCell() == Tile(5, 5);
    stoodThere = stoodThere || onIt;
    largeStoodThere = largeStoodThere || large->HeldCell() == Tile(5, 5);
    if (onIt && !edited) {
      // A heights edit while a unit holds the painted cell: the new cells plus the marks.
      for (uint32_t& cell : terrain_) cell = (cell & ~0xffu) | 0x12u;
      manager->ApplyTerrainEdit(12, 12, terrain_.data());
      edited = true;
    }
    ExpectOnlyLiveMarks("frame " + std::to_string(frame));
    if (HasFailure()) return;
  }
  EXPECT_TRUE(stoodThere);
  EXPECT_TRUE(largeStoodThere);
  EXPECT_TRUE(edited);
  EXPECT_EQ(small->m_movement.currentCell, Tile(5, 10));
  EXPECT_EQ(large->m_movement.currentCell, Tile(9, 5));
  EXPECT_EQ(Cell(Tile(5, 5)), terrain_[Tile(5, 5)]);
  EXPECT_EQ(manager->PlaceObject(Tile(5, 5), 1, SimulationManager::ObjectKind::kImmobile, 0.0f), nullptr);
  EXPECT_NE(manager->PlaceObject(Tile(7, 5), 1, SimulationManager::ObjectKind::kImmobile, 0.0f), nullptr);
}

INSTANTIATE_TEST_SUITE_P(PathModes, PaintedOccupancyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Internal" : "Queued"; });

// An object belongs to the manager that took it in: another manager refuses it (its marks
// would stay behind on the first map for good), and so does its own a second time. Each
// refusal is a counted fault; nothing of the object's marks moves.
TEST_F(ReservationTest, AnObjectIsTakenInOnceAndItsMarksStayWithItsOwner) {
  MakeMap(12, 12);
  Agent* unit = Place(3, 3, 2);
  Execute({unit}, Tile(8, 8));
  Run(0.2);
  ASSERT_FALSE(unit->IsMovementDone());
  {
    SimulationManager other;
    const std::vector<uint32_t> cells(12 * 12, 0u);
    ASSERT_TRUE(other.SetMap(12, 12, cells.data(), CountedPtr<qv::TileOverlayTarget>()));
    EXPECT_FALSE(other.AddObject(unit));
    EXPECT_EQ(other.ObjectCount(), 0);
    EXPECT_EQ(other.Marks().Faults(), 1u);
    EXPECT_EQ(std::vector<uint32_t>(other.Map()->cells, other.Map()->cells + 12 * 12), cells);
    ASSERT_EQ(SetMap(manager->Map()), 1);
  }
  EXPECT_EQ(unit->Marks(), &manager->Marks());
  ExpectOnlyLiveMarks("refused by another manager");
  Run(10.0);
  EXPECT_EQ(unit->m_movement.currentCell, Tile(8, 8));
  ExpectOnlyLiveMarks("arrived");

  // Letting go twice takes each mark once.
  unit->RemoveFromMap();
  unit->RemoveFromMap();
  unit->ReleaseReservation();
  EXPECT_EQ(manager->Marks().Faults(), 0u);
  EXPECT_TRUE(std::equal(terrain_.begin(), terrain_.end(), manager->Map()->cells));

  EXPECT_FALSE(manager->AddObject(unit));
  EXPECT_EQ(manager->ObjectCount(), 1);
  EXPECT_EQ(manager->Marks().Faults(), 1u);
}

// ---- Placement, loads and edits as single operations ----

TEST_F(ReservationTest, PlaceObjectRefusesTakenGroundAndSendsWalkersRound) {
  MakeMap(16, 16);
  manager->SetCollisionDetect(true);
  Agent* unit = manager->PlaceObject(Tile(2, 2), 2, SimulationManager::ObjectKind::kUnit, 3.0f);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->m_fAgentVelocity, 3.0f);
  EXPECT_EQ(unit->ReservedTile(), Tile(2, 2));
  EXPECT_TRUE(unit->HoldsCell());
  // With collision detection on the unit's reservation carries no bit, yet the place is its.
  EXPECT_EQ(manager->PlaceObject(Tile(3, 3), 1, SimulationManager::ObjectKind::kUnit, 1.0f), nullptr);
  EXPECT_EQ(manager->PlaceObject(Tile(15, 15), 2, SimulationManager::ObjectKind::kImmobile, 1.0f), nullptr);

  Execute({unit}, Tile(2, 12));
  Run(0.5);
  ASSERT_FALSE(unit->IsMovementDone());
  Agent* building = manager->PlaceObject(Tile(0, 7), 4, SimulationManager::ObjectKind::kImmobile, 1.0f);
  ASSERT_NE(building, nullptr);
  EXPECT_EQ(building->m_fAgentVelocity, 0.0f);
  EXPECT_FALSE(building->HoldsCell());
  EXPECT_TRUE(Queued(unit));
  ExpectOnlyLiveMarks("placed");
}

TEST_F(ReservationTest, AnEditReportsWhomItRemovedAndWhomItSentRound) {
  MakeMap(16, 16);
  Agent* standing = Place(12, 2);
  Agent* walker = Place(2, 0, 1, 0.5f);
  Execute({walker}, Tile(2, 15));
  Run(0.2);
  ASSERT_FALSE(walker->IsMovementDone());

  // Heights only: nothing removed, nobody sent round.
  std::vector<uint32_t> cells = terrain_;
  for (uint32_t& cell : cells) cell |= 0x17u;
  SimulationManager::EditResult heights = manager->ApplyTerrainEdit(16, 16, cells.data());
  terrain_ = cells;
  EXPECT_TRUE(heights.updated);
  EXPECT_TRUE(heights.removed.empty());
  EXPECT_TRUE(heights.replanned.empty());
  ExpectOnlyLiveMarks("heights edited");

  // A wall under the standing unit and across the walker's way.
  cells[static_cast<size_t>(Tile(12, 2))] |= kWall;
  for (int32_t r = 0; r < 6; ++r) cells[static_cast<size_t>(Tile(r, 10))] |= kWall;
  SimulationManager::EditResult walls = manager->ApplyTerrainEdit(16, 16, cells.data());
  terrain_ = cells;
  EXPECT_EQ(walls.removed, std::vector<Agent*>{standing});
  EXPECT_EQ(walls.replanned, std::vector<Agent*>{walker});
  EXPECT_EQ(standing->m_nState, kAgentRemoved);
  EXPECT_TRUE(Queued(walker));
  ExpectOnlyLiveMarks("walls painted");
}

}  // namespace
