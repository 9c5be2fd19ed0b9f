#include "pathfinding/simulation/agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "foundation/profiler.h"
#include "tests/pathfinding/simulation/agent_fixture.h"

namespace {

using qv::testing::AgentTest;

std::vector<int32_t> PathCells(const Agent& agent) {
  const IntArray& path = agent.m_movement.path;
  return std::vector<int32_t>(path.data, path.data + path.count);
}

// Updates every 100 ms from `from` until the agent leaves `state` or `until` passes;
// returns the time of the last update.
uint32_t UpdateWhile(Agent& agent, int32_t state, uint32_t from, uint32_t until, float factor = 1.0f) {
  uint32_t now = from;
  for (; now <= until && agent.m_nState == state; now += 100) agent.Update(now, factor);
  return now - 100;
}

TEST_F(AgentTest, IdsComeFromTheProcessWideCounterStartingAtOne) {
  Agent* first = MakeAgent();
  Agent* second = MakeAgent();
  EXPECT_EQ(first->m_uObjectID, 1u);
  EXPECT_EQ(second->m_uObjectID, 2u);
  EXPECT_EQ(second->m_movement.ownerId, 2u);
  EXPECT_EQ(qv::NextAgentId(), 3u);
  qv::ResetAgentIdCounter(40);
  EXPECT_EQ(MakeAgent()->m_uObjectID, 40u);
}

TEST_F(AgentTest, NewAgentHasDefaultsAndAOneCellMachine) {
  const Agent* agent = MakeAgent();
  EXPECT_EQ(agent->m_nState, kAgentIdle);
  EXPECT_EQ(agent->m_nAgentSize, 1);
  EXPECT_EQ(agent->m_uAgentObstructedTestMask, 0xb0000000u);
  EXPECT_EQ(agent->m_uAgentReservedMask, 0x80000000u);
  EXPECT_EQ(agent->m_fAgentVelocity, 1.0f);
  EXPECT_EQ(agent->ReservedTile(), -1);
  EXPECT_EQ(agent->m_nTargetTile, 0);
  EXPECT_EQ(agent->m_nFallbackTile, 0);
  EXPECT_EQ(agent->m_boPathWanted, 0);
  const MovementMachine& m = agent->m_movement;
  EXPECT_EQ(m.state, 1);
  EXPECT_EQ(m.size, 1);
  EXPECT_EQ(m.occupyBits, 0x40000000u);
  EXPECT_EQ(m.searchMask, 0xb0000000u);
  EXPECT_EQ(m.testMask, 0x70000000u);
  EXPECT_EQ(m.speed, 1000u);
  EXPECT_EQ(m.flags, kMovementOccupancyTracking);  // collision test off
}

// The reservation covers the agent's footprint; the occupancy is the one cell its
// movement machine stands on, whatever the agent's size.
TEST_F(AgentTest, ReserveUsesTheAgentsFootprintAndOccupyTheMachinesCell) {
  Grid2D* map = BindMap(8, 8);
  Agent* agent = MakeAgent();
  agent->m_nAgentSize = 2;
  agent->OccupyTile(Cell(map, 1, 1));
  EXPECT_EQ(agent->m_movement.currentCell, Cell(map, 1, 1));
  EXPECT_EQ(agent->m_movement.rowPosition, 1.0f);
  EXPECT_EQ(agent->m_movement.columnPosition, 1.0f);
  EXPECT_TRUE(agent->HoldsCell());
  agent->ReserveTile(Cell(map, 4, 4));
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      uint32_t expected = 0;
      if (r == 1 && c == 1) expected = 0x40000000u;
      if (r >= 4 && r <= 5 && c >= 4 && c <= 5) expected = 0x80000000u;
      EXPECT_EQ(Word(map, r, c), expected) << r << "," << c;
    }
  }
  // A new reservation releases the old one first.
  agent->ReserveTile(Cell(map, 5, 5));
  EXPECT_EQ(Word(map, 4, 4), 0u);
  EXPECT_EQ(Word(map, 6, 6), 0x80000000u);
  EXPECT_EQ(agent->ReservedTile(), Cell(map, 5, 5));
  map->cells[Cell(map, 5, 5)] |= 0x10000000u;  // rough ground stays
  agent->ReleaseReservation();
  EXPECT_EQ(agent->ReservedTile(), -1);
  EXPECT_EQ(Word(map, 5, 5), 0x10000000u);
  EXPECT_EQ(Word(map, 6, 6), 0u);
  agent->ReleaseReservation();  // nothing reserved: nothing happens
  EXPECT_EQ(Word(map, 5, 5), 0x10000000u);
}

