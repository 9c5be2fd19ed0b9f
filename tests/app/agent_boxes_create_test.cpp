// Boxes made after a scenario load: which objects get one, where the boxes go in the scene,
// what the objects reserve, and the model object that is registered but never drawn.
#include <gtest/gtest.h>

#include "app/agent_boxes.h"
#include "graphics/model_object.h"
#include "tests/app/agent_boxes_test_support.h"

namespace qv::agent_boxes_test {
namespace {

using AgentBoxesCreateTest = AgentBoxesTest;

TEST_F(AgentBoxesCreateTest, ObjectsWithAFreeTargetGetABoxAfterTheTerrainInListOrder) {
  Agent* agent = AddObject(1, 1.0f, 2, 3);
  Agent* building = AddObject(4, 0.0f, 8, 8);
  Agent* overlapping = AddObject(2, 1.0f, 10, 11);  // reaches into the building's footprint
  Agent* offMap = AddObject(3, 0.0f, 30, 30);       // a building whose footprint leaves the map
  Agent* corner = AddObject(1, 2.0f, 0, 0);
  BindMap();

  EXPECT_EQ(CreateAgentModels(models_, simulation_, grid_, objects_, *scene_, boxes_), nullptr);

  ASSERT_EQ(boxes_.Count(), 4);
  EXPECT_GE(boxes_.Capacity(), kLoadedBoxReserve);
  const Agent* boxed[] = {agent, building, overlapping, corner};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const BoxNodePair& pair = boxes_[i];
    ASSERT_TRUE(pair.box);
    ASSERT_NE(pair.node, nullptr);
    EXPECT_EQ(pair.node->id, static_cast<int32_t>(boxed[i]->m_uObjectID));
    EXPECT_EQ(pair.node->Object(), pair.box.Get());
    EXPECT_GE(objects_.IndexOf(pair.box.Get()), 0);
    EXPECT_FALSE(pair.box->IsHidden());
  }
  // Terrain first, then the boxes in object-list order, the GUI still last.
  const std::vector<SGNode*> expected = {terrainNode_,    boxes_[0].node, boxes_[1].node,
                                         boxes_[2].node, boxes_[3].node, guiNode_};
  EXPECT_EQ(RootChildren(), expected);

