// Picking through the camera: rays under a screen point and volumes under a screen rectangle
// reach the object nodes and mark exactly the objects they hit.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/camera.h"
#include "graphics/scene_graph.h"
#include "graphics/sg_object_node.h"
#include "tests/graphics/scene_test_support.h"

namespace qv::scene_test {
namespace {

// Three spheres 20 units in front of the default camera (1024 x 768, looking along +z):
// "centre" under pixel (512, 384), "right" around (744, 384), "upperLeft" around (280, 245).
class PickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera_.UpdateFrustum();
    scene_.SetContext(nullptr, &camera_);
    Add("centre", D3DXVECTOR3(0, 0, 20));
    Add("right", D3DXVECTOR3(5, 0, 20));
    Add("upperLeft", D3DXVECTOR3(-5, 3, 20));
  }

  void Add(const char* name, D3DXVECTOR3 centre) {
    auto* object = new SphereObject(objects_, nullptr, name, centre, 1.0f);
    CountedPtr<SGNode> node(new SGObjectNode(CountedPtr<DeviceObject>(object)));
    SGCursor cursor;
    scene_.GetRootCursor(cursor);
    cursor.AppendChild();
    cursor.SetNode(node);
    nodes_.push_back(node);
  }

  // Which of the three nodes carry the bits.
  std::vector<bool> Marked(uint32_t bits) const {
    std::vector<bool> out;
    for (const auto& node : nodes_) out.push_back((node->flags & bits) == bits);
    return out;
  }

  bool RayPick(float x, float y, uint32_t bits) {
    PickRay ray;
    camera_.GetPickRay(D3DXVECTOR2(x, y), ray);
    scene_.SetPickRay(ray.nearPoint, ray.farPoint);
    scene_.pickMode = SceneGraph::kPickObjects;
    return scene_.Pick(1, bits);
  }

  bool RectPick(float x0, float y0, float x1, float y1, uint32_t bits) {
    Frustum volume;
    camera_.GetRectVolume(x0, y0, x1, y1, volume);
    scene_.SetPickVolume(volume);
    scene_.pickMode = SceneGraph::kPickObjects;
    return scene_.Pick(1, bits);
  }

  Camera camera_;
  DeviceObjectList objects_;
  SceneGraph scene_{nullptr};
  std::vector<CountedPtr<SGNode>> nodes_;
};

TEST_F(PickTest, RayMarksTheObjectUnderThePoint) {
  struct Case {
    float x, y;
    bool any;
    std::vector<bool> marked;
  } cases[] = {
      {512, 384, true, {true, false, false}},
      {744, 384, true, {false, true, false}},
      {280, 245, true, {false, false, true}},
      {100, 700, false, {false, false, false}},  // a miss clears earlier marks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(RayPick(c.x, c.y, 4), c.any);
    EXPECT_EQ(Marked(4), c.marked);
  }
}

TEST_F(PickTest, VolumeMarksEveryObjectInsideTheRectangle) {
  struct Case {
    float x0, y0, x1, y1;
    bool any;
    std::vector<bool> marked;
  } cases[] = {
      {700, 350, 800, 420, true, {false, true, false}},
      {800, 420, 700, 350, true, {false, true, false}},  // corners in any order
      {0, 0, 1024, 768, true, {true, true, true}},
      {250, 200, 600, 400, true, {true, false, true}},
      {512, 384, 512, 384, true, {true, false, false}},  // a click still has a volume
      {900, 600, 1000, 700, false, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    EXPECT_EQ(RectPick(c.x0, c.y0, c.x1, c.y1, 8), c.any);
    EXPECT_EQ(Marked(8), c.marked);
  }
}

TEST_F(PickTest, TerrainModeLeavesObjectsAlone) {
  RectPick(0, 0, 1024, 768, 4);
  ASSERT_EQ(Marked(4), (std::vector<bool>{true, true, true}));
  Frustum volume;
  camera_.GetRectVolume(900, 600, 1000, 700, volume);
  scene_.SetPickVolume(volume);
  scene_.pickMode = SceneGraph::kPickTerrain;
  EXPECT_FALSE(scene_.Pick(1, 4));
  EXPECT_EQ(Marked(4), (std::vector<bool>{true, true, true}));
}

TEST_F(PickTest, SelectionByRectangleThenCollectAndToggle) {
  // Press and drag mark the nodes in the rectangle with 4; release collects them.
  RectPick(250, 200, 600, 400, 4);
  ChunkedArray<CountedPtr<SGNode>> picked(32);
  scene_.CollectNodes(1, 4, picked);
  ASSERT_EQ(picked.Count(), 2);
  EXPECT_EQ(picked.At(0).Get(), nodes_[0].Get());
  EXPECT_EQ(picked.At(1).Get(), nodes_[2].Get());

  // A ctrl rectangle marks with 8, then toggles the selection of the marked nodes.
  RectPick(0, 0, 1024, 768, 8);
  scene_.ToggleFlags(1, 4, 8);
  EXPECT_EQ(Marked(4), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(Marked(8), (std::vector<bool>{false, false, false}));
}

TEST_F(PickTest, DisabledNodesAreNotPicked) {
  nodes_[0]->flags &= ~SGNode::kFlagEnabled;
  EXPECT_TRUE(RectPick(0, 0, 1024, 768, 4));
  EXPECT_EQ(Marked(4), (std::vector<bool>{false, true, true}));
}

}  // namespace
}  // namespace qv::scene_test
