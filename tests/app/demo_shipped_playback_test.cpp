// The self-running demonstration of the shipped scenario, played through the
// application's frame move on a clock of 30 frames per second: the first
// caption shows, the camera flies its path over the map, every unit leaves
// its starting tile, the path statistics fill every length band, and an order
// that cannot be served costs no search of the whole map.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/gui_manager.h"
#include "graphics/rts_camera_controller.h"
#include "tests/app/demo_shipped_fixture.h"

namespace qv::demo_test {
namespace {

TEST_F(ShippedPlaybackTest, HalfAMinuteMovesEveryUnitAndFillsTheStatistics) {
  SimulationManager& simulation = app_->GetLevel().GetSimulationManager();
  CinematicData& script = app_->GetLevel().GetCinematicData();
  GuiManager& gui = *scene_->GetGui();
  const CameraMotion& camera = app_->GetCamera()->Motion();

  Frame();  // the scene's first frame places the agents on the map
  std::vector<Agent*> units;
  std::vector<int32_t> startCells;
  for (int32_t i = 0; i < simulation.ObjectCount(); ++i) {
    Agent* agent = simulation.Object(i);
    if (agent->m_fAgentVelocity == 0.0f) continue;
    units.push_back(agent);
    startCells.push_back(agent->m_movement.currentCell);
  }
  ASSERT_GE(units.size(), 30u);

  scene_->m_boDemoRunning = true;
  script.StartPlayback(gui.GetCinematicGui());
  Frame();
  EXPECT_TRUE(gui.GetCaptionFlag());
  EXPECT_STREQ(gui.GetControlText(CinematicGui::kCaptionControl).CStr(), script.m_DemoTexts[0].Text.CStr());

  std::vector<bool> moved(units.size(), false);
  float lowest = 1e9f;
  double failedWeight = simulation.Statistics().bands[kPathStatsFailedBand].nodesVisited.weight;
  double mostVisitedByAFailure = 0.0;
  int failures = 0;
  for (int frame = 0; frame < 30 * 30; ++frame) {
    Frame();
    const RunningAverage& failed = simulation.Statistics().bands[kPathStatsFailedBand].nodesVisited;
    if (failed.weight != failedWeight) {
      failedWeight = failed.weight;
      ++failures;
      mostVisitedByAFailure = std::max(mostVisitedByAFailure, failed.mostRecent);
    }
    for (size_t u = 0; u < units.size(); ++u) moved[u] = moved[u] || units[u]->m_movement.currentCell != startCells[u];
    lowest = std::min(lowest, camera.Y.value);
    ASSERT_GT(camera.X.value, 0.0f) << frame;
    ASSERT_LT(camera.X.value, 256.0f) << frame;
    ASSERT_GT(camera.Z.value, 0.0f) << frame;
    ASSERT_LT(camera.Z.value, 256.0f) << frame;
  }
  EXPECT_GT(lowest, 16.0f);  // above the highest ground all the way
  for (size_t u = 0; u < units.size(); ++u) EXPECT_TRUE(moved[u]) << units[u]->m_uObjectID;

  // Every band of successful searches, short to extra long, has samples.
  const PathStatistics& statistics = simulation.Statistics();
  for (int band = 0; band < kPathStatsFailedBand; ++band) {
    EXPECT_GT(statistics.bands[band].nodesInPath.weight, 1.0) << band;
    EXPECT_GT(statistics.bands[band].nodesInPath.average, 0.0) << band;
  }
  EXPECT_FALSE(script.IsScenarioIntervalOver());
  // The script sends a unit where the others' places wall it in: known without searching
  // every cell the unit can reach (51,205 cells when it was searched).
  EXPECT_GE(failures, 1);
  EXPECT_LT(mostVisitedByAFailure, 1000.0);
}

}  // namespace
}  // namespace qv::demo_test
