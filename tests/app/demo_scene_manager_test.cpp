// The demonstration scene manager without a device: its place in the scene graph, the level
// hand-over, the view switches and the high-camera flag of the frame render.
#include <gtest/gtest.h>

#include "app/demo_scene_manager.h"
#include "app/editable_terrain.h"
#include "app/gui_manager.h"
#include "app/scenario/level.h"
#include "graphics/box_object.h"
#include "graphics/rts_camera_controller.h"
#include "graphics/scene_traversal.h"
#include "graphics/sg_basic_nodes.h"
#include "graphics/sg_object_node.h"
#include "graphics/sg_terrain_node.h"

namespace qv::demo_test {
namespace {

class DemoSceneManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { scene_ = CountedPtr<DemoSceneManager>::Create(); }

  std::vector<SGNode*> RootChildren() const {
    std::vector<SGNode*> out;
    for (SGLink* link = scene_->GetSceneGraph().Root()->FirstChild(); link; link = link->Next()) {
      out.push_back(link->Node());
    }
    return out;
  }

  // A grid of rows x columns whose height byte is row + column.
  static void RampGrid(GridData& grid, int32_t rows, int32_t columns) {
    grid.NumRow = rows;
    grid.NumCol = columns;
    EXPECT_TRUE(grid.AllocateCells());
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) grid.Cells()[r * columns + c] = static_cast<uint32_t>((r + c) & 0xff);
    }
  }

  Level level_;  // outlives the scene manager, as the application's does
  CountedPtr<DemoSceneManager> scene_;
};

TEST_F(DemoSceneManagerTest, NewSceneHasTheTerrainFirstTheBaseSceneBetweenAndTheGuiLast) {
  const std::vector<SGNode*> children = RootChildren();
  ASSERT_GE(children.size(), 5u);  // terrain, line renderer, selection, profiler, GUI

  auto* terrainNode = dynamic_cast<SGTerrainNode*>(children.front());
  ASSERT_NE(terrainNode, nullptr);
  EXPECT_EQ(terrainNode->Terrain(), scene_->GetTerrain());

  auto* guiNode = dynamic_cast<SGObjectNode*>(children.back());
  ASSERT_NE(guiNode, nullptr);
  ASSERT_NE(scene_->GetGui(), nullptr);
  EXPECT_EQ(guiNode->Object(), scene_->GetGui());

  // Between them, the base scene manager's own children in its order.
  auto* lines = dynamic_cast<SGObjectNode*>(children[1]);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(static_cast<const void*>(lines->Object()), static_cast<const void*>(scene_->GetLineRenderer()));
  EXPECT_EQ(children[2], static_cast<SGNode*>(scene_->GetSelectionToggle()));
  EXPECT_EQ(children[3], static_cast<SGNode*>(scene_->GetProfilerToggle()));

  // Terrain and GUI are device objects of this scene manager; the terrain is held twice.
  EXPECT_GE(scene_->GetDeviceObjects().IndexOf(scene_->GetTerrain()), 0);
  EXPECT_GE(scene_->GetDeviceObjects().IndexOf(scene_->GetGui()), 0);
  EXPECT_EQ(GuiManager::Current(), scene_->GetGui());
}

TEST_F(DemoSceneManagerTest, FieldsStartWithTheirDocumentedValues) {
  const DemoSceneManager& s = *scene_;
  EXPECT_FALSE(s.m_boFirstFrameDone);
  EXPECT_EQ(s.m_Boxes.Count(), 0);
  EXPECT_EQ(s.m_Models.Count(), 0);
  EXPECT_EQ(s.m_nTool, 50);
  EXPECT_FALSE(s.m_boStrokeActive);
  EXPECT_FALSE(s.m_boDemoRunning);
  EXPECT_EQ(s.m_pLevel, nullptr);
  EXPECT_EQ(s.m_fFractalRange, 256.0f);
  EXPECT_FALSE(s.m_boFractalAdd);
  EXPECT_EQ(s.m_fFractalRoughness, 1.0f);
  EXPECT_EQ(s.m_fFractalDecay, 0.5f);
  EXPECT_EQ(s.m_fScale, 4.0f);
  EXPECT_EQ(s.m_fHeightAdjust, -16.0f);
  EXPECT_EQ(s.m_fBrushSize, 2.0f);
  EXPECT_EQ(s.m_fNewAgentVelocity, 1.0f);
  EXPECT_EQ(s.m_pCamera.Get(), nullptr);
  EXPECT_EQ(s.m_Command.m_command, 0);
  EXPECT_EQ(s.m_Command.m_sources.Count(), 0);
  EXPECT_EQ(s.m_Command.m_targets.Count(), 0);
  EXPECT_FALSE(s.m_Command.m_boTileIDValid);
  EXPECT_EQ(s.m_Command.m_uTileIDTarget, -1);
  // Tile overlays and the profiler overlay start hidden.
  ASSERT_NE(scene_->GetSceneGraph().OverlayToggle(), nullptr);
  EXPECT_FALSE(scene_->GetSceneGraph().OverlayToggle()->IsVisible());
  EXPECT_FALSE(scene_->IsDiagnosticsShown());
}

TEST_F(DemoSceneManagerTest, ShowDiagnosticsTogglesOnlyWhenTheStateDiffers) {
  scene_->ShowDiagnostics(true);
  EXPECT_TRUE(scene_->IsDiagnosticsShown());
  scene_->ShowDiagnostics(true);  // already shown: no toggle back
  EXPECT_TRUE(scene_->IsDiagnosticsShown());
  scene_->ShowDiagnostics(false);
  EXPECT_FALSE(scene_->IsDiagnosticsShown());
}