TEST_F(AgentTest, CollisionDetectRewritesTheReservedFootprint) {
  Grid2D* map = BindMap(6, 6);
  Agent* building = MakeAgent();
  building->m_nAgentSize = 2;
  building->SetReservedMask(0xa0000000u);
  building->ReserveTile(Cell(map, 2, 2));
  EXPECT_EQ(Word(map, 3, 3), 0xa0000000u);

  building->SetCollisionDetect(true);
  EXPECT_EQ(building->m_uAgentReservedMask, 0x20000000u);
  for (int r = 2; r <= 3; ++r) {
    for (int c = 2; c <= 3; ++c) EXPECT_EQ(Word(map, r, c), 0x20000000u) << r << "," << c;
  }
  EXPECT_EQ(building->m_movement.flags, kMovementCollisionTest | kMovementOccupancyTracking);

  building->SetCollisionDetect(false);
  EXPECT_EQ(building->m_uAgentReservedMask, 0xa0000000u);
  EXPECT_EQ(Word(map, 2, 2), 0xa0000000u);
  EXPECT_EQ(building->m_movement.flags, kMovementOccupancyTracking);
}

TEST_F(AgentTest, SetReservedMaskWithoutReservationOnlyStoresIt) {
  Grid2D* map = BindMap(4, 4);
  Agent* agent = MakeAgent();
  agent->SetReservedMask(0x20000000u);
  EXPECT_EQ(agent->m_uAgentReservedMask, 0x20000000u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(map->cells[i], 0u);
}

TEST_F(AgentTest, PlaceAtTileStandsTheAgentThereWithoutMarks) {
  Grid2D* map = BindMap(10, 10);
  Agent* agent = MakeAgent();
  ASSERT_TRUE(agent->FindPath(map, 0, Cell(map, 0, 3)));
  agent->PlaceAtTile(map, Cell(map, 7, 4));
  EXPECT_EQ(agent->m_nState, kAgentIdle);
  EXPECT_EQ(agent->m_nTargetTile, Cell(map, 7, 4));
  EXPECT_EQ(agent->m_movement.currentCell, Cell(map, 7, 4));
  EXPECT_EQ(agent->m_movement.path.count, 0);
  EXPECT_EQ(agent->m_movement.rowPosition, 7.0f);
  EXPECT_EQ(agent->m_movement.columnPosition, 4.0f);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(map->cells[i], 0u);
}

TEST_F(AgentTest, FindPathFollowsTheFoundPathToItsEnd) {
  Grid2D* map = BindMap(10, 10);
  Agent* agent = MakeAgent();
  agent->PlaceAtTile(map, Cell(map, 0, 0));
  ASSERT_TRUE(agent->FindPath(map, 0, Cell(map, 0, 3)));
  EXPECT_EQ(agent->m_nState, kAgentMoving);
  EXPECT_EQ(agent->m_nTargetTile, Cell(map, 0, 3));
  EXPECT_EQ(agent->m_movement.state, 2);
  EXPECT_EQ(PathCells(*agent), (std::vector<int32_t>{0, 1, 2, 3}));
  const uint32_t arrived = UpdateWhile(*agent, kAgentMoving, 100, 10000);
  EXPECT_EQ(agent->m_nState, kAgentIdle);
  // Three straight steps of 1000 ms; the arrival shows in the update at or after 3000.
  EXPECT_GE(arrived, 3000u);
  EXPECT_LE(arrived, 3100u);
  EXPECT_EQ(agent->m_movement.currentCell, 3);
}

TEST_F(AgentTest, FindPathSearchesWithTheAgentsSizeAndKeepsAFallback) {
  // A wall with a one-cell gap at (4, 5): size 1 passes, size 2 cannot.
  Grid2D* map = BindMap(10, 10);
  for (int c = 0; c < 10; ++c) {
    if (c != 5) map->cells[Cell(map, 4, c)] = 0x20000000u;
  }
  Agent* small = MakeAgent();
  small->PlaceAtTile(map, Cell(map, 0, 0));
  EXPECT_TRUE(small->FindPath(map, 0, Cell(map, 8, 0)));

  Agent* large = MakeAgent();
  large->m_nAgentSize = 2;
  large->PlaceAtTile(map, Cell(map, 0, 0));
  large->m_nTargetTile = 55;
  EXPECT_FALSE(large->FindPath(map, 0, Cell(map, 8, 0)));
  EXPECT_EQ(large->m_nState, kAgentIdle);
  EXPECT_EQ(large->m_nTargetTile, 55);
  ASSERT_GT(large->m_movement.path.count, 0);
  const int32_t fallback = large->m_nFallbackTile;
  EXPECT_EQ(fallback, large->m_movement.path.data[large->m_movement.path.count - 1]);
  EXPECT_LE(fallback / 10, 2);  // on the near side of the wall
}

// A unit of size 2 standing in a vertical channel one cell wide (column 5), half its
// footprint on the wall: no neighbouring footprint of its size is free, so its search
// cannot leave. It walks the channel one cell wide to an exit where its footprint is free,
// on the side that leads to the target, and on from there.
struct WayOutCase {
  const char* name;
  int32_t wallFrom;  // rows wallFrom .. wallTo are wall but for column 5
  int32_t wallTo;
  int32_t targetRow;
  int32_t targetColumn;
  bool found;
};

class WayOutTest : public AgentTest, public ::testing::WithParamInterface<WayOutCase> {};

TEST_P(WayOutTest, UnitStandingPartlyOnWallWalksOutOneCellWide) {
  constexpr uint32_t kMask = 0xb0000000u;
  const WayOutCase& c = GetParam();
  Grid2D* map = BindMap(10, 10);
  for (int r = c.wallFrom; r <= c.wallTo; ++r) {
    for (int k = 0; k < 10; ++k) {
      if (k != 5) map->cells[Cell(map, r, k)] = 0x20000000u;
    }
  }
  Agent* unit = MakeAgent();
  unit->m_nAgentSize = 2;
  const int32_t start = Cell(map, 4, 5);
  unit->PlaceAtTile(map, start);
  const int32_t target = Cell(map, c.targetRow, c.targetColumn);
  ASSERT_EQ(unit->FindPath(map, 0, target), c.found);
  if (!c.found) {
    // The fallback lies beyond an exit when there is one, else where the unit stands.
    const bool exits = c.wallFrom > 1 || c.wallTo < 8;
    EXPECT_EQ(IsFootprintFree(unit->m_nFallbackTile, 2, kMask) != 0, exits);
    if (!exits) {
      EXPECT_EQ(unit->m_nFallbackTile, start);
    }
    return;
  }
  const std::vector<int32_t> path = PathCells(*unit);
  ASSERT_GE(path.size(), 2u);
  EXPECT_EQ(path.front(), start);
  EXPECT_EQ(path.back(), target);
  bool out = false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(std::abs(path[i] / 10 - path[i - 1] / 10), 1) << i;
      EXPECT_LE(std::abs(path[i] % 10 - path[i - 1] % 10), 1) << i;
      EXPECT_EQ(IsFootprintFree(path[i], 1, kMask), 1) << i;
    }
    // Once its footprint is free it stays free.
    const bool free = IsFootprintFree(path[i], 2, kMask) != 0;
    EXPECT_TRUE(free || !out) << i;
    out = out || free;
  }
  EXPECT_TRUE(out);
  UpdateWhile(*unit, kAgentMoving, 100, 60000);
  EXPECT_EQ(unit->m_nState, kAgentIdle);
  EXPECT_EQ(unit->m_movement.currentCell, target);
  EXPECT_EQ(unit->m_nTargetTile, target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WayOutTest,
    ::testing::Values(WayOutCase{"TargetBelow", 2, 6, 8, 0, true}, WayOutCase{"TargetAbove", 2, 6, 0, 8, true},
                      WayOutCase{"TargetAboveAndTheChannelClosedBelow", 3, 9, 0, 0, true},
                      WayOutCase{"TargetInTheWallBelow", 2, 9, 9, 0, false},
                      WayOutCase{"NoExit", 0, 9, 9, 0, false}),
    [](const ::testing::TestParamInfo<WayOutCase>& info) { return std::string(info.param.name); });

