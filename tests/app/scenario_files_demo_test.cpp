// The scenario the program ships with (assets/QuorvelinDemo.QVLM, made by
// tools/make_demo_scenario) is found first and loads without a section
// failure from the program's working directory, with a demonstration script
// that has something to show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pathfinding/simulation/command.h"
#include "tests/app/level_test_support.h"

namespace qv::level_test {
namespace {

using qv::test::BoxCapture;
using qv::test::CurrentDirGuard;
using qv::test::RingMessage;
using qv::test::TakeMessages;

std::string AssetsDir() {
  std::string here = __FILE__;  // .../tests/app/this file
  for (int up = 0; up < 3; ++up) here = here.substr(0, here.rfind('/'));
  return here + "/assets";
}

TEST(DemoScenarioTest, TheShippedScenarioLoadsFirstAndWhole) {
  CurrentDirGuard guard;
  ASSERT_EQ(chdir(AssetsDir().c_str()), 0) << AssetsDir();
  TakeMessages();
  BoxCapture boxes;
  DemoLevel level;
  FakeHost host(level);
  qv::ScenarioFiles files(level, host);

  ASSERT_TRUE(files.StartUp());
  EXPECT_STREQ(files.ScenarioList().At(0).fileName.CStr(), qv::kDefaultScenarioFileName);
  EXPECT_STREQ(files.CurrentFileName().CStr(), qv::kDefaultScenarioFileName);
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_FALSE(files.IsDamaged());  // its warnings lose nothing
  // Only the refresh of every texture from its image file is reported.
  for (const RingMessage& m : TakeMessages()) {
    EXPECT_EQ(m.text.rfind("Duplicate, Overwriting: ", 0), 0u) << m.text;
    EXPECT_EQ(m.code, MessageRing::kCodeWarning) << m.text;
  }

  // The 13 height-band textures, the four blend masks and the control skin.
  TextureData& textures = level.GetTextureData();
  ASSERT_EQ(textures.Count(), 18);
  for (int i = 0; i < textures.Count(); ++i) EXPECT_TRUE(textures.Get(i)->HasImage()) << i;
  EXPECT_EQ(level.GetEffectData().Count(), 2);

  const GridData& grid = level.GetGridData();
  ASSERT_TRUE(grid.HasCells());
  ASSERT_EQ(grid.NumRow, 256);
  ASSERT_EQ(grid.NumCol, 256);
  int64_t rough = 0;
  for (int64_t i = 0; i < grid.CellCount(); ++i) rough += (grid.Cells()[i] & qv::kRoughTerrainBit) != 0;
  EXPECT_GT(rough, grid.CellCount() / 10);
  EXPECT_LT(rough, grid.CellCount() / 4);

  // Every object stands on smooth ground, sizes 1 to 6 among the movers.
  SimulationManager& simulation = level.GetSimulationManager();
  ASSERT_EQ(simulation.ObjectCount(), 46);
  bool sizes[7] = {};
  for (int32_t i = 0; i < simulation.ObjectCount(); ++i) {
    const Agent& agent = *simulation.Object(i);
    if (agent.m_fAgentVelocity > 0.0f) sizes[agent.m_nAgentSize] = true;
    const int32_t row = agent.m_nTargetTile / grid.NumCol, col = agent.m_nTargetTile % grid.NumCol;
    for (int32_t r = row; r < row + agent.m_nAgentSize; ++r) {
      for (int32_t c = col; c < col + agent.m_nAgentSize; ++c) {
        ASSERT_EQ(grid.Cells()[r * grid.NumCol + c] & qv::kRoughTerrainBit, 0u) << i;
      }
    }
  }
  for (int size = 1; size <= 6; ++size) EXPECT_TRUE(sizes[size]) << size;
}

TEST(DemoScenarioTest, TheShippedScriptFliesOverTheMapAndOrdersEveryUnit) {
  CurrentDirGuard guard;
  ASSERT_EQ(chdir(AssetsDir().c_str()), 0) << AssetsDir();
  BoxCapture boxes;
  DemoLevel level;
  FakeHost host(level);
  qv::ScenarioFiles files(level, host);
  ASSERT_TRUE(files.StartUp());
  TakeMessages();
  const GridData& grid = level.GetGridData();
  ASSERT_EQ(grid.NumCol, 256);
  SimulationManager& simulation = level.GetSimulationManager();
  const CinematicData& script = level.GetCinematicData();

  // A camera path needs four keys; every key is over the map and above its
  // highest ground (heights 0 .. 255 are drawn up to 16 units).
  ASSERT_GE(script.GetKeyCount(), 4);
  EXPECT_GT(script.m_Path.m_fCameraSpeed, 0.0f);
  for (int i = 0; i < script.GetKeyCount(); ++i) {
    SCOPED_TRACE(i);
    const CameraMotion& key = script.m_Path.m_Keys[i];
    EXPECT_GT(key.X.value, 0.0f);
    EXPECT_LT(key.X.value, 256.0f);
    EXPECT_GT(key.Z.value, 0.0f);
    EXPECT_LT(key.Z.value, 256.0f);
    EXPECT_GT(key.Y.value, 16.0f);
    EXPECT_GT(key.Tilt.value, 0.0f);  // looking down
    EXPECT_GT(key.Speed, 0.0f);
  }

  // Move orders to smooth tiles on the map, each given to units that exist in
  // the simulation; every unit of the scenario takes part in one.
  ASSERT_GE(script.m_Commands.Count(), 1);
  std::vector<const Agent*> ordered;
  for (int i = 0; i < script.m_Commands.Count(); ++i) {
    SCOPED_TRACE(i);
    const Command& order = *script.m_Commands[i];
    EXPECT_EQ(order.m_command, kCommandMove);
    ASSERT_TRUE(order.m_boTileIDValid);
    ASSERT_GE(order.m_uTileIDTarget, 0);
    ASSERT_LT(order.m_uTileIDTarget, grid.CellCount());
    EXPECT_EQ(grid.Cells()[order.m_uTileIDTarget] & qv::kRoughTerrainBit, 0u);
    ASSERT_GE(order.m_sources.Count(), 1);
    for (int s = 0; s < order.m_sources.Count(); ++s) {
      const Agent* source = order.m_sources.At(s).Get();
      ASSERT_NE(source, nullptr);
      EXPECT_EQ(simulation.FindObject(source->m_uObjectID), source) << source->m_uObjectID;
      EXPECT_GT(source->m_fAgentVelocity, 0.0f) << source->m_uObjectID;
      ordered.push_back(source);
    }
  }
  for (int32_t i = 0; i < simulation.ObjectCount(); ++i) {
    const Agent* agent = simulation.Object(i);
    if (agent->m_fAgentVelocity == 0.0f) continue;
    EXPECT_NE(std::find(ordered.begin(), ordered.end(), agent), ordered.end()) << agent->m_uObjectID;
  }

  // Captions to show, and a scenario interval the GUI's slider (0 .. 300 s)
  // can hold that leaves the statistics a minute to fill.
  ASSERT_GE(script.m_DemoTexts.Count(), 1);
  for (int i = 0; i < script.m_DemoTexts.Count(); ++i) {
    EXPECT_GT(script.m_DemoTexts[i].Text.Length(), 0) << i;
    EXPECT_GT(script.m_DemoTexts[i].TimeDisplay, 0.0) << i;
  }
  EXPECT_GE(script.m_fScenarioInterval, 60.0f);
  EXPECT_LE(script.m_fScenarioInterval, 300.0f);
}

}  // namespace
}  // namespace qv::level_test