  // The placed objects stand idle on their targets and reserve them; the unit the file put
  // in the building stands beside it instead.
  for (const Agent* placed : boxed) {
    EXPECT_EQ(placed->m_nState, kAgentIdle);
    EXPECT_EQ(placed->m_movement.currentCell, placed->m_nTargetTile);
    EXPECT_EQ(placed->ReservedTile(), placed->m_nTargetTile);
    EXPECT_FALSE(placed->m_boNotPlaced);
  }
  EXPECT_EQ(overlapping->m_nTargetTile, 10 * kColumns + 12);
  EXPECT_TRUE(MapCell(2, 3) & kAgentReservationBit);
  for (int32_t r = 8; r < 12; ++r) {
    for (int32_t c = 8; c < 12; ++c) EXPECT_TRUE(MapCell(r, c) & kAgentReservationBit) << r << "," << c;
  }
  // The building that cannot stand where the file put it reserves nothing and is marked, so
  // that later edits and orders leave it off the map too.
  EXPECT_EQ(offMap->ReservedTile(), -1);
  EXPECT_FALSE(MapCell(30, 30) & kAgentReservationBit);
  EXPECT_TRUE(offMap->m_boNotPlaced);
}

TEST_F(AgentBoxesCreateTest, NewBoxesStandOnTheirTileAtAnEighthOfTheHeightByte) {
  AddObject(1, 1.0f, 2, 3);
  AddObject(4, 0.0f, 20, 9);
  BindMap();
  CreateAgentModels(models_, simulation_, grid_, objects_, *scene_, boxes_);
  ASSERT_EQ(boxes_.Count(), 2);
  const struct {
    int32_t row, column;
  } tiles[] = {{2, 3}, {20, 9}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // A unit box whatever the footprint: the first box update gives the real bounds.
    const float h = static_cast<float>(HeightOf(tiles[i].row, tiles[i].column)) * 0.125f;
    const BoxObject& box = *boxes_[i].box;
    EXPECT_FLOAT_EQ(box.Min().x, static_cast<float>(tiles[i].column));
    EXPECT_FLOAT_EQ(box.Min().y, h);
    EXPECT_FLOAT_EQ(box.Min().z, static_cast<float>(tiles[i].row));
    EXPECT_FLOAT_EQ(box.Max().x, static_cast<float>(tiles[i].column + 1));
    EXPECT_FLOAT_EQ(box.Max().y, h + 1.0f);
    EXPECT_FLOAT_EQ(box.Max().z, static_cast<float>(tiles[i].row + 1));
  }
}

TEST_F(AgentBoxesCreateTest, TheLastModelGetsAModelObjectThatNoNodeDraws) {
  for (const char* name : {"first", "last"}) {
    CountedPtr<Model> model = CountedPtr<Model>::Create();
    model->SetName(name);
    model->GetMesh().Vertices.Append(D3DXVECTOR3(0, 0, 0));
    models_.Append(model);
  }
  AddObject(1, 1.0f, 5, 5);
  BindMap();
  ModelObject* modelObject = CreateAgentModels(models_, simulation_, grid_, objects_, *scene_, boxes_);
  ASSERT_NE(modelObject, nullptr);
  EXPECT_EQ(modelObject->GetModel().Get(), models_.At(1).Get());
  EXPECT_TRUE(modelObject->NeedsRebuild());  // made at the next device reset or draw
  EXPECT_EQ(objects_.IndexOf(modelObject), 0);
  EXPECT_EQ(modelObject->ReferenceCount(), 1u);  // the list's only
  ASSERT_EQ(boxes_.Count(), 1);
  for (SGNode* node : RootChildren()) {
    if (node->GetType() == SGNode::kTypeObject) {
      EXPECT_NE(static_cast<SGObjectNode*>(node)->Object(), modelObject);
    }
  }
}

TEST_F(AgentBoxesCreateTest, WithoutModelsOrObjectsNothingIsMade) {
  BindMap();
  EXPECT_EQ(CreateAgentModels(models_, simulation_, grid_, objects_, *scene_, boxes_), nullptr);
  EXPECT_EQ(objects_.Count(), 0);
  EXPECT_EQ(boxes_.Count(), 0);
  EXPECT_EQ(boxes_.Capacity(), 0);  // no room reserved for an empty simulation
  const std::vector<SGNode*> expected = {terrainNode_, guiNode_};
  EXPECT_EQ(RootChildren(), expected);
}

// An object the file marks as removed stays off the map: no box, no marks at tile 0.
TEST_F(AgentBoxesCreateTest, ARemovedObjectGetsNoBoxAndStaysRemoved) {
  Agent* removed = AddObject(1, 1.0f, 0, 0);
  removed->m_nState = kAgentRemoved;  // as the removed marker loads
  Agent* unit = AddObject(1, 1.0f, 5, 5);
  BindMap();
  CreateAgentModels(models_, simulation_, grid_, objects_, *scene_, boxes_);
  ASSERT_EQ(boxes_.Count(), 1);
  EXPECT_EQ(boxes_[0].node->id, static_cast<int32_t>(unit->m_uObjectID));
  EXPECT_EQ(removed->m_nState, kAgentRemoved);
  EXPECT_EQ(MapCell(0, 0), 0u);
}

TEST_F(AgentBoxesCreateTest, ATerrainGridSmallerThanTheMapLeavesTheBoxAtHeightZero) {
  AddObject(1, 1.0f, 31, 31);
  BindMap();
  GridData small;
  small.NumRow = 4;
  small.NumCol = kColumns;
  ASSERT_TRUE(small.AllocateCells());
  CreateAgentModels(models_, simulation_, small, objects_, *scene_, boxes_);
  ASSERT_EQ(boxes_.Count(), 1);
  EXPECT_EQ(boxes_[0].box->Min().y, 0.0f);
  EXPECT_EQ(boxes_[0].box->Min().x, 31.0f);
  EXPECT_EQ(boxes_[0].box->Min().z, 31.0f);
}

}  // namespace
}  // namespace qv::agent_boxes_test