TEST_F(AgentTest, RequestPathLetsTheMachinePlanAndStaysInStateTwo) {
  Grid2D* map = BindMap(10, 10);
  Agent* agent = MakeAgent();
  agent->PlaceAtTile(map, Cell(map, 2, 2));
  EXPECT_TRUE(agent->RequestPath(map, 0, Cell(map, 2, 5)));
  EXPECT_EQ(agent->m_nState, kAgentMovingInternal);
  EXPECT_EQ(agent->m_nTargetTile, Cell(map, 2, 5));
  EXPECT_EQ(agent->m_movement.state, 2);
  for (uint32_t now = 100; now <= 5000; now += 100) agent->Update(now, 1.0f);
  EXPECT_EQ(agent->m_movement.state, 4);
  EXPECT_EQ(agent->m_nState, kAgentMovingInternal);

  // A machine that cannot move still reports success, and where it stays is its target.
  Agent* building = MakeAgent();
  building->m_fAgentVelocity = 0.0f;
  building->SetSpeed(0.0f);
  building->PlaceAtTile(map, Cell(map, 5, 5));
  EXPECT_TRUE(building->RequestPath(map, 0, Cell(map, 5, 8)));
  EXPECT_EQ(building->m_nState, kAgentMovingInternal);
  EXPECT_TRUE(building->IsMovementDone());
  EXPECT_EQ(building->m_nTargetTile, Cell(map, 5, 5));
  building->Update(1000, 1.0f);
  EXPECT_EQ(building->m_movement.currentCell, Cell(map, 5, 5));
}

