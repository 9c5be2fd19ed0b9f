// The self-running demonstration of the shipped scenario with "Texture Map" pressed every
// five seconds: the shipped terrain is already textured by height, so each press changes
// no cell, and no unit may leave the map for it, in either path mode. Large units crossing
// rough ground on their one-cell-wide detours are the ones at risk.
// QV_REFRESH_SECONDS sets a longer run (the default keeps CI fast).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/gui_manager.h"
#include "graphics/texture_device_cache.h"
#include "tests/app/demo_shipped_fixture.h"
#include "tests/app/sanitizer_build.h"

namespace qv::demo_test {
namespace {

constexpr int kInternalPathBox = 122;
constexpr int kTextureMapButton = 94;

class ShippedRefreshTest : public ShippedPlaybackTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ShippedRefreshTest, RefreshesThatChangeNoCellRemoveNoUnit) {
  SimulationManager& simulation = app_->GetLevel().GetSimulationManager();
  CinematicData& script = app_->GetLevel().GetCinematicData();
  GuiManager& gui = *scene_->GetGui();
  double seconds = qv::test::kSanitizedBuild ? 10.0 : 30.0;
  if (const char* text = std::getenv("QV_REFRESH_SECONDS")) seconds = std::atof(text);

  // The name index of the texture library, which "Texture Map" chooses its textures from
  // (no device: no textures are made).
  app_->GetTextureDeviceCache()->OnCreateDevice(nullptr, app_->GetLevel().GetTextureData());
  Frame();  // the scene's first frame places the agents on the map
  gui.SetCheckBoxChecked(kInternalPathBox, GetParam());
  gui.OnGUIEvent(0, kInternalPathBox, nullptr);
  Frame();
  ASSERT_EQ(simulation.InternalPathMode, GetParam());
  scene_->m_boDemoRunning = true;
  script.StartPlayback(gui.GetCinematicGui());

  const Grid2D* map = simulation.Map();
  const std::vector<uint32_t> terrain(map->cells, map->cells + map->rows * map->columns);
  const int32_t objects = simulation.ObjectCount();
  std::vector<bool> gone(static_cast<size_t>(objects));
  for (int32_t i = 0; i < objects; ++i) gone[i] = simulation.Object(i)->m_nState == kAgentRemoved;

  int removed = 0;
  int refreshes = 0;
  int overRough = 0;  // units seen crossing rough ground just before a refresh
  const int frames = static_cast<int>(seconds * 30.0);
  for (int frame = 1; frame <= frames; ++frame) {
    Frame();
    ASSERT_EQ(simulation.Map(), map) << "the scenario changed at frame " << frame;
    if (frame % 150 != 0) continue;
    for (int32_t i = 0; i < objects; ++i) {
      const Agent* agent = simulation.Object(i);
      if (gone[i] || agent->m_nAgentSize < 2) continue;
      const int32_t cell = agent->m_movement.currentCell;
      bool rough = false;
      for (int32_t r = 0; r < agent->m_nAgentSize; ++r) {
        for (int32_t c = 0; c < agent->m_nAgentSize; ++c) {
          const int64_t k = cell + int64_t{r} * map->columns + c;
          rough = rough || (k < static_cast<int64_t>(terrain.size()) && (terrain[k] & kRoughTerrainBit));
        }
      }
      overRough += rough;
    }
    gui.OnGUIEvent(0, kTextureMapButton, nullptr);
    Frame();
    ++refreshes;
    for (int32_t i = 0; i < objects; ++i) {
      const Agent* agent = simulation.Object(i);
      if (gone[i] || agent->m_nState != kAgentRemoved) continue;
      gone[i] = true;
      ++removed;
      ADD_FAILURE() << "unit " << agent->m_uObjectID << " of size " << agent->m_nAgentSize << " removed by refresh "
                    << refreshes;
    }
  }
  for (size_t i = 0; i < terrain.size(); ++i) {
    ASSERT_EQ(map->cells[i] & ~(kAgentReservationBit | kAgentOccupyBit | kAgentObstructionBit),
              terrain[i] & ~(kAgentReservationBit | kAgentOccupyBit | kAgentObstructionBit))
        << "the refreshes changed cell " << i << ": " << std::hex << map->cells[i] << " was " << terrain[i];
  }
  std::printf("Internal Path Mode %s: %d refreshes in %.0f s, %d units removed, %d large units seen over rough "
              "ground\n",
              GetParam() ? "on" : "off", refreshes, seconds, removed, overRough);
  EXPECT_GT(refreshes, 0);
}

INSTANTIATE_TEST_SUITE_P(PathModes, ShippedRefreshTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Internal" : "Queued"; });

}  // namespace
}  // namespace qv::demo_test
