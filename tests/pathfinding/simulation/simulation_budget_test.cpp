// What one frame's serving of requests costs: an order's search runs once, whatever the
// visited-cell limit, and no request waits for the numbering of the map's regions.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pathfinding/core/core_state.h"
#include "pathfinding/simulation/simulation_manager.h"
#include "tests/pathfinding/simulation/simulation_fixture.h"

namespace {

constexpr uint32_t kWall = 0x20000000u;

using PopCountingTest = simtest::PopCountingFixture;

class BudgetTest : public PopCountingTest, public ::testing::WithParamInterface<bool> {};

// A wall down the map with a gap at the bottom: a target just across it is reached only after
// a search of nearly everything on the near side, more cells than the visited-cell limit. The
// regions are made (as the frames after a load make them): nothing cuts the search.
TEST_P(BudgetTest, AnOrderBeyondTheVisitedCellLimitIsSearchedOnce) {
  constexpr int32_t kSide = 200;
  std::vector<uint32_t> cells(kSide * kSide, 0u);
  for (int32_t r = 0; r < kSide - 2; ++r) cells[static_cast<size_t>(r * kSide + kSide / 2)] = kWall;
  MakeMap(kSide, kSide, cells);
  manager->InternalPathMode = GetParam();
  Agent* unit = Place(0, kSide / 2 - 5);
  const int32_t target = Tile(0, kSide / 2 + 5);
  ReadyRegions();

  // What one search over the whole map pops on the way.
  int32_t limit = 0;
  int32_t depth = 0;
  GetSearchLimits(&limit, &depth);
  ASSERT_EQ(limit, SimulationManager::kLoadVisitedCellLimit);
  SetSearchLimits(kSide * kSide + 1, depth);
  IntArray* path = CreateIntArray(0);
  pops_ = 0;
  ASSERT_EQ(FindPath(1, unit->m_uAgentObstructedTestMask, unit->m_movement.currentCell, target, path), 1);
  const int once = pops_;
  DestroyIntArray(path);
  SetSearchLimits(limit, depth);
  ASSERT_GT(once, SimulationManager::kLoadVisitedCellLimit);

  pops_ = 0;
  Execute({unit}, target);
  sources.now += 33;
  manager->Update(sources.now);
  EXPECT_EQ(pops_, once);
  EXPECT_EQ(unit->m_nTargetTile, target);
  int32_t after = 0;
  GetSearchLimits(&after, nullptr);
  EXPECT_EQ(after, SimulationManager::kLoadVisitedCellLimit);  // lifted for the order only
  RunUntilIdle({unit}, 100, 4000);
  EXPECT_EQ(unit->m_movement.currentCell, target);
}

INSTANTIATE_TEST_SUITE_P(Modes, BudgetTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Internal" : "Queued");
                         });

// A map whose regions' numbering takes several frames' share of the budget, with a closed box
// in the east.
std::vector<uint32_t> LargeMap(int32_t rows, int32_t columns) {
  std::vector<uint32_t> cells(static_cast<size_t>(rows) * columns, 0u);
  for (int32_t r = 100; r <= 140; ++r) {
    for (int32_t c = columns - 140; c <= columns - 100; ++c) {
      if (r == 100 || r == 140 || c == columns - 140 || c == columns - 100) cells[static_cast<size_t>(r * columns + c)] = kWall;
    }
  }
  return cells;
}

// Units of two sizes ordered together while their numberings are not made (each takes several
// frames of the budget): every request is searched for in the frame it reaches the head of the
// queue, and the numberings are made meanwhile, each once, so that a later order into the box
// is answered without a search of the map.
TEST_F(PopCountingTest, RequestsAreServedWhileTheirNumberingsAreMade) {
  constexpr int32_t kRows = 512, kColumns = 1024;
  MakeMap(kRows, kColumns, LargeMap(kRows, kColumns));
  Agent* small = Place(10, 10, 1, 50.0f);
  Agent* large = Place(10, 20, 2, 50.0f);
  sources.requestsPerUpdate = 2;  // room for the two requests, then the numberings' share
  Execute({small, large}, Tile(300, 300));
  sources.now += 33;
  manager->Update(sources.now);
  EXPECT_FALSE(small->m_boPathWanted);
  EXPECT_FALSE(large->m_boPathWanted);
  EXPECT_EQ(small->m_nState, kAgentMoving);
  EXPECT_EQ(large->m_nState, kAgentMoving);

  int frames = 1;
  for (; manager->Regions().Numberings() < 2 && frames < 50; ++frames) {
    sources.now += 33;
    manager->Update(sources.now);
  }
  EXPECT_GT(frames, 2);  // several frames' share: made in steps, not at once
  EXPECT_EQ(manager->Regions().Numberings(), 2u);
  for (int more = 0; more < 20; ++more) {
    sources.now += 33;
    manager->Update(sources.now);
  }
  EXPECT_EQ(manager->Regions().Numberings(), 2u) << "a numbering made again while the map stayed";

  RunUntilIdle({small, large}, 33, 20000);
  pops_ = 0;
  Execute({small}, Tile(120, kColumns - 120));
  sources.now += 33;
  manager->Update(sources.now);
  EXPECT_FALSE(small->m_boPathWanted);
  EXPECT_LT(pops_, kRows * kColumns / 4) << "the way to the box, not the map";
}

