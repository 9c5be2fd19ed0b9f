// The scenario the program ships with (assets/QuorvelinDemo.QVLM, made by
// tools/make_demo_scenario) is found first and loads without a section
// failure from the program's working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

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
  // Only the refresh of every texture from its image file is reported.
  for (const RingMessage& m : TakeMessages()) {
    EXPECT_EQ(m.text.rfind("Duplicate, Overwriting: ", 0), 0u) << m.text;
    EXPECT_EQ(m.code, MessageRing::kCodeWarning) << m.text;
  }

  TextureData& textures = level.GetTextureData();
  ASSERT_EQ(textures.Count(), 7);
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
  ASSERT_EQ(simulation.ObjectCount(), 18);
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
  EXPECT_EQ(level.GetCinematicData().GetKeyCount(), 0);
}

}  // namespace
}  // namespace qv::level_test
