// The per-frame box update: boxes stand on the ground at their object's current position with
// the colour and height of its kind; boxes of missing or removed objects are hidden for good.
#include <gtest/gtest.h>

#include "app/agent_boxes.h"
#include "graphics/terrain_geometry.h"
#include "graphics/view_frustum.h"
#include "tests/app/agent_boxes_test_support.h"

namespace qv::agent_boxes_test {
namespace {

using AgentBoxesUpdateTest = AgentBoxesTest;

void ExpectBounds(const BoxObject& box, D3DXVECTOR3 min, D3DXVECTOR3 max) {
  EXPECT_NEAR(box.Min().x, min.x, 1e-5f);
  EXPECT_NEAR(box.Min().y, min.y, 1e-5f);
  EXPECT_NEAR(box.Min().z, min.z, 1e-5f);
  EXPECT_NEAR(box.Max().x, max.x, 1e-5f);
  EXPECT_NEAR(box.Max().y, max.y, 1e-5f);
  EXPECT_NEAR(box.Max().z, max.z, 1e-5f);
}

TEST_F(AgentBoxesUpdateTest, BoxesStandOnTheGroundAtTheFirstTileWithTheirKindsColourAndHeight) {
  AddObject(1, 1.0f, 10, 20);
  AddObject(4, 0.0f, 8, 8);
  Agent* walker = AddObject(2, 0.5f, 3, 4);
  BindMap();
  CreateAgentModels(models_, simulation_, grid_, objects_, *scene_, boxes_);
  ASSERT_EQ(boxes_.Count(), 3);
  // Between two cells of its path.
  walker->m_movement.rowPosition = 3.25f;
  walker->m_movement.columnPosition = 4.5f;

  const float g = 2.5f;
  FlatGround ground(g);
  UpdateAgentBoxes(boxes_, simulation_, ground);

  ExpectBounds(*boxes_[0].box, {20.4f, g, 10.4f}, {20.6f, g + 1.0f, 10.6f});
  EXPECT_EQ(boxes_[0].box->BaseColour(), 0xffffff40u);
  ExpectBounds(*boxes_[1].box, {8.4f, g, 8.4f}, {11.6f, g + 12.0f, 11.6f});
  EXPECT_EQ(boxes_[1].box->BaseColour(), 0xff808080u);
  ExpectBounds(*boxes_[2].box, {4.9f, g, 3.65f}, {6.1f, g + 1.0f, 4.85f});
  EXPECT_EQ(boxes_[2].box->BaseColour(), 0xffffff40u);

  // The ground is asked at the middle of each first tile, inside "Ground Detection" only.
  ASSERT_EQ(ground.queries.size(), 3u);
  const GroundQuery expected[] = {{20.5f, 10.5f, 0}, {8.5f, 8.5f, 0}, {5.0f, 3.75f, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(ground.queries[i].x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(ground.queries[i].z, expected[i].z) << i;
    EXPECT_EQ(ground.queries[i].section, Profiler::kGroundDetection) << i;
  }
  EXPECT_NE(Profiler::Instance().CurrentSection(), Profiler::kGroundDetection);
}

TEST_F(AgentBoxesUpdateTest, TheTerrainGeometryServesAsTheGround) {
  AddObject(1, 1.0f, 10, 20);
  BindMap();
  CreateAgentModels(models_, simulation_, grid_, objects_, *scene_, boxes_);
  TerrainGeometry terrain;
  terrain.NumRow = kRows;
  terrain.NumCol = kColumns;
  ASSERT_TRUE(terrain.AllocateCells());
  for (int32_t i = 0; i < kRows * kColumns; ++i) terrain.Cells()[i] = 32;  // flat
  ASSERT_TRUE(terrain.BuildMesh());
  const float g = terrain.GetGroundHeight(20.5f, 10.5f);
  EXPECT_FLOAT_EQ(g, 32.0f * terrain.HeightScale() / 256.0f);
  UpdateAgentBoxes(boxes_, simulation_, TerrainBoxGround<TerrainGeometry>(terrain));
  ExpectBounds(*boxes_[0].box, {20.4f, g, 10.4f}, {20.6f, g + 1.0f, 10.6f});
}

TEST_F(AgentBoxesUpdateTest, ABoxWhoseObjectIsRemovedOrMissingIsHiddenForGood) {
  Agent* removed = AddObject(1, 1.0f, 4, 4);
  AddObject(1, 1.0f, 6, 6);
  BindMap();
  CreateAgentModels(models_, simulation_, grid_, objects_, *scene_, boxes_);
  ASSERT_EQ(boxes_.Count(), 2);
  // A box whose node names no object of the simulation.
  boxes_[1].node->id = 999999;
  const D3DXVECTOR3 before = boxes_[1].box->Min();

  removed->RemoveFromMap();
  FlatGround ground(0.0f);
  UpdateAgentBoxes(boxes_, simulation_, ground);
  EXPECT_TRUE(boxes_[0].box->IsHidden());
  EXPECT_TRUE(boxes_[1].box->IsHidden());
  EXPECT_EQ(boxes_[1].box->Min().x, before.x);  // hidden, not moved
  EXPECT_TRUE(ground.queries.empty());

  // Even when the object is back, its box stays hidden; the pairs and nodes stay.
  removed->PlaceAtTile(simulation_.Map(), 4 * kColumns + 4);
  UpdateAgentBoxes(boxes_, simulation_, ground);
  EXPECT_TRUE(boxes_[0].box->IsHidden());
  EXPECT_EQ(boxes_.Count(), 2);
  EXPECT_EQ(RootChildren().size(), 4u);
}

TEST_F(AgentBoxesUpdateTest, AHiddenBoxCanNoLongerBeSelected) {
  Agent* removed = AddObject(1, 1.0f, 4, 4);
  AddObject(1, 1.0f, 6, 6);
  BindMap();
  CreateAgentModels(models_, simulation_, grid_, objects_, *scene_, boxes_);
  FlatGround ground(0.0f);
  UpdateAgentBoxes(boxes_, simulation_, ground);

  // A selection volume over the whole map.
  const D3DXVECTOR3 corners[8] = {{-1, -100, -1}, {40, -100, -1}, {-1, 100, -1}, {40, 100, -1},
                                  {-1, -100, 40}, {40, -100, 40}, {-1, 100, 40}, {40, 100, 40}};
  Frustum all;
  all.FromCorners(corners);
  scene_->pickMode = SceneGraph::kPickObjects;
  scene_->SetPickVolume(all);
  ASSERT_TRUE(scene_->Pick(1, 4));
  EXPECT_EQ(boxes_[0].node->flags & 4, 4u);
  EXPECT_EQ(boxes_[1].node->flags & 4, 4u);

  removed->RemoveFromMap();
  UpdateAgentBoxes(boxes_, simulation_, ground);
  ASSERT_TRUE(scene_->Pick(1, 4));
  EXPECT_EQ(boxes_[0].node->flags & 4, 0u);
  EXPECT_EQ(boxes_[1].node->flags & 4, 4u);
  // Nor by a ray straight down through it.
  scene_->SetPickRay(D3DXVECTOR3(4.5f, 50, 4.5f), D3DXVECTOR3(4.5f, -50, 4.5f));
  EXPECT_FALSE(scene_->Pick(1, 4));
}

TEST_F(AgentBoxesUpdateTest, PairsWithoutANodeAreSkipped) {
  AddObject(1, 1.0f, 4, 4);
  BindMap();
  CreateAgentModels(models_, simulation_, grid_, objects_, *scene_, boxes_);
  ASSERT_EQ(boxes_.Count(), 1);
  BoxNodePair loose;
  loose.box = CountedPtr<BoxObject>(new BoxObject(objects_, false));
  ASSERT_TRUE(boxes_.Append(loose));
  ASSERT_TRUE(boxes_.Append(BoxNodePair{}));  // a new pair holds two nulls
  FlatGround ground(1.0f);
  UpdateAgentBoxes(boxes_, simulation_, ground);
  EXPECT_EQ(ground.queries.size(), 1u);
  EXPECT_FALSE(boxes_[1].box->IsHidden());
  ExpectBounds(*boxes_[1].box, {0, 0, 0}, {1, 1, 1});
}

}  // namespace
}  // namespace qv::agent_boxes_test