TEST_F(DemoSceneManagerTest, AssigningTheHeldInputMapperKeepsItAlive) {
  CountedPtr<InputMapper> mapper = CountedPtr<InputMapper>::Create();
  scene_->SetInputMapper(mapper);
  EXPECT_EQ(mapper->ReferenceCount(), 2u);
  scene_->SetInputMapper(scene_->GetInputMapper());
  EXPECT_EQ(scene_->GetInputMapper().Get(), mapper.Get());
  EXPECT_EQ(mapper->ReferenceCount(), 2u);
  scene_->SetInputMapper(CountedPtr<InputMapper>::Create());
  EXPECT_EQ(mapper->ReferenceCount(), 1u);
}

TEST_F(DemoSceneManagerTest, CameraBecomesControllerAndDemonstrationCameraWithAReferenceEach) {
  CountedPtr<RtsCamera> camera = CountedPtr<RtsCamera>::Create();
  scene_->SetCamera(camera.Get());
  EXPECT_EQ(scene_->GetCameraController(), camera.Get());
  EXPECT_EQ(scene_->m_pCamera.Get(), camera.Get());
  EXPECT_EQ(camera->ReferenceCount(), 3u);
  scene_->SetCamera(nullptr);
  EXPECT_EQ(camera->ReferenceCount(), 1u);
}

TEST_F(DemoSceneManagerTest, LevelHandOverCopiesTheGridBothWaysAndBindsTheSimulation) {
  RampGrid(level_.GetGridData(), 16, 24);
  level_.BindToScene(scene_.Get());
  EXPECT_EQ(scene_->m_pLevel, &level_);

  const TerrainGeometry& terrain = scene_->GetTerrain()->GetEditGrid();
  ASSERT_EQ(terrain.NumRow, 16);
  ASSERT_EQ(terrain.NumCol, 24);
  EXPECT_EQ(terrain.Cells()[5 * 24 + 7] & 0xff, 12u);
  EXPECT_TRUE(scene_->GetTerrain()->HeightsDirty());
  EXPECT_TRUE(scene_->GetTerrain()->TexturesDirty());

  scene_->BindTerrainToSimulation();
  const Grid2D* map = level_.GetSimulationManager().Map();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->rows, 16);
  EXPECT_EQ(map->columns, 24);
  EXPECT_NE(level_.GetSimulationManager().Terrain(), nullptr);

  // An edit of the terrain reaches the level's grid through the copy back.
  scene_->GetTerrain()->GetEditGrid().Cells()[3] = 200;
  level_.CopyGridFromScene(scene_.Get());
  EXPECT_EQ(level_.GetGridData().Cells()[3], 200u);

  // The simulation outlives the scene manager; its overlay target lets the terrain go.
  scene_.Release();
  ASSERT_NE(level_.GetSimulationManager().Terrain(), nullptr);
  EXPECT_EQ(level_.GetSimulationManager().Terrain()->NextTileOverlay(), -1);
}

TEST_F(DemoSceneManagerTest, ModelsAreHeldWithAReferenceAndReleasedWithTheSceneManager) {
  CountedPtr<Model> model = CountedPtr<Model>::Create();
  scene_->AddModel(model);
  ASSERT_EQ(scene_->m_Models.Count(), 1);
  EXPECT_EQ(model->ReferenceCount(), 2u);
  scene_.Release();
  EXPECT_EQ(model->ReferenceCount(), 1u);
}

TEST_F(DemoSceneManagerTest, WireframeSwitchIsTheTerrainsFillMode) {
  EXPECT_FALSE(scene_->IsWireframe());
  scene_->ToggleWireframe();
  EXPECT_TRUE(scene_->IsWireframe());
  EXPECT_TRUE(scene_->GetTerrain()->IsWireframe());
  scene_->ToggleWireframe();
  EXPECT_FALSE(scene_->GetTerrain()->IsWireframe());
}

struct CameraHeightCase {
  float y;
  bool high;
};

TEST_F(DemoSceneManagerTest, FrameRenderSetsTheHighCameraFlagAboveHeight64) {
  CountedPtr<RtsCamera> camera = CountedPtr<RtsCamera>::Create();
  scene_->SetCamera(camera.Get());
  for (const CameraHeightCase c : {CameraHeightCase{64.0f, false}, {64.5f, true}, {10.0f, false}, {200.0f, true}}) {
    SCOPED_TRACE(c.y);
    HighCameraFlag = !c.high;
    camera->Motion().Y.value = c.y;
    scene_->OnFrameRender(nullptr);  // no device: the flag is set, nothing is drawn
    EXPECT_EQ(HighCameraFlag, c.high);
  }
  HighCameraFlag = false;
}

TEST_F(DemoSceneManagerTest, TheNewestSceneManagersGuiIsDrawnLastAndNoneAfterItGoes) {
  EXPECT_NE(GetSceneGuiRender(), nullptr);
  // A switch: the new scene manager exists before the old one is released.
  CountedPtr<DemoSceneManager> next = CountedPtr<DemoSceneManager>::Create();
  scene_ = next;
  next.Release();
  EXPECT_NE(GetSceneGuiRender(), nullptr);
  scene_.Release();
  EXPECT_EQ(GetSceneGuiRender(), nullptr);
}

}  // namespace
}  // namespace qv::demo_test
