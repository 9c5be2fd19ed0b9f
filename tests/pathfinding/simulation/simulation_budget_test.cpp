// What one frame's serving of requests costs: an order's search runs once, whatever the
// visited-cell limit, and the numbering of the map's regions is made within the frame's budget.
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
// a search of nearly everything on the near side, more cells than the visited-cell limit.
TEST_P(BudgetTest, AnOrderBeyondTheVisitedCellLimitIsSearchedOnce) {
  constexpr int32_t kSide = 200;
  std::vector<uint32_t> cells(kSide * kSide, 0u);
  for (int32_t r = 0; r < kSide - 2; ++r) cells[static_cast<size_t>(r * kSide + kSide / 2)] = kWall;
  MakeMap(kSide, kSide, cells);
  manager->InternalPathMode = GetParam();
  Agent* unit = Place(0, kSide / 2 - 5);
  const int32_t target = Tile(0, kSide / 2 + 5);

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

// The first order after a load: the numbering of the regions it needs takes more steps than
// one frame's budget allows. The request waits, the numbering goes on from where it stopped in
// the next frames, and the request is served once it is made: the target, in a closed box, is
// known out of reach without a search of the map.
TEST_F(PopCountingTest, ARequestWaitsForTheNumberingTheBudgetDidNotFinish) {
  constexpr int32_t kSide = 256;
  std::vector<uint32_t> cells(kSide * kSide, 0u);
  for (int32_t r = 100; r <= 140; ++r) {
    for (int32_t c = 100; c <= 140; ++c) {
      if (r == 100 || r == 140 || c == 100 || c == 140) cells[static_cast<size_t>(r * kSide + c)] = kWall;
    }
  }
  MakeMap(kSide, kSide, cells);
  Agent* unit = Place(120, 60);
  sources.requestsPerUpdate = 2;  // two looks at the clock: the request, then one more step
  Execute({unit}, Tile(120, 120));
  pops_ = 0;
  int waited = 0;
  for (; unit->m_boPathWanted && waited < 20; ++waited) {
    EXPECT_EQ(manager->Regions().Numberings(), 0u);
    sources.now += 33;
    manager->Update(sources.now);
  }
  EXPECT_GT(waited, 1);
  EXPECT_EQ(manager->Regions().Numberings(), 1u);  // carried on, never begun again
  EXPECT_EQ(unit->m_nTargetTile, Tile(120, 99));   // the nearest place outside the box
  EXPECT_LT(pops_, 1000);                          // the way there, not the map
}

}  // namespace