// A target the machine's one-cell search cannot reach, inside an obstructed block: the
// unit stops on the nearest cell where its whole footprint is free, not on the nearest
// cell one cell fits, which a larger footprint would leave over the block.
struct ShortOfTargetCase {
  const char* name;
  int32_t size;
  int32_t startRow, startColumn;
  int32_t restRow, restColumn;
};
void PrintTo(const ShortOfTargetCase& c, std::ostream* out) { *out << c.name; }

class ShortOfTargetTest : public AgentTest, public ::testing::WithParamInterface<ShortOfTargetCase> {};

TEST_P(ShortOfTargetTest, MachineThatCannotReachTheTargetStopsWithTheFootprintFree) {
  const ShortOfTargetCase& c = GetParam();
  constexpr uint32_t kObstructed = 0x20000000u;
  Grid2D* map = BindMap(12, 16);
  for (int32_t r = 4; r <= 7; ++r) {
    for (int32_t column = 8; column <= 11; ++column) map->cells[Cell(map, r, column)] = kObstructed;
  }
  Agent* unit = MakeAgent();
  unit->m_nAgentSize = c.size;
  unit->PlaceAtTile(map, Cell(map, c.startRow, c.startColumn));
  const int32_t target = Cell(map, 5, 9);
  EXPECT_TRUE(unit->RequestPath(map, 0, target));
  // Where it will rest is its target from the order on: the next edit judges it there.
  EXPECT_EQ(unit->m_nTargetTile, Cell(map, c.restRow, c.restColumn));
  for (uint32_t now = 100; now <= 60000 && unit->m_movement.state == 2; now += 100) unit->Update(now, 1.0f);
  EXPECT_EQ(unit->m_movement.state, 4);
  const int32_t rest = unit->m_movement.currentCell;
  EXPECT_EQ(rest, Cell(map, c.restRow, c.restColumn)) << "at (" << rest / 16 << ", " << rest % 16 << ")";
  EXPECT_TRUE(IsFootprintFree(rest, static_cast<uint32_t>(c.size), unit->m_uAgentObstructedTestMask));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortOfTargetTest,
    ::testing::Values(
        // One cell would stop at (5, 7), beside the block; three cells fit below it.
        ShortOfTargetCase{"FromAfar", 3, 5, 1, 8, 9},
        // Already on the nearest cell one cell fits, partly over the block: it steps off.
        ShortOfTargetCase{"FromBesideTheBlock", 2, 5, 7, 5, 6},
        // A single cell fits beside the block, as before.
        ShortOfTargetCase{"OneCell", 1, 5, 1, 5, 7}),
    [](const ::testing::TestParamInfo<ShortOfTargetCase>& info) { return std::string(info.param.name); });

