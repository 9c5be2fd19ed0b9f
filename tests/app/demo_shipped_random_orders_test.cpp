// Random orders to random groups of the shipped scenario's units, collision detection on and
// off: once the orders stop and every unit has come to rest, none rests with any part of
// its footprint on rough or obstructed ground. Units of size 2 and more cross such ground
// on their machines' one-cell walks (Internal Path Mode, and the walk out of a place partly
// blocked); an order given there must still take them out, so the orders often include a
// unit that is crossing.
// Each seed is a session that plays on from where the last left the units; QV_ORDER_SEEDS
// sets how many to play (the default keeps CI fast; fewer under the sanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "app/gui_manager.h"
#include "pathfinding/simulation/command.h"
#include "tests/app/demo_shipped_fixture.h"
#include "tests/app/sanitizer_build.h"

namespace qv::demo_test {
namespace {

constexpr int kCollisionBox = 124;
constexpr uint32_t kTerrainObstruction = kRoughTerrainBit | kAgentObstructionBit;

class ShippedRandomOrdersTest : public ShippedPlaybackTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Rough or painted cells of the terrain under the agent's footprint where it stands.
  int ObstructedUnder(const Agent& agent) {
    const GridData& grid = app_->GetLevel().GetGridData();
    const int32_t columns = grid.NumCol;
    const int32_t cell = agent.m_movement.currentCell;
    int count = 0;
    for (int32_t r = 0; r < agent.m_nAgentSize; ++r) {
      for (int32_t c = 0; c < agent.m_nAgentSize; ++c) {
        const int32_t row = cell / columns + r, column = cell % columns + c;
        if (row >= grid.NumRow || column >= columns) {
          ++count;
        } else {
          count += (grid.Cells()[row * columns + column] & kTerrainObstruction) != 0;
        }
      }
    }
    return count;
  }

  // Orders every 0.5 s for 60 s, then up to 60 s to come to rest. Returns the units found at
  // rest over obstruction.
  int Play(uint32_t seed) {
    SimulationManager& simulation = app_->GetLevel().GetSimulationManager();
    const Grid2D& map = *simulation.Map();
    std::mt19937 random(seed);
    std::vector<Agent*> units;
    for (int32_t i = 0; i < simulation.ObjectCount(); ++i) {
      Agent* agent = simulation.Object(i);
      if (agent->m_fAgentVelocity != 0.0f && agent->m_nState != kAgentRemoved) units.push_back(agent);
    }
    if (units.empty()) return -1;
    for (int frame = 1; frame <= 60 * 30; ++frame) {
      if (frame % 15 == 0) {
        // Near a unit, so that groups meet and block each other.
        const Agent* near = units[random() % units.size()];
        const int32_t rowStep = static_cast<int32_t>(random() % 25) - 12;
        const int32_t columnStep = static_cast<int32_t>(random() % 25) - 12;
        const int32_t row = std::clamp(near->m_movement.currentCell / map.columns + rowStep, 0, map.rows - 1);
        const int32_t column = std::clamp(near->m_movement.currentCell % map.columns + columnStep, 0, map.columns - 1);
        Command command;
        command.m_command = kCommandMove;
        command.m_boTileIDValid = true;
        command.m_uTileIDTarget = row * map.columns + column;
        const int count = 1 + static_cast<int>(random() % 5);
        for (int k = 0; k < count; ++k) command.AddSource(units[random() % units.size()]);
        // Often one of the units crossing obstruction on a one-cell walk right now.
        std::vector<Agent*> crossing;
        for (Agent* agent : units) {
          if (agent->m_nState != kAgentRemoved && ObstructedUnder(*agent) > 0) crossing.push_back(agent);
        }
        if (!crossing.empty() && random() % 2 == 0) command.AddSource(crossing[random() % crossing.size()]);
        simulation.ExecuteCommand(command);
      }
      Frame();
      for (const Agent* agent : units) crossings_ += agent->m_nState != kAgentRemoved && ObstructedUnder(*agent) > 0;
    }
    auto resting = [&](const Agent* agent) {
      return agent->m_nState == kAgentRemoved || (agent->m_nState == kAgentIdle && !agent->m_boPathWanted);
    };
    bool allResting = false;
    for (int frame = 0; frame < 60 * 30 && !allResting; ++frame) {
      Frame();
      allResting = true;
      for (const Agent* agent : units) allResting = allResting && resting(agent);
    }
    int overObstruction = 0;
    for (const Agent* agent : units) {
      if (agent->m_nState != kAgentIdle || agent->m_boPathWanted || ObstructedUnder(*agent) == 0) continue;
      ++overObstruction;
      ADD_FAILURE() << "seed " << seed << ": unit " << agent->m_uObjectID << " of size " << agent->m_nAgentSize
                    << " at rest on cell " << agent->m_movement.currentCell << " with " << ObstructedUnder(*agent)
                    << " obstructed cells under it";
    }
    return overObstruction;
  }

  int64_t crossings_ = 0;  // unit frames spent partly over obstruction
};

TEST_P(ShippedRandomOrdersTest, NoUnitComesToRestOverObstruction) {
  Frame();  // the scene's first frame places the agents on the map
  GuiManager& gui = *scene_->GetGui();
  gui.SetCheckBoxChecked(kCollisionBox, GetParam());
  gui.OnGUIEvent(0, kCollisionBox, nullptr);
  Frame();
  ASSERT_EQ(app_->GetLevel().GetSimulationManager().CollisionDetect(), GetParam());
  int seeds = qv::test::kSanitizedBuild ? 4 : 16;
  if (const char* text = std::getenv("QV_ORDER_SEEDS")) seeds = std::atoi(text);
  uint32_t seed = GetParam() ? 7u : 11u;
  int sessions = 0, failed = 0;
  for (int i = 0; i < seeds; ++i, seed += 101) {
    const int found = Play(seed);
    ASSERT_GE(found, 0);
    ++sessions;
    failed += found > 0;
  }
  std::printf("collision %s: %d of %d sessions left a unit at rest over obstruction (%lld unit frames over it)\n",
              GetParam() ? "on" : "off", failed, sessions, static_cast<long long>(crossings_));
}

INSTANTIATE_TEST_SUITE_P(Collision, ShippedRandomOrdersTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace qv::demo_test
