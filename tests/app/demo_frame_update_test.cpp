// The demonstration's frame move on the shipped scenario: the settings mirrored into the GUI on
// the first frame only, the statistics panel, the playback only while the demonstration runs,
// the simulation every frame and the boxes following their agents.
#include <gtest/gtest.h>

#include "app/demo_application.h"
#include "app/demo_scene_manager.h"
#include "app/gui_manager.h"
#include "graphics/box_object.h"
#include "graphics/rts_camera_controller.h"
#include "graphics/sg_object_node.h"
#include "pathfinding/simulation/command.h"
#include "tests/app/demo_test_support.h"

namespace qv::demo_test {
namespace {

class DemoFrameUpdateTest : public DemoWorkDirTest {
 protected:
  void SetUp() override {
    DemoWorkDirTest::SetUp();
    AddScenario("A.QVLM");
    app_ = std::make_unique<DemoApplication>();
    ASSERT_TRUE(app_->IsScenarioLoaded());
    app_->Init();  // the GUI's controls
    scene_ = app_->GetSceneManager();
    gui_ = scene_->GetGui();
    ASSERT_NE(gui_, nullptr);
  }
  void TearDown() override {
    app_.reset();
    DemoWorkDirTest::TearDown();
  }

  SimulationManager& Simulation() { return app_->GetLevel().GetSimulationManager(); }

  // A moving agent of the scenario with a box, ordered to a tile a few cells away.
  Agent* OrderFirstAgent() {
    for (int i = 0; i < scene_->m_Boxes.Count(); ++i) {
      Agent* agent = Simulation().FindObject(static_cast<uint32_t>(scene_->m_Boxes[i].node->id));
      if (!agent || agent->m_fAgentVelocity == 0.0f) continue;
      Command order;
      order.m_command = kCommandMove;
      order.AddSource(agent);
      const int32_t columns = Simulation().Map()->columns;
      const int32_t row = agent->m_nTargetTile / columns;
      const int32_t column = agent->m_nTargetTile % columns;
      order.m_boTileIDValid = true;
      order.m_uTileIDTarget = (row + (row > 128 ? -6 : 6)) * columns + column;
      Simulation().ExecuteCommand(order);
      return agent;
    }
    return nullptr;
  }

  std::unique_ptr<DemoApplication> app_;
  DemoSceneManager* scene_ = nullptr;
  GuiManager* gui_ = nullptr;
};

TEST_F(DemoFrameUpdateTest, FirstFrameMirrorsTheSettingsIntoTheGuiOnlyOnce) {
  scene_->m_fScale = 9.0f;
  scene_->OnFrameMove(app_.get());
  EXPECT_TRUE(scene_->m_boFirstFrameDone);
  EXPECT_EQ(gui_->GetSliderValue(118), 9);
  EXPECT_STREQ(gui_->GetControlText(62).CStr(), "Agent Count: 46");

  scene_->m_fScale = 5.0f;  // a later frame leaves the slider alone
  scene_->OnFrameMove(app_.get());
  EXPECT_EQ(gui_->GetSliderValue(118), 9);
}

TEST_F(DemoFrameUpdateTest, StoppedDemonstrationLeavesTheCameraButTheSimulationRuns) {
  // A camera path of keys far apart: playback would fly the camera along it.
  CinematicData& cinematic = app_->GetLevel().GetCinematicData();
  CameraMotion& camera = app_->GetCamera()->Motion();
  for (const float x : {20.0f, 60.0f, 120.0f, 200.0f}) {
    camera.X.value = x;
    cinematic.CaptureKey(camera);
  }
  camera.X.value = 100.0f;
  cinematic.StartPlayback(gui_->GetCinematicGui());
  scene_->m_boDemoRunning = false;

  Agent* agent = OrderFirstAgent();
  ASSERT_NE(agent, nullptr);
  ASSERT_GT(Simulation().RequestQueue().Count(), 0);
  for (int frame = 0; frame < 3; ++frame) scene_->OnFrameMove(app_.get());
  EXPECT_EQ(camera.X.value, 100.0f);
  EXPECT_EQ(Simulation().RequestQueue().Count(), 0);  // the request was served

  scene_->m_boDemoRunning = true;
  for (int frame = 0; frame < 3; ++frame) scene_->OnFrameMove(app_.get());
  EXPECT_NE(camera.X.value, 100.0f);
}

TEST_F(DemoFrameUpdateTest, BoxesStandOnTheGroundAtTheirAgentsTiles) {
  scene_->OnFrameMove(app_.get());
  ASSERT_GT(scene_->m_Boxes.Count(), 0);
  for (int i = 0; i < scene_->m_Boxes.Count(); ++i) {
    SCOPED_TRACE(i);
    const BoxNodePair& pair = scene_->m_Boxes[i];
    const Agent* agent = Simulation().FindObject(static_cast<uint32_t>(pair.node->id));
    ASSERT_NE(agent, nullptr);
    const int32_t columns = Simulation().Map()->columns;
    const float row = static_cast<float>(agent->m_nTargetTile / columns);
    const float column = static_cast<float>(agent->m_nTargetTile % columns);
    // A standing agent's box leaves 0.4 cell on each side of its first tile.
    EXPECT_NEAR(pair.box->Min().x, column + 0.4f, 1e-4f);
    EXPECT_NEAR(pair.box->Min().z, row + 0.4f, 1e-4f);
    EXPECT_NEAR(pair.box->Max().y - pair.box->Min().y, agent->m_fAgentVelocity == 0.0f ? 12.0f : 1.0f, 1e-4f);
  }
}

}  // namespace
}  // namespace qv::demo_test