// Before the regions are made, an order is not held back for them: a near one is searched for as
// without them, leaving their making to the frames; one whose search would go on longer than
// making them (into a closed box) is cut at about that cost, has them made at once, and is
// answered by them, never searching the map.
TEST_F(PopCountingTest, ASearchLongerThanMakingTheRegionsHasThemMade) {
  constexpr int32_t kRows = 512, kColumns = 1024;
  MakeMap(kRows, kColumns, LargeMap(kRows, kColumns));
  Agent* near = Place(10, 10);
  Agent* far = Place(300, 300);
  sources.requestsPerUpdate = 1;  // one request, then the numberings' share

  Execute({near}, Tile(10, 30));
  pops_ = 0;
  sources.now += 33;
  manager->Update(sources.now);
  EXPECT_FALSE(near->m_boPathWanted);
  EXPECT_EQ(near->m_nTargetTile, Tile(10, 30));
  EXPECT_LT(pops_, 100);
  EXPECT_EQ(manager->Regions().Numberings(), 0u);  // not made for it: the frames go on with it

  Execute({far}, Tile(120, kColumns - 120));
  pops_ = 0;
  sources.now += 33;
  manager->Update(sources.now);
  EXPECT_FALSE(far->m_boPathWanted);
  EXPECT_EQ(manager->Regions().Numberings(), 1u);
  EXPECT_EQ(far->m_nTargetTile, Tile(120, kColumns - 141));  // outside the box's west wall
  // The cut try and the way to the box, where a search of everything the unit reaches pops
  // the whole map.
  EXPECT_LT(pops_, kRows * kColumns / 4);
}

// An edit every frame begins the numbering afresh before it is ever made; orders are served all
// the same, as without the regions, the budget's requests in every frame.
TEST_F(PopCountingTest, OrdersAreServedWhileEditsComeEveryFrame) {
  constexpr int32_t kRows = 512, kColumns = 1024;
  MakeMap(kRows, kColumns, LargeMap(kRows, kColumns));
  std::vector<Agent*> units;
  for (int32_t i = 0; i < 30; ++i) units.push_back(Place(2 + (i / 10) * 3, 2 + (i % 10) * 3, 1 + i % 2, 50.0f));
  sources.requestsPerUpdate = 2;
  for (int32_t group = 0; group < 3; ++group) {
    Command command;
    Move(command, {}, Tile(200 + group * 20, 200));
    for (int32_t i = group * 10; i < group * 10 + 10; ++i) command.AddSource(units[static_cast<size_t>(i)]);
    manager->ExecuteCommand(command);
  }
  auto waiting = [&] {
    int count = 0;
    for (const Agent* unit : units) count += unit->m_boPathWanted ? 1 : 0;
    return count;
  };
  int frames = 0;
  for (; waiting() > 0 && frames < 100; ++frames) {
    // A stroke of obstruction in the far corner, one cell more each frame.
    terrain_[static_cast<size_t>((kRows - 1 - frames) * kColumns + kColumns - 1)] = kWall;
    manager->ApplyTerrainEdit(kRows, kColumns, terrain_.data());
    sources.now += 33;
    manager->Update(sources.now);
  }
  EXPECT_EQ(waiting(), 0);
  EXPECT_LE(frames, 15);  // two requests a frame
  EXPECT_EQ(manager->Regions().Numberings(), 0u);  // never made: each frame's edit began it afresh
}

}  // namespace