TEST_F(AgentTest, StopCutsThePathAfterTheCellBeingApproached) {
  Grid2D* map = BindMap(4, 10);
  Agent* agent = MakeAgent();
  agent->PlaceAtTile(map, 0);
  ASSERT_TRUE(agent->FindPath(map, 0, 6));
  agent->Update(1600, 1.0f);  // approaching cell 2
  ASSERT_EQ(agent->m_movement.nextIndex, 2);
  agent->Stop();
  EXPECT_EQ(agent->m_nState, kAgentStopping);
  EXPECT_EQ(PathCells(*agent), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(agent->m_movement.target, 2);
  UpdateWhile(*agent, kAgentStopping, 1700, 10000);
  EXPECT_EQ(agent->m_nState, kAgentStopped);
  EXPECT_EQ(agent->m_movement.currentCell, 2);
  agent->Update(20000, 1.0f);  // the manager makes it idle, not the agent
  EXPECT_EQ(agent->m_nState, kAgentStopped);
}

TEST_F(AgentTest, StopApproachingTheLastCellKeepsThePath) {
  Grid2D* map = BindMap(4, 10);
  Agent* agent = MakeAgent();
  agent->PlaceAtTile(map, 0);
  ASSERT_TRUE(agent->FindPath(map, 0, 2));
  agent->Update(1500, 1.0f);  // approaching cell 2, the last
  ASSERT_EQ(agent->m_movement.nextIndex, 2);
  agent->Stop();
  EXPECT_EQ(agent->m_nState, kAgentStopping);
  EXPECT_EQ(PathCells(*agent), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(agent->m_movement.target, 2);

  Agent* idle = MakeAgent();  // no path at all
  idle->Stop();
  EXPECT_EQ(idle->m_nState, kAgentStopping);
  EXPECT_EQ(idle->m_movement.path.count, 0);
}

TEST_F(AgentTest, SpeedChangeHalfWayScalesTheRestOfTheStep) {
  Grid2D* map = BindMap(4, 10);
  Agent* agent = MakeAgent();
  agent->PlaceAtTile(map, 0);
  ASSERT_TRUE(agent->FindPath(map, 0, 5));
  agent->Update(500, 1.0f);
  ASSERT_EQ(agent->m_movement.lastUpdate, 500u);
  ASSERT_EQ(agent->m_movement.segmentEnd, 1000u);
  agent->Update(500, 2.0f);
  EXPECT_EQ(agent->m_movement.speed, 2000u);
  EXPECT_EQ(agent->m_movement.segmentEnd - agent->m_movement.lastUpdate, 250u);
  // And back: the remaining 250 ms at double speed are 500 ms at single speed.
  agent->SetSpeed(1.0f);
  EXPECT_EQ(agent->m_movement.segmentEnd - agent->m_movement.lastUpdate, 500u);
}

TEST_F(AgentTest, SpeedIsSaturatedAndNeverDividesByZero) {
  Grid2D* map = BindMap(4, 10);
  Agent* agent = MakeAgent();
  agent->PlaceAtTile(map, 0);
  ASSERT_TRUE(agent->FindPath(map, 0, 5));
  agent->Update(500, 1.0f);
  const uint32_t end = agent->m_movement.segmentEnd;
  struct Case {
    float velocity;
    uint32_t speed;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case toZero[] = {{0.0f, 0}, {0.0009f, 0}, {-3.0f, 0}, {nan, 0}, {-inf, 0}};
  for (const Case& c : toZero) {
    agent->SetSpeed(1.0f);
    const uint32_t before = agent->m_movement.segmentEnd;
    agent->SetSpeed(c.velocity);
    EXPECT_EQ(agent->m_movement.speed, c.speed) << c.velocity;
    EXPECT_EQ(agent->m_movement.segmentEnd, before) << c.velocity;  // no rescale into or out of 0
    agent->SetSpeed(1.0f);
    EXPECT_EQ(agent->m_movement.segmentEnd, before) << c.velocity;
  }
  EXPECT_EQ(agent->m_movement.segmentEnd, end);

  agent->SetSpeed(1e30f);
  EXPECT_EQ(agent->m_movement.speed, 0xFFFFFFFFu);
  agent->SetSpeed(inf);
  EXPECT_EQ(agent->m_movement.speed, 0xFFFFFFFFu);
  agent->SetSpeed(0.001f);  // speed 1: the remaining time grows but stays reachable
  EXPECT_EQ(agent->m_movement.speed, 1u);
  EXPECT_GE(static_cast<int32_t>(agent->m_movement.segmentEnd - agent->m_movement.lastUpdate), 0);

  // A building's zero velocity through Update leaves it where it is.
  Agent* building = MakeAgent();
  building->m_fAgentVelocity = 0.0f;
  building->PlaceAtTile(map, 12);
  ASSERT_TRUE(building->FindPath(map, 0, 15));
  building->Update(100, 1.0f);
  building->Update(5000, 1.0f);
  EXPECT_EQ(building->m_movement.speed, 0u);
  EXPECT_EQ(building->m_movement.currentCell, 12);
  EXPECT_EQ(building->m_nState, kAgentMoving);
}

TEST_F(AgentTest, RemoveFromMapClearsOccupancyAndReservation) {
  Grid2D* map = BindMap(8, 8);
  Agent* agent = MakeAgent();
  agent->m_nAgentSize = 2;
  agent->PlaceAtTile(map, Cell(map, 1, 1));
  agent->OccupyTile(Cell(map, 1, 1));
  agent->ReserveTile(Cell(map, 5, 5));
  map->cells[Cell(map, 2, 2)] |= 0x30000000u;
  agent->RemoveFromMap();
  EXPECT_EQ(agent->m_nState, kAgentRemoved);
  EXPECT_EQ(agent->ReservedTile(), -1);
  EXPECT_EQ(Word(map, 1, 1), 0u);
  EXPECT_EQ(Word(map, 2, 2), 0x30000000u);
  EXPECT_EQ(Word(map, 6, 6), 0u);
  agent->Update(1000, 1.0f);
  EXPECT_EQ(agent->m_nState, kAgentRemoved);
}

// With collision detection off agents may stand on one cell: each holds it, and the mark
// goes only with the last of them, however they leave (walking, removal, a new tile).
TEST_F(AgentTest, AgentsSharingACellKeepEachOthersMark) {
  Grid2D* map = BindMap(6, 10);
  const int32_t shared = Cell(map, 2, 2);
  Agent* a = MakeAgent();
  Agent* b = MakeAgent();
  Agent* c = MakeAgent();
  for (Agent* agent : {a, b, c}) {
    agent->m_nAgentSize = 3;
    agent->PlaceAtTile(map, shared);
    agent->OccupyTile(shared);
  }
  EXPECT_EQ(Word(map, 2, 2), 0x40000000u);
  EXPECT_EQ(Word(map, 3, 3), 0u);  // one cell, not the 3 x 3 footprint

  a->RemoveFromMap();
  EXPECT_FALSE(a->HoldsCell());
  a->RemoveFromMap();  // nothing held any more: nothing released
  EXPECT_EQ(Word(map, 2, 2), 0x40000000u);

  b->m_nAgentSize = 1;
  ASSERT_TRUE(b->FindPath(map, 0, Cell(map, 2, 7)));
  for (uint32_t now = 100; now <= 10000 && b->m_nState == kAgentMoving; now += 100) {
    b->Update(now, 1.0f);
    for (int32_t i = 0; i < 60; ++i) {
      const bool held = i == shared || i == b->m_movement.currentCell;
      ASSERT_EQ(map->cells[i], held ? 0x40000000u : 0u) << i << " at " << now;
    }
  }
  EXPECT_EQ(b->m_movement.currentCell, Cell(map, 2, 7));

  c->PlaceAtTile(map, Cell(map, 4, 0));  // the hold moves with it
  EXPECT_EQ(Word(map, 2, 2), 0u);
  EXPECT_EQ(Word(map, 4, 0), 0x40000000u);
  c->OccupyTile(Cell(map, 5, 5));
  EXPECT_EQ(Word(map, 4, 0), 0u);
  EXPECT_EQ(Word(map, 5, 5), 0x40000000u);
  c->ReleaseOccupancy();
  b->Reset();  // lets go of its hold: nothing stays behind
  EXPECT_FALSE(b->HoldsCell());
  for (int32_t i = 0; i < 60; ++i) EXPECT_EQ(map->cells[i], 0u) << i;
  EXPECT_EQ(Marks().Faults(), 0u);
}

// A unit walking right along row 0 with collision detection towards a cell that another
// agent occupies at (0, 2).
class BlockedAgentTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    map_ = BindMap(3, 10);
    map_->cells[2] = 0x40000000u;
    agent_ = MakeAgent();
    agent_->SetCollisionDetect(true);
    agent_->PlaceAtTile(map_, 0);
    agent_->OccupyTile(0);
    ASSERT_TRUE(agent_->FindPath(map_, 0, 4));
    blockedAt_ = UpdateWhile(*agent_, kAgentMoving, 100, 5000);
    ASSERT_EQ(agent_->m_nState, kAgentBlocked);
    ASSERT_TRUE(agent_->IsBlocked());
  }
  Grid2D* map_ = nullptr;
  Agent* agent_ = nullptr;
  uint32_t blockedAt_ = 0;
};

TEST_F(BlockedAgentTest, WaitsThenReportsBlockedTooLong) {
  const uint32_t waitUntil = agent_->m_movement.waitUntil;
  agent_->Update(waitUntil, 1.0f);  // not yet past
  EXPECT_EQ(agent_->m_nState, kAgentBlocked);
  agent_->Update(waitUntil + 1, 1.0f);
  EXPECT_EQ(agent_->m_nState, kAgentBlockedTooLong);
  agent_->Update(waitUntil + 1000, 1.0f);  // the manager moves it on
  EXPECT_EQ(agent_->m_nState, kAgentBlockedTooLong);
}

TEST_F(BlockedAgentTest, ServedReplanStepsTheMachineOnceThenMovesOn) {
  map_->cells[2] = 0;  // the way clears
  agent_->m_nState = kAgentReplanNow;
  agent_->Update(agent_->m_movement.waitUntil + 5, 1.0f);
  EXPECT_EQ(agent_->m_nState, kAgentAfterReplan);
  EXPECT_EQ(agent_->m_movement.state, 2);
  agent_->Update(agent_->m_movement.waitUntil + 10, 1.0f);
  EXPECT_EQ(agent_->m_nState, kAgentMoving);
  UpdateWhile(*agent_, kAgentMoving, agent_->m_movement.waitUntil + 100, 20000);
  EXPECT_EQ(agent_->m_nState, kAgentIdle);
  EXPECT_EQ(agent_->m_movement.currentCell, 4);
}

// The states whose step only looks at the machine: (state, machine state, now - wait
// until) -> next state.
TEST_F(AgentTest, StateStepsThatOnlyWatchTheMachine) {
  struct Case {
    int32_t state;
    int32_t machineState;
    int32_t nowAfterWait;
    int32_t expected;
  };
  const Case cases[] = {
      {kAgentIdle, 3, 10, kAgentIdle},
      {kAgentStopped, 2, 10, kAgentStopped},
      {kAgentBlocked, 2, -10, kAgentMoving},
      {kAgentBlocked, 3, -10, kAgentBlocked},
      {kAgentBlocked, 3, 0, kAgentBlocked},
      {kAgentBlocked, 3, 1, kAgentBlockedTooLong},
      {kAgentBlocked, 3, 20, kAgentBlockedTooLong},  // past the wrap in the second round
      {kAgentBlockedTooLong, 2, 10, kAgentBlockedTooLong},
      {kAgentReplanQueued, 3, 10, kAgentReplanQueued},
      {kAgentReplanQueued, 4, 10, kAgentMoving},
      {kAgentAfterReplan, 3, 10, kAgentMoving},
      {kAgentRemoved, 3, 10, kAgentRemoved},
  };
  // Around the clock's wrap as well as from a plain start.
  for (uint32_t waitUntil : {5000u, 0xFFFFFFF8u}) {
    for (const Case& c : cases) {
      Agent* agent = MakeAgent();
      agent->m_nState = c.state;
      agent->m_movement.state = c.machineState;
      agent->m_movement.waitUntil = waitUntil;
      agent->Update(waitUntil + static_cast<uint32_t>(c.nowAfterWait), 1.0f);
      EXPECT_EQ(agent->m_nState, c.expected) << "state " << c.state << " machine " << c.machineState << " wait "
                                             << waitUntil << " now-wait " << c.nowAfterWait;
    }
  }
}

uint64_t g_fakeNanoseconds = 0;
uint64_t FakeClock() { return g_fakeNanoseconds += 1000; }

TEST_F(AgentTest, SearchesAndUpdatesAreChargedToTheirProfilerSections) {
  Grid2D* map = BindMap(4, 10);
  Agent* agent = MakeAgent();
  qv::SetClockSource(FakeClock);
  Profiler& profiler = Profiler::Instance();
  profiler.Reset();
  agent->PlaceAtTile(map, 0);
  agent->FindPath(map, 0, 5);
  const uint64_t pathFinder = profiler.Section(Profiler::kPathFinder).current;
  agent->Update(100, 1.0f);
  const uint64_t movement = profiler.Section(Profiler::kMovementMachine).current;
  const int depth = profiler.Depth();
  const int current = profiler.CurrentSection();
  profiler.Reset();
  qv::SetClockSource(nullptr);
  profiler.Reset();
  EXPECT_GT(pathFinder, 0u);
  EXPECT_GT(movement, 0u);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(current, Profiler::kOverhead);
}

TEST_F(AgentTest, ResetDropsThePathAndRestoresDefaults) {
  Grid2D* map = BindMap(4, 10);
  Agent* agent = MakeAgent();
  const uint32_t id = agent->m_uObjectID;
  agent->m_nAgentSize = 3;
  agent->m_fAgentVelocity = 2.5f;
  agent->SetCollisionDetect(true);
  agent->PlaceAtTile(map, 0);
  ASSERT_TRUE(agent->FindPath(map, 0, 6));
  agent->Reset();
  EXPECT_EQ(agent->m_uObjectID, id);
  EXPECT_EQ(agent->m_nAgentSize, 1);
  EXPECT_EQ(agent->m_fAgentVelocity, 1.0f);
  EXPECT_EQ(agent->m_uAgentReservedMask, 0x80000000u);
  EXPECT_EQ(agent->m_nState, kAgentIdle);
  EXPECT_EQ(agent->m_movement.path.count, 0);
  EXPECT_EQ(agent->m_movement.flags, kMovementOccupancyTracking);
}

}  // namespace
