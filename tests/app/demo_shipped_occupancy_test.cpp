// Occupancy marks over a long run of the shipped demonstration, with collision detection
// off and on: the occupied bits are always exactly the cells the live agents' movement
// machines stand on (counted, so agents sharing a cell keep the mark until the last one
// leaves), a terrain refresh puts them back, "Delete All Agents" leaves none, and a new
// unit fits on ground a larger unit started from.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/demo_tool_support.h"
#include "graphics/sg_object_node.h"
#include "app/gui_manager.h"
#include "pathfinding/core/core_state.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/simulation_manager.h"
#include "tests/app/demo_shipped_fixture.h"

namespace qv::demo_test {
namespace {

constexpr int kRunFrames = 60 * 30;  // a minute of simulated time
constexpr int kCheckEvery = 3;
constexpr int kSelectTool = 50;
constexpr int kDeleteAllButton = 141;

class ShippedOccupancyTest : public ShippedPlaybackTest, public ::testing::WithParamInterface<bool> {
 protected:
  SimulationManager& Simulation() { return app_->GetLevel().GetSimulationManager(); }

  // Objects on the map: the ones that got a box at load or placement, not removed since.
  std::vector<const Agent*> LiveAgents() {
    std::set<int32_t> placed;
    for (int i = 0; i < scene_->m_Boxes.Count(); ++i) placed.insert(scene_->m_Boxes[i].node->id);
    std::vector<const Agent*> live;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent* agent = Simulation().Object(i);
      if (agent->m_nState != kAgentRemoved && placed.count(static_cast<int32_t>(agent->m_uObjectID))) {
        live.push_back(agent);
      }
    }
    return live;
  }

  // Compares every cell's occupied bit and holder count with the live agents' machine
  // cells. Returns the number of cells where two or more agents stand; "" in *fault when
  // all agree.
  int CheckMarks(std::string* fault) {
    const Grid2D* map = Simulation().Map();
    const int32_t cellCount = map->rows * map->columns;
    std::vector<uint32_t> standing(static_cast<size_t>(cellCount), 0u);
    for (const Agent* agent : LiveAgents()) {
      const int32_t cell = agent->m_movement.currentCell;
      if (cell < 0 || cell >= cellCount) {
        *fault = "agent " + std::to_string(agent->m_uObjectID) + " off the map";
        return 0;
      }
      ++standing[static_cast<size_t>(cell)];
    }
    const ObjectMarks& marks = Simulation().Marks();
    int wrong = 0;
    int shared = 0;
    std::string first;
    for (int32_t i = 0; i < cellCount; ++i) {
      const uint32_t expected = standing[static_cast<size_t>(i)];
      const bool marked = (map->cells[i] & kAgentOccupyBit) != 0;
      const uint32_t holders = marks.Count(i, ObjectMarks::kOccupation);
      if (marked != (expected > 0) || holders != expected) {
        if (wrong++ == 0) {
          first = "cell " + std::to_string(i) + " marked " + std::to_string(marked) + " holders " +
                  std::to_string(holders) + " agents " + std::to_string(expected);
        }
      }
      if (expected >= 2) ++shared;
    }
    *fault = wrong ? std::to_string(wrong) + " wrong cells, first " + first : "";
    return shared;
  }
};

TEST_P(ShippedOccupancyTest, MarksFollowTheAgentsAndLeaveWithThem) {
  const bool collision = GetParam();
  SimulationManager& simulation = Simulation();
  Frame();
  simulation.SetCollisionDetect(collision);
  std::string fault;
  CheckMarks(&fault);
  ASSERT_EQ(fault, "") << "after loading";

  // Units of every size take part, and each must leave its start cell.
  struct Unit {
    const Agent* agent;
    int32_t start;
    bool moved;
  };
  std::vector<Unit> units;
  std::set<int32_t> sizes;
  for (const Agent* agent : LiveAgents()) {
    if (agent->m_fAgentVelocity == 0.0f) continue;
    units.push_back({agent, agent->m_movement.currentCell, false});
    sizes.insert(agent->m_nAgentSize);
  }
  EXPECT_EQ(sizes, (std::set<int32_t>{1, 2, 3, 4, 5, 6}));
  const Unit* largest = nullptr;
  for (const Unit& unit : units) {
    if (!largest || unit.agent->m_nAgentSize > largest->agent->m_nAgentSize) largest = &unit;
  }
  ASSERT_NE(largest, nullptr);
  const int32_t largestStart = largest->start;
  const int32_t largestSize = largest->agent->m_nAgentSize;

  scene_->m_boDemoRunning = true;
  app_->GetLevel().GetCinematicData().StartPlayback(scene_->GetGui()->GetCinematicGui());
  int sharedChecks = 0;
  for (int frame = 0; frame < kRunFrames; ++frame) {
    Frame();
    // Half way, a terrain refresh as after an edit: the map's cells are copied anew.
    if (frame == kRunFrames / 2) scene_->RefreshSimulationMap();
    for (Unit& unit : units) unit.moved = unit.moved || unit.agent->m_movement.currentCell != unit.start;
    if (frame % kCheckEvery != 0 && frame != kRunFrames / 2) continue;
    if (CheckMarks(&fault) > 0) ++sharedChecks;
    ASSERT_EQ(fault, "") << "frame " << frame;
  }
  for (const Unit& unit : units) EXPECT_TRUE(unit.moved) << unit.agent->m_uObjectID;
  RecordProperty("units", static_cast<int>(units.size()));
  RecordProperty("checksWithSharedCells", sharedChecks);
  // Without collision detection agents walk through each other: the shared cells are what
  // the counts are for.
  if (!collision) {
    EXPECT_GT(sharedChecks, 0);
  }

  // "Delete All Agents" with the selection tool, the demonstration stopped.
  scene_->m_boDemoRunning = false;
  scene_->m_nTool = kSelectTool;
  scene_->GetGui()->OnGUIEvent(0, kDeleteAllButton, nullptr);
  Frame();
  EXPECT_TRUE(LiveAgents().empty());
  const Grid2D* map = simulation.Map();
  int marked = 0;
  for (int32_t i = 0; i < map->rows * map->columns; ++i) {
    if (map->cells[i] & kAgentOccupyBit) ++marked;
  }
  EXPECT_EQ(marked, 0);

  // "Create Agent" accepts the far corner of the largest unit's start footprint (the cells
  // a full-footprint mark used to keep for good).
  const int32_t corner = largestStart + (largestSize - 1) * (map->columns + 1);
  ASSERT_EQ(IsFootprintFree(corner, 1, 0xb0000000u), 1);  // no terrain obstruction there
  const int32_t before = simulation.ObjectCount();
  scene_->PlaceSmallUnit(corner);
  ASSERT_EQ(simulation.ObjectCount(), before + 1);
  EXPECT_EQ(simulation.Object(before)->m_movement.currentCell, corner);
  EXPECT_NE(map->cells[corner] & kAgentOccupyBit, 0u);
  EXPECT_EQ(simulation.Marks().Count(corner, ObjectMarks::kOccupation), 1u);
  EXPECT_EQ(simulation.Marks().Faults(), 0u);
}

INSTANTIATE_TEST_SUITE_P(CollisionDetection, ShippedOccupancyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace qv::demo_test
