// The terrain node in the walks: ray picks fill the scene's terrain hit, only in terrain
// mode; the geometry learns the scene its overlays go to.
#include <gtest/gtest.h>

#include <memory>

#include "graphics/scene_graph.h"
#include "graphics/sg_object_node.h"
#include "graphics/sg_terrain_node.h"
#include "graphics/terrain_geometry.h"
#include "graphics/terrain_renderer.h"
#include "tests/graphics/scene_test_support.h"

namespace qv::scene_test {
namespace {

// A flat 16 x 12 terrain (16 columns, 12 rows) of unit cells at height 0, first child of the
// root as the demonstration builds it, and an object sphere hovering over cell (7, 5).
class SceneTerrainPickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terrain_ = CountedPtr<TerrainRenderer>(new TerrainRenderer(objects_, false));
    TerrainGeometry& geometry = terrain_->GetEditGrid();
    geometry.NumCol = 16;
    geometry.NumRow = 12;
    ASSERT_TRUE(geometry.AllocateCells());
    ASSERT_TRUE(geometry.BuildMesh());
    node_ = CountedPtr<SGTerrainNode>::Create(terrain_);
    SGCursor cursor;
    scene_->GetRootCursor(cursor);
    cursor.PrependChild();
    cursor.SetNode(node_);
    sphere_ = new SphereObject(objects_, nullptr, "sphere", D3DXVECTOR3(5.5f, 3.0f, 7.5f), 1.0f);
    scene_->GetRootCursor(cursor);
    cursor.AppendChild();
    cursor.SetNode(CountedPtr<SGNode>(new SGObjectNode(CountedPtr<DeviceObject>(sphere_))));
  }
  void TearDown() override {
    node_ = nullptr;
    scene_.reset();
  }

  // Straight down through (x, z).
  bool PickDown(float x, float z, int32_t mode, uint32_t bits = 0) {
    scene_->SetPickRay(D3DXVECTOR3(x, 50.0f, z), D3DXVECTOR3(x, -50.0f, z));
    scene_->pickMode = mode;
    return scene_->Pick(1, bits);
  }

  DeviceObjectList objects_;
  CountedPtr<TerrainRenderer> terrain_;
  CountedPtr<SGTerrainNode> node_;
  SphereObject* sphere_ = nullptr;
  std::unique_ptr<SceneGraph> scene_ = std::make_unique<SceneGraph>(nullptr);
};

TEST_F(SceneTerrainPickTest, RayInTerrainModeHitsTheTileUnderIt) {
  EXPECT_EQ(node_->GetType(), 12);
  EXPECT_EQ(terrain_->GetEditGrid().GetSceneGraph(), nullptr);
  EXPECT_TRUE(PickDown(5.5f, 7.5f, SceneGraph::kPickTerrain));
  EXPECT_TRUE(scene_->hit);
  EXPECT_EQ(scene_->hitRow, 7);
  EXPECT_EQ(scene_->hitColumn, 5);
  EXPECT_EQ(scene_->hitTile, 7 * 16 + 5);
  EXPECT_NEAR(scene_->hitPoint.x, 5.5f, 1e-4f);
  EXPECT_NEAR(scene_->hitPoint.y, 0.0f, 1e-4f);
  EXPECT_NEAR(scene_->hitPoint.z, 7.5f, 1e-4f);
  EXPECT_EQ(terrain_->GetEditGrid().GetSceneGraph(), scene_.get());
  // Terrain picks pass result bits 0: no flag changes, the sphere is not asked.
  EXPECT_EQ(node_->flags, SGNode::kFlagEnabled);
}

TEST_F(SceneTerrainPickTest, AMissLeavesTheHitAsTheCallerSetIt) {
  ASSERT_TRUE(PickDown(5.5f, 7.5f, SceneGraph::kPickTerrain));
  for (bool before : {true, false}) {
    SCOPED_TRACE(before);
    scene_->hit = before;
    EXPECT_FALSE(PickDown(40.0f, 40.0f, SceneGraph::kPickTerrain));  // beside the grid
    EXPECT_EQ(scene_->hit, before);
    EXPECT_EQ(scene_->hitTile, 7 * 16 + 5);
    EXPECT_EQ(scene_->hitRow, 7);
    EXPECT_EQ(scene_->hitColumn, 5);
  }
}

TEST_F(SceneTerrainPickTest, ObjectModeSkipsTheTerrainAndTerrainModeSkipsObjects) {
  EXPECT_TRUE(PickDown(5.5f, 7.5f, SceneGraph::kPickObjects, 4));
  EXPECT_FALSE(scene_->hit);
  EXPECT_EQ(terrain_->GetEditGrid().GetSceneGraph(), nullptr);  // the terrain was not asked
  EXPECT_EQ(node_->flags & 4, 0u);

  CountedPtr<SGNode> sphereNode = scene_->Root()->FirstChild()->Next()->GetNode();
  EXPECT_EQ(sphereNode->flags & 4, 4u);
  PickDown(5.5f, 7.5f, SceneGraph::kPickTerrain, 4);
  EXPECT_EQ(sphereNode->flags & 4, 4u);  // not visited: kept

  // A volume request reaches the terrain in terrain mode but never hits it.
  Frustum volume{};
  scene_->SetPickVolume(volume);
  scene_->hit = false;
  scene_->pickMode = SceneGraph::kPickTerrain;
  EXPECT_FALSE(scene_->Pick(1, 0));
  EXPECT_FALSE(scene_->hit);
  EXPECT_EQ(terrain_->GetEditGrid().GetSceneGraph(), scene_.get());
}

TEST_F(SceneTerrainPickTest, TheGeometryForgetsTheSceneThatGoes) {
  PickDown(5.5f, 7.5f, SceneGraph::kPickTerrain);
  ASSERT_EQ(terrain_->GetEditGrid().GetSceneGraph(), scene_.get());
  node_ = nullptr;
  scene_.reset();
  EXPECT_EQ(terrain_->GetEditGrid().GetSceneGraph(), nullptr);
  EXPECT_EQ(terrain_->ReferenceCount(), 2u);  // the list and the test live on
}

TEST_F(SceneTerrainPickTest, UpdateAndRenderReachTheTerrain) {
  scene_->Update();
  EXPECT_TRUE(node_->flags & SGNode::kFlagVisible);  // never culled
  EXPECT_TRUE(node_->RenderLeaf(*scene_));            // without a device the draw fails quietly
}

}  // namespace
}  // namespace qv::scene_test
