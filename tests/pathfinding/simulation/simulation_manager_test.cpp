#include "pathfinding/simulation/simulation_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/pathfinding/simulation/simulation_fixture.h"

namespace {

using simtest::SimulationFixture;

constexpr uint32_t kReserved = 0x80000000u;
constexpr uint32_t kOccupied = 0x40000000u;
constexpr uint32_t kWall = 0x20000000u;

using SimulationManagerTest = SimulationFixture;

TEST_F(SimulationManagerTest, SpareAgentTakesTheFirstIdAndStaysOutOfTheList) {
  EXPECT_EQ(manager->SpareAgent()->m_uObjectID, 1u);
  EXPECT_EQ(manager->ObjectCount(), 0);
  EXPECT_EQ(manager->FindObject(1), nullptr);
  EXPECT_EQ(manager->CommandCounter(), 0xFFFFFFFFu);
  MakeMap(8, 8);
  Agent* a = manager->CreateAgent();
  Agent* b = manager->CreateAgent();
  EXPECT_EQ(a->m_uObjectID, 2u);
  EXPECT_EQ(b->m_uObjectID, 3u);
  EXPECT_EQ(manager->FindObject(2), a);
  EXPECT_EQ(manager->FindObject(3), b);
  EXPECT_EQ(manager->FindObject(4), nullptr);
  EXPECT_EQ(manager->FindObject(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(manager->Statistics().agentCount, 2);
}

TEST_F(SimulationManagerTest, CreatedAgentsTakeTheCollisionSetting) {
  MakeMap(8, 8);
  manager->SetCollisionDetect(true);
  Agent* agent = manager->CreateAgent();
  EXPECT_EQ(agent->m_uAgentReservedMask & kReserved, 0u);
  EXPECT_NE(agent->m_movement.flags & kMovementCollisionTest, 0u);
  manager->SetCollisionDetect(false);
  EXPECT_EQ(agent->m_uAgentReservedMask & kReserved, kReserved);
  EXPECT_EQ(agent->m_movement.flags & kMovementCollisionTest, 0u);
}

TEST_F(SimulationManagerTest, SetMapCopiesCellsAndLimitsVisitsUntilTheNextRefresh) {
  std::vector<uint32_t> cells(10 * 12, 0u);
  cells[5] = kWall | 7;
  MakeMap(10, 12, cells);
  cells[5] = 0;  // the manager keeps its own copy
  EXPECT_EQ(Cell(5), kWall | 7);
  int32_t visited = 0;
  int32_t depth = 0;
  GetSearchLimits(&visited, &depth);
  EXPECT_EQ(visited, SimulationManager::kLoadVisitedCellLimit);
  EXPECT_EQ(depth, 10 * 12 + 1);

  cells[6] = kWall;
  ASSERT_TRUE(manager->UpdateMapCells(10, 12, cells.data()));
  EXPECT_EQ(Cell(5), 0u);
  EXPECT_EQ(Cell(6), kWall);
  GetSearchLimits(&visited, &depth);
  EXPECT_EQ(visited, 10 * 12 + 1);
  EXPECT_EQ(depth, 10 * 12 + 1);
}

TEST_F(SimulationManagerTest, UpdateMapCellsRefusesAnotherSize) {
  EXPECT_FALSE(manager->UpdateMapCells(4, 4, std::vector<uint32_t>(16, 0u).data()));
  MakeMap(4, 4);
  std::vector<uint32_t> larger(5 * 5, kWall);
  EXPECT_FALSE(manager->UpdateMapCells(5, 5, larger.data()));
  EXPECT_FALSE(manager->UpdateMapCells(4, 5, larger.data()));
  EXPECT_EQ(Cell(15), 0u);
  EXPECT_FALSE(manager->SetMap(0, 4, larger.data(), CountedPtr<qv::TileOverlayTarget>()));
  EXPECT_EQ(manager->Map(), nullptr);
}

TEST_F(SimulationManagerTest, RingTargetsFollowTheLatticeOrder) {
  MakeMap(20, 20);
  const int32_t tile = Tile(10, 10);
  // The tile, then ring 1 clockwise from its top-left corner, then ring 2 begins.
  const int32_t expected[] = {Tile(10, 10), Tile(8, 8),  Tile(8, 10),  Tile(8, 12),  Tile(10, 12),
                              Tile(12, 12), Tile(12, 10), Tile(12, 8), Tile(10, 8),  Tile(6, 6),
                              Tile(6, 8)};
  std::vector<Agent*> agents;
  Command command;
  Move(command, {}, tile);
  for (int i = 0; i < 11; ++i) {
    agents.push_back(Place(0, i));
    command.AddSource(agents.back());
  }
  manager->ExecuteCommand(command);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(agents[i]->m_nRequestedTarget, expected[i]) << i;
    EXPECT_EQ(agents[i]->ReservedTile(), expected[i]) << i;
    EXPECT_TRUE(agents[i]->m_boPathWanted);
  }
  EXPECT_EQ(manager->RequestQueue().Count(), 11);
  EXPECT_EQ(manager->CommandCounter(), 0xFFFFFFFEu);
}

TEST_F(SimulationManagerTest, ThreeSourcesTakeTheTileThenTheCellsTwoRowsUp) {
  MakeMap(16, 16);
  Agent* a = Place(0, 0);
  Agent* b = Place(0, 2);
  Agent* c = Place(0, 4);
  Execute({a, b, c}, Tile(8, 8));
  EXPECT_EQ(a->m_nRequestedTarget, Tile(8, 8));
  EXPECT_EQ(b->m_nRequestedTarget, Tile(6, 6));
  EXPECT_EQ(c->m_nRequestedTarget, Tile(6, 8));
}

TEST_F(SimulationManagerTest, RingsSkipBlockedAndOutsideCandidatesAndFootprintsDoNotOverlap) {
  std::vector<uint32_t> cells(12 * 12, 0u);
  cells[static_cast<size_t>(0 * 12 + 2)] = kWall;  // ring 1's first candidate inside the map
  MakeMap(12, 12, cells);
  Agent* big = Place(8, 8, 2);
  Agent* second = Place(10, 0, 2);
  Agent* third = Place(10, 4, 2);
  Execute({big, second, third}, Tile(0, 0));
  // (0, 0) free for the first; ring 1 from (-2, -2): only (0, 2) [wall], (2, 2), (2, 0)
  // lie inside the map, in that order.
  EXPECT_EQ(big->m_nRequestedTarget, Tile(0, 0));
  EXPECT_EQ(second->m_nRequestedTarget, Tile(2, 2));
  EXPECT_EQ(third->m_nRequestedTarget, Tile(2, 0));
}

TEST_F(SimulationManagerTest, TightGroupSendsEverySourceToTheTileItself) {
  MakeMap(16, 16);
  manager->TargetGroupType = 1;
  Agent* a = Place(0, 0, 2);
  Agent* b = Place(4, 0, 2);
  Execute({a, b}, Tile(8, 8));
  EXPECT_EQ(a->ReservedTile(), Tile(8, 8));
  EXPECT_EQ(b->ReservedTile(), Tile(8, 8));
  EXPECT_EQ(a->m_nRequestedTarget, Tile(8, 8));
  EXPECT_EQ(b->m_nRequestedTarget, Tile(8, 8));
  for (int32_t r = 8; r < 10; ++r) {
    for (int32_t c = 8; c < 10; ++c) EXPECT_EQ(Cell(Tile(r, c)) & kReserved, kReserved);
  }
}

TEST_F(SimulationManagerTest, UnknownGroupTypeAndRunningOutOfRingsQueueNothing) {
  MakeMap(4, 4);
  Agent* a = Place(0, 0, 2);
  Agent* b = Place(2, 2, 2);
  manager->TargetGroupType = 7;
  Execute({a}, Tile(1, 1));
  EXPECT_EQ(manager->RequestQueue().Count(), 0);
  EXPECT_EQ(manager->CommandCounter(), 0xFFFFFFFFu);

  // Two size-3 agents cannot both get a cell on a 4 x 4 map: the order changes nothing, and
  // each keeps the reservation where it stands (a cell handed out before the rings ran
  // out would leave the unit unreserved where it stays).
  manager->TargetGroupType = 0;
  a->ReleaseReservation();
  b->ReleaseReservation();
  a->m_nAgentSize = 3;
  b->m_nAgentSize = 3;
  a->ReserveTile(Tile(0, 0));
  Execute({a, b}, Tile(1, 1));
  EXPECT_EQ(a->ReservedTile(), Tile(0, 0));
  EXPECT_EQ(b->ReservedTile(), -1);
  EXPECT_EQ(Cell(Tile(3, 3)) & kReserved, 0u);
  EXPECT_FALSE(a->m_boPathWanted);
  EXPECT_EQ(manager->RequestQueue().Count(), 0);
  EXPECT_EQ(manager->CommandCounter(), 0xFFFFFFFFu);
}

TEST_F(SimulationManagerTest, CommandWithoutValidTileOrOfAnotherKindDoesNothing) {
  MakeMap(8, 8);
  Agent* a = Place(0, 0);
  Command command;
  Move(command, {a}, Tile(4, 4));
  command.m_boTileIDValid = false;
  manager->ExecuteCommand(command);
  command.m_boTileIDValid = true;
  command.m_command = 2;
  manager->ExecuteCommand(command);
  EXPECT_EQ(manager->RequestQueue().Count(), 0);
  EXPECT_EQ(a->ReservedTile(), Tile(0, 0));
  EXPECT_EQ(manager->CommandCounter(), 0xFFFFFFFFu);
}

TEST_F(SimulationManagerTest, PriorityIsTheCounterLessAShareOfTheSourceCount) {
  struct Case {
    int rand;
    int sources;
    uint32_t drop;
  };
  // trunc(rand x 3.051851e-5f x sources) in single precision; 32767 reaches the count.
  const Case cases[] = {{0, 1, 0}, {32766, 1, 0}, {32767, 1, 1}, {16384, 3, 1}, {32766, 3, 2}, {32767, 3, 3}};
  for (const Case& c : cases) {
    SetUp();
    MakeMap(16, 16);
    sources.fixedRand = c.rand;
    Command command;
    Move(command, {}, Tile(8, 8));
    for (int i = 0; i < c.sources; ++i) command.AddSource(Place(0, 2 * i));
    manager->ExecuteCommand(command);
    for (int i = 0; i < c.sources; ++i) {
      EXPECT_EQ(command.m_sources.At(i)->m_uRequestPriority, 0xFFFFFFFFu - c.drop) << c.rand << " " << c.sources;
    }
    TearDown();
  }
}

TEST_F(SimulationManagerTest, EarlierSingleSourceCommandsAreServedFirst) {
  MakeMap(16, 16);
  Agent* a = Place(0, 0);
  Agent* b = Place(0, 4);
  Agent* c = Place(0, 8);
  // Issued in one frame, the later command's request is pushed first.
  Execute({c}, Tile(12, 8));
  Execute({b}, Tile(12, 4));
  Execute({a}, Tile(12, 0));
  EXPECT_GT(c->m_uRequestPriority, b->m_uRequestPriority);
  EXPECT_GT(b->m_uRequestPriority, a->m_uRequestPriority);
  EXPECT_EQ(manager->CommandCounter(), 0xFFFFFFFCu);

  sources.requestsPerUpdate = 1;
  const Agent* order[] = {c, b, a};
  for (const Agent* next : order) {
    sources.now += 10;
    manager->Update(sources.now);
    EXPECT_EQ(next->m_nState, kAgentMoving);
    EXPECT_FALSE(next->m_boPathWanted);
  }
}

TEST_F(SimulationManagerTest, ExhaustedBudgetServesNothingButEveryAgentIsUpdated) {
  MakeMap(16, 16);
  Agent* walker = Place(0, 0);
  Agent* waiting = Place(8, 0);
  Execute({walker}, Tile(0, 10));
  sources.now = 100;
  manager->Update(sources.now);
  ASSERT_EQ(walker->m_nState, kAgentMoving);
  Execute({waiting}, Tile(8, 10));

  sources.requestsPerUpdate = 0;
  for (int i = 0; i < 5; ++i) {
    sources.now += 500;
    manager->Update(sources.now);
  }
  EXPECT_EQ(manager->RequestQueue().Count(), 1);
  EXPECT_TRUE(waiting->m_boPathWanted);
  EXPECT_EQ(waiting->m_nState, kAgentIdle);
  EXPECT_GT(walker->m_movement.columnPosition, 2.0f);  // kept walking
}

TEST_F(SimulationManagerTest, NewOrderForAMovingAgentStopsItThenServesTheNewTarget) {
  MakeMap(16, 16);
  Agent* agent = Place(0, 0);
  Execute({agent}, Tile(0, 12));
  sources.now = 100;
  manager->Update(sources.now);
  ASSERT_EQ(agent->m_nState, kAgentMoving);
  sources.now = 1600;  // half way through the second step
  manager->Update(sources.now);

  Execute({agent}, Tile(10, 2));
  EXPECT_TRUE(agent->m_boPathWanted);
  EXPECT_EQ(agent->ReservedTile(), Tile(10, 2));
  // Popped while still walking: stopped, request kept; until it is served its new target
  // stays its own (reserved, and the target a save or an edit judges it by).
  sources.now += 10;
  manager->Update(sources.now);
  EXPECT_EQ(agent->m_nState, kAgentStopping);
  EXPECT_TRUE(agent->m_boPathWanted);
  EXPECT_EQ(agent->ReservedTile(), Tile(10, 2));
  EXPECT_EQ(agent->m_nTargetTile, Tile(10, 2));
  EXPECT_EQ(manager->RequestQueue().Count(), 0);
  EXPECT_EQ(agent->m_movement.path.count, agent->m_movement.nextIndex + 1);

  // Once stopped it becomes idle and is queued again with its priority, then served.
  const uint32_t priority = agent->m_uRequestPriority;
  for (int i = 0; i < 40 && agent->m_boPathWanted; ++i) {
    sources.now += 100;
    manager->Update(sources.now);
  }
  EXPECT_FALSE(agent->m_boPathWanted);
  EXPECT_EQ(agent->m_uRequestPriority, priority);
  EXPECT_EQ(agent->m_nState, kAgentMoving);
  EXPECT_EQ(agent->m_nTargetTile, Tile(10, 2));
  EXPECT_EQ(agent->ReservedTile(), Tile(10, 2));
}

TEST_F(SimulationManagerTest, SecondOrderBeforeServiceKeepsTheQueuedPriority) {
  MakeMap(16, 16);
  Agent* agent = Place(0, 0);
  Execute({agent}, Tile(0, 12));
  const uint32_t first = agent->m_uRequestPriority;
  Execute({agent}, Tile(12, 0));
  EXPECT_EQ(agent->m_uRequestPriority, first);
  EXPECT_EQ(agent->m_nRequestedTarget, Tile(12, 0));
  EXPECT_EQ(agent->ReservedTile(), Tile(12, 0));
  EXPECT_EQ(Cell(Tile(0, 12)) & kReserved, 0u);
  // Idle with a wanted path: 6 now, back to 1 and queued a second time in the update.
  EXPECT_EQ(agent->m_nState, kAgentStopped);
  EXPECT_EQ(manager->RequestQueue().Count(), 1);
  sources.now = 10;
  manager->Update(sources.now);
  EXPECT_EQ(agent->m_nState, kAgentMoving);
  EXPECT_EQ(agent->m_nTargetTile, Tile(12, 0));
  // Served before the agents' step, so it is not queued a second time.
  EXPECT_EQ(manager->RequestQueue().Count(), 0);
}

TEST_F(SimulationManagerTest, SuccessfulSearchesAreFiledByPathLength) {
  MakeMap(40, 40);
  Agent* near = Place(0, 0);
  Agent* far = Place(2, 0);
  sources.searchSeconds = 0.002;
  manager->TargetGroupType = 1;
  Execute({near}, Tile(0, 14));  // 15 cells
  Execute({far}, Tile(2, 15));   // 16 cells
  manager->Update(10);
  const PathStatistics& stats = manager->Statistics();
  EXPECT_EQ(stats.bands[0].nodesInPath.mostRecent, 15.0);
  EXPECT_EQ(stats.bands[0].time.mostRecent, 0.002);
  EXPECT_EQ(stats.bands[0].nodesVisited.weight, 2.0);
  EXPECT_EQ(stats.bands[1].nodesInPath.mostRecent, 16.0);
  EXPECT_EQ(stats.bands[1].nodesVisited.weight, 2.0);
  EXPECT_GT(stats.bands[1].nodesVisited.mostRecent, 15.0);
  EXPECT_EQ(stats.bands[4].time.weight, 1.0);
}

TEST_F(SimulationManagerTest, SearchTimesBelowZeroOrUndefinedCountAsZero) {
  const double times[] = {-0.004, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
  for (double t : times) {
    SetUp();
    MakeMap(16, 16);
    Agent* agent = Place(0, 0);
    sources.searchSeconds = t;
    Execute({agent}, Tile(0, 5));
    manager->Update(10);
    EXPECT_EQ(manager->Statistics().bands[0].time.mostRecent, 0.0) << t;
    EXPECT_EQ(manager->Statistics().bands[0].time.average, 0.0) << t;
    TearDown();
  }
}

TEST_F(SimulationManagerTest, FailedSearchIsFiledAndRetriedTowardsItsFallback) {
  // The target is walled in: the search fails and its result is the reachable cell
  // nearest to it; the retry goes there.
  std::vector<uint32_t> cells(16 * 16, 0u);
  for (int32_t r = 6; r <= 10; ++r) {
    for (int32_t c = 6; c <= 10; ++c) {
      if (r == 6 || r == 10 || c == 6 || c == 10) cells[static_cast<size_t>(r * 16 + c)] = kWall;
    }
  }
  MakeMap(16, 16, cells);
  manager->TargetGroupType = 1;
  Agent* agent = Place(8, 0);
  Execute({agent}, Tile(8, 8));
  manager->Update(10);
  const PathStatistics& stats = manager->Statistics();
  EXPECT_EQ(stats.bands[4].nodesInPath.mostRecent, 1.0);  // the best cell alone
  EXPECT_EQ(stats.bands[4].nodesVisited.weight, 2.0);
  EXPECT_EQ(agent->m_nFallbackTile, Tile(8, 5));
  EXPECT_EQ(agent->m_nState, kAgentMoving);
  EXPECT_EQ(agent->m_nTargetTile, Tile(8, 5));
  EXPECT_EQ(agent->ReservedTile(), Tile(8, 5));
  EXPECT_EQ(stats.bands[0].nodesInPath.mostRecent, 6.0);
  EXPECT_EQ(Cell(Tile(8, 8)) & kReserved, 0u);
}

TEST_F(SimulationManagerTest, FailedSearchWithoutResultDoesNotRetryAStaleFallback) {
  MakeMap(16, 16);
  manager->TargetGroupType = 1;
  Agent* agent = Place(2, 2);
  agent->m_nFallbackTile = Tile(12, 12);  // left by an earlier failed search
  Execute({agent}, 16 * 16 + 40);          // outside the map: no search runs
  manager->Update(10);
  // It stays where it stands, and keeps that place reserved.
  EXPECT_EQ(agent->m_nState, kAgentIdle);
  EXPECT_EQ(agent->m_nTargetTile, Tile(2, 2));
  EXPECT_EQ(agent->ReservedTile(), Tile(2, 2));
  EXPECT_EQ(Cell(Tile(12, 12)) & kReserved, 0u);
  const PathStatistics& stats = manager->Statistics();
  EXPECT_EQ(stats.bands[4].nodesInPath.mostRecent, 0.0);
  EXPECT_EQ(stats.bands[4].nodesVisited.mostRecent, 0.0);  // no stale count either
  EXPECT_EQ(stats.bands[0].time.weight, 1.0);
}

TEST_F(SimulationManagerTest, InternalPathModePlansAtOnceWithTheFrameClock) {
  MakeMap(16, 16);
  manager->InternalPathMode = true;
  Agent* agent = Place(0, 0);
  sources.now = 5000;
  Execute({agent}, Tile(0, 6));
  EXPECT_EQ(agent->m_nState, kAgentMovingInternal);
  EXPECT_EQ(agent->m_nTargetTile, Tile(0, 6));
  EXPECT_EQ(agent->m_movement.lastUpdate, 5000u);
  EXPECT_FALSE(agent->m_boPathWanted);
  // The queued entry finds no wanted path and is dropped.
  manager->Update(5100);
  EXPECT_EQ(manager->RequestQueue().Count(), 0);
  EXPECT_EQ(agent->m_nState, kAgentMovingInternal);
}

TEST_F(SimulationManagerTest, RemovedObjectsGetNoMarks) {
  MakeMap(8, 8);
  Agent* removed = Place(1, 1, 2);
  removed->RemoveFromMap();
  ASSERT_EQ(Cell(Tile(1, 1)), 0u);
  // Re-marking after a terrain edit leaves the removed agent's old tile alone.
  manager->ReserveAllTargets();
  manager->OccupyAllTargets();
  for (int32_t tile = 0; tile < 64; ++tile) EXPECT_EQ(Cell(tile), 0u) << tile;
  EXPECT_EQ(removed->ReservedTile(), -1);

  // Something stands there now; removing everything does not clear it a second time.
  OccupyFootprint(Tile(2, 2), 1, kOccupied, 99);
  Agent* live = Place(5, 5);
  manager->RemoveAllFromMap();
  EXPECT_EQ(Cell(Tile(2, 2)), kOccupied);
  EXPECT_EQ(live->m_nState, kAgentRemoved);
  EXPECT_EQ(Cell(Tile(5, 5)), 0u);
}

TEST_F(SimulationManagerTest, RemovedSourcesTakeNoPartInAMove) {
  MakeMap(16, 16);
  Agent* removed = Place(0, 0);
  Agent* live = Place(0, 4);
  removed->RemoveFromMap();
  Execute({removed, live}, Tile(8, 8));
  EXPECT_EQ(live->ReservedTile(), Tile(8, 8));
  EXPECT_EQ(removed->ReservedTile(), -1);
  EXPECT_FALSE(removed->m_boPathWanted);
  EXPECT_EQ(manager->RequestQueue().Count(), 1);
}

TEST_F(SimulationManagerTest, RemovedObjectsAreSkippedWhenTheirRequestIsPopped) {
  MakeMap(16, 16);
  Agent* agent = Place(0, 0);
  Execute({agent}, Tile(8, 8));
  agent->RemoveFromMap();
  manager->Update(10);
  EXPECT_EQ(agent->m_nState, kAgentRemoved);
  EXPECT_TRUE(agent->m_boPathWanted);
  EXPECT_EQ(manager->RequestQueue().Count(), 0);
}

TEST_F(SimulationManagerTest, ObstructedAgentsLeaveTheMapAfterARefresh) {
  MakeMap(8, 8);
  Agent* blocked = Place(2, 2, 2);
  Agent* free = Place(5, 5);
  std::vector<uint32_t> cells(64, 0u);
  cells[static_cast<size_t>(Tile(3, 3))] = kWall;
  ASSERT_TRUE(manager->UpdateMapCells(8, 8, cells.data()));
  manager->RemoveObstructedAgents();
  manager->ReserveAllTargets();
  EXPECT_EQ(blocked->m_nState, kAgentRemoved);
  EXPECT_EQ(free->ReservedTile(), Tile(5, 5));
  EXPECT_EQ(Cell(Tile(5, 5)), kReserved | kOccupied);  // its cell is held again
  EXPECT_EQ(Cell(Tile(2, 2)), 0u);
  EXPECT_EQ(Cell(Tile(3, 3)), kWall);
}

// After a refresh the cells under a walking agent count as much as its target: terrain bits
// in its footprint where it stands push it off the map; marks of agents (its own hold,
// another unit's hold on the same cell) do not.
struct StandingCase {
  const char* name;
  int32_t size;
  int32_t wallRow;  // relative to the cell it stands on; kNoWall for none
  int32_t wallColumn;
  bool otherUnitThere;
  bool removed;
};
constexpr int32_t kNoWall = 99;

class StandingObstructionTest : public SimulationFixture, public ::testing::WithParamInterface<StandingCase> {};

TEST_P(StandingObstructionTest, RefreshRemovesAgentsStandingOnObstruction) {
  const StandingCase& c = GetParam();
  MakeMap(16, 16);
  Agent* walker = Place(8, 2, c.size);
  Execute({walker}, Tile(8, 14));
  for (sources.now = 1000; sources.now <= 3500; sources.now += 50) manager->Update(sources.now);
  ASSERT_EQ(walker->m_nState, kAgentMoving);
  const int32_t standing = walker->m_movement.currentCell;
  ASSERT_GT(standing, Tile(8, 3));
  ASSERT_LT(standing, Tile(8, 8));
  Agent* other = nullptr;
  if (c.otherUnitThere) {
    other = Place(2, 2);
    other->OccupyTile(standing);
  }

  std::vector<uint32_t> cells(256, 0u);
  if (c.wallRow != kNoWall) cells[static_cast<size_t>(standing + c.wallRow * 16 + c.wallColumn)] = kWall;
  ASSERT_TRUE(manager->UpdateMapCells(16, 16, cells.data()));
  manager->RemoveObstructedAgents();
  manager->ReserveAllTargets();

  EXPECT_EQ(walker->m_nState == kAgentRemoved, c.removed);
  if (c.removed) {
    // Nothing of it stays: no reservation at its target, no hold where it stood.
    EXPECT_EQ(Cell(Tile(8, 14)), 0u);
    EXPECT_EQ(Cell(standing) & kOccupied, other ? kOccupied : 0u);
  } else {
    EXPECT_EQ(Cell(Tile(8, 14)), kReserved);
    EXPECT_EQ(Cell(standing) & kOccupied, kOccupied);
  }
  if (other) {
    EXPECT_NE(other->m_nState, kAgentRemoved);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandingObstructionTest,
    ::testing::Values(StandingCase{"WallUnderIt", 1, 0, 0, false, true},
                      StandingCase{"WallBesideIt", 1, 1, 0, false, false},
                      StandingCase{"WallInTheFarCornerOfItsFootprint", 2, 1, 1, false, true},
                      StandingCase{"AnotherUnitsHoldOnItsCell", 1, kNoWall, 0, true, false}),
    [](const ::testing::TestParamInfo<StandingCase>& info) { return std::string(info.param.name); });

// A large unit may stand partly on rough ground (its machine walks one cell wide). A refresh
// removes it only where it put new terrain bits under its footprint; ground that was
// already rough, or a change beside it, leaves it on the map with its target reserved.
struct CoveredCase {
  const char* name;
  uint32_t before;  // the terrain's cell at (3, 3), inside its footprint, before the refresh
  uint32_t after;
  int32_t changedRow;  // the cell the refresh writes `after` into
  int32_t changedColumn;
  bool removed;
};

class CoveredByRefreshTest : public SimulationFixture, public ::testing::WithParamInterface<CoveredCase> {};

TEST_P(CoveredByRefreshTest, RefreshRemovesOnlyUnitsItCovered) {
  const CoveredCase& c = GetParam();
  std::vector<uint32_t> cells(64, 0u);
  cells[static_cast<size_t>(3 * 8 + 3)] = c.before;
  MakeMap(8, 8, cells);
  Agent* unit = manager->CreateAgent();
  unit->m_nAgentSize = 2;
  unit->PlaceAtTile(manager->Map(), Tile(2, 2));
  unit->OccupyTile(Tile(2, 2));
  unit->m_nTargetTile = Tile(5, 5);
  unit->ReserveTile(Tile(5, 5));

  cells[static_cast<size_t>(Tile(c.changedRow, c.changedColumn))] = c.after;
  ASSERT_TRUE(manager->UpdateMapCells(8, 8, cells.data()));
  manager->RemoveObstructedAgents();
  manager->ReserveAllTargets();
  EXPECT_EQ(unit->m_nState == kAgentRemoved, c.removed);
  EXPECT_EQ(Cell(Tile(5, 5)), c.removed ? 0u : kReserved);
  EXPECT_EQ(Cell(Tile(2, 2)) & (kReserved | kOccupied), c.removed ? 0u : kOccupied);

  // A second refresh that changes nothing removes nothing more.
  const int32_t state = unit->m_nState;
  ASSERT_TRUE(manager->UpdateMapCells(8, 8, cells.data()));
  manager->RemoveObstructedAgents();
  EXPECT_EQ(unit->m_nState, state);
}

constexpr uint32_t kRoughGround = 0x10000000u;
INSTANTIATE_TEST_SUITE_P(
    Cases, CoveredByRefreshTest,
    ::testing::Values(CoveredCase{"RoughBeforeAndAfter", kRoughGround, kRoughGround, 3, 3, false},
                      CoveredCase{"RoughGroundOpened", kRoughGround, 0u, 3, 3, false},
                      CoveredCase{"ObstructionPaintedOnRoughGround", kRoughGround, kRoughGround | kWall, 3, 3, true},
                      CoveredCase{"RoughGroundUnderItsFreeCorner", kRoughGround, kRoughGround, 2, 2, true},
                      CoveredCase{"WallBesideIt", kRoughGround, kWall, 2, 4, false},
                      CoveredCase{"WallUnderItsFreeCell", 0u, kWall, 2, 3, true}),
    [](const ::testing::TestParamInfo<CoveredCase>& info) { return std::string(info.param.name); });

// An object a load could not place keeps its target for the file but takes no part in the
// map until it is placed: no marks, no removal, no orders.
TEST_F(SimulationManagerTest, UnplacedObjectsStayOffTheMapUntilPlaced) {
  MakeMap(8, 8);
  Agent* unplaced = manager->CreateAgent();
  unplaced->m_nTargetTile = Tile(2, 2);
  unplaced->m_boNotPlaced = true;
  manager->OccupyAllTargets();
  manager->ReserveAllTargets();
  for (int32_t tile = 0; tile < 64; ++tile) ASSERT_EQ(Cell(tile), 0u) << tile;

  std::vector<uint32_t> cells(64, 0u);
  cells[static_cast<size_t>(Tile(2, 2))] = kWall;
  ASSERT_TRUE(manager->UpdateMapCells(8, 8, cells.data()));
  manager->RemoveObstructedAgents();
  EXPECT_EQ(unplaced->m_nState, kAgentIdle);

  Execute({unplaced}, Tile(5, 5));
  EXPECT_EQ(unplaced->ReservedTile(), -1);
  EXPECT_FALSE(unplaced->m_boPathWanted);
  EXPECT_EQ(manager->RequestQueue().Count(), 0);
  EXPECT_EQ(Cell(Tile(5, 5)), 0u);

  unplaced->PlaceAtTile(manager->Map(), Tile(4, 4));
  EXPECT_FALSE(unplaced->m_boNotPlaced);
  manager->ReserveAllTargets();
  EXPECT_EQ(Cell(Tile(4, 4)), kReserved);
}

// Held cells outlive a refresh of the map's cells, shared ones with both holders; a new
// map starts from the objects' target tiles alone.
TEST_F(SimulationManagerTest, RefreshPutsHeldCellsBackAndANewMapForgetsThem) {
  MakeMap(8, 8);
  Agent* large = Place(2, 2, 3);
  Agent* small = Place(2, 2);  // collision detection off: both stand on one cell
  Agent* gone = Place(6, 6);
  gone->RemoveFromMap();
  ASSERT_TRUE(manager->UpdateMapCells(8, 8, terrain_.data()));
  for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(Cell(i) & kOccupied, i == Tile(2, 2) ? kOccupied : 0u) << i;
  large->RemoveFromMap();
  EXPECT_EQ(Cell(Tile(2, 2)) & kOccupied, kOccupied);  // the small unit still stands there
  small->RemoveFromMap();
  EXPECT_EQ(Cell(Tile(2, 2)) & kOccupied, 0u);

  Agent* kept = Place(1, 1);
  kept->PlaceAtTile(manager->Map(), Tile(4, 4));  // its hold moves with it; the target stays
  kept->m_nTargetTile = Tile(1, 1);
  MakeMap(8, 8);
  for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(Cell(i), i == Tile(1, 1) ? kOccupied : 0u) << i;
  EXPECT_EQ(kept->m_movement.currentCell, Tile(1, 1));
  kept->RemoveFromMap();
  for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(Cell(i), 0u) << i;
}

TEST_F(SimulationManagerTest, BlockedTooLongIsQueuedWithTheCounterAndReplannedOnce) {
  MakeMap(16, 16);
  manager->SetCollisionDetect(true);
  Agent* agent = Place(4, 0);
  Agent* blocker = Place(4, 3);
  Execute({agent}, Tile(4, 6));
  Execute({blocker}, Tile(4, 3));  // stays put
  sources.now = 1000;
  manager->Update(sources.now);
  ASSERT_EQ(agent->m_nState, kAgentMoving);
  bool sawQueued = false;
  bool sawReplan = false;
  auto searchesMade = [] {
    int32_t n = 0;
    GetSearchStats(&n, nullptr, nullptr, nullptr);
    return n;
  };
  for (int i = 0; i < 200 && agent->m_nState != kAgentIdle; ++i) {
    sources.now += 50;
    const int32_t before = searchesMade();
    const int32_t stateBefore = agent->m_nState;
    const double samplesBefore = manager->Statistics().bands[0].time.weight;
    manager->Update(sources.now);
    if (agent->m_nState == kAgentReplanQueued) {
      sawQueued = true;
      ASSERT_EQ(manager->RequestQueue().Count(), 1);
      EXPECT_EQ(manager->RequestQueue().At(0).priority, manager->CommandCounter());
    }
    if (stateBefore == kAgentReplanQueued) {
      // Served: one machine step (10), which searched locally and walks on (11, then 3).
      sawReplan = true;
      EXPECT_EQ(agent->m_nState, kAgentMoving);
      EXPECT_EQ(searchesMade(), before + 1);
      EXPECT_EQ(manager->Statistics().bands[0].time.weight, samplesBefore + 1.0);
    }
  }
  EXPECT_TRUE(sawQueued);
  EXPECT_TRUE(sawReplan);
  EXPECT_EQ(agent->m_nState, kAgentIdle);
  EXPECT_EQ(agent->m_movement.currentCell, Tile(4, 6));
}

TEST_F(SimulationManagerTest, DiagnosticsDrawThroughTheOverlayTargetWhenOneIsSet) {
  auto overlays = CountedPtr<simtest::RecordingOverlays>::Create();
  std::vector<uint32_t> cells(16 * 16, 0u);
  ASSERT_TRUE(manager->SetMap(16, 16, cells.data(), CountedPtr<qv::TileOverlayTarget>(overlays)));
  columns_ = 16;
  manager->Diagnostics = true;
  manager->RealTimeDiagnostics = true;
  Agent* agent = Place(0, 0);
  Execute({agent}, Tile(0, 5));
  manager->Update(10);
  const auto& calls = overlays->calls;
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].kind, "masked");
  EXPECT_EQ(calls[0].mask, kReserved);
  EXPECT_EQ(calls[0].colour, 0xffc000c0u);
  EXPECT_EQ(calls[0].count, 256);
  EXPECT_EQ(calls[1].mask, kOccupied);
  EXPECT_EQ(calls[1].colour, 0xffc00000u);
  EXPECT_EQ(calls[2].colour, 0xff800080u);
  EXPECT_EQ(calls[3].mask, 0x10000000u);
  EXPECT_EQ(calls[3].count, 32);
  EXPECT_EQ(calls[3].colour, 0xff400040u);
  EXPECT_EQ(calls[4].kind, "clear");
  EXPECT_EQ(calls[5].kind, "list");
  EXPECT_EQ(calls[5].tile, Tile(0, 0));
  EXPECT_EQ(calls[5].count, 6);
  EXPECT_EQ(calls[5].colour, 0xff008000u);
  EXPECT_EQ(calls[6].kind, "masked");
  EXPECT_EQ(calls[6].tile, 0);
  EXPECT_EQ(calls[6].colour, 0xffc00000u);
  EXPECT_EQ(calls[7].kind, "next");
  // Without a target the same settings draw nothing and still work.
  manager->SetMap(16, 16, cells.data(), CountedPtr<qv::TileOverlayTarget>());
  Execute({agent}, Tile(0, 9));
  manager->Update(20);
  EXPECT_EQ(calls.size(), 8u);
}

TEST_F(SimulationManagerTest, ResetEmptiesTheSimulationButKeepsTheSpare) {
  MakeMap(8, 8);
  Agent* agent = Place(0, 0);
  Execute({agent}, Tile(4, 4));
  manager->Reset();
  EXPECT_EQ(manager->ObjectCount(), 0);
  EXPECT_EQ(manager->FindObject(2), nullptr);
  EXPECT_EQ(manager->Map(), nullptr);
  EXPECT_EQ(manager->RequestQueue().Count(), 0);
  EXPECT_EQ(manager->RequestQueue().Capacity(), 0);
  EXPECT_EQ(manager->CommandCounter(), 0xFFFFFFFFu);
  EXPECT_EQ(manager->Statistics().agentCount, 0);
  EXPECT_EQ(manager->SpareAgent()->m_uObjectID, 1u);
  manager->Update(100);  // no map, no objects: nothing to do
}

}  // namespace
