// Model objects in the scene graph: culled by the camera's frustum, drawn by the render
// traversal, and picked by a ray under a screen point and by a rectangle's volume.
#include <gtest/gtest.h>

#include <memory>

#include "graphics/camera.h"
#include "graphics/model_object.h"
#include "graphics/scene_graph.h"
#include "graphics/sg_object_node.h"
#include "tests/graphics/model_object_test_support.h"

namespace qv::models_test {
namespace {

// A 2 x 2 quad at z = 0 centred on (x, 0), drawn with one texture.
CountedPtr<Model> QuadAt(float x, const char* texture) {
  CountedPtr<Model> model = CountedPtr<Model>::Create();
  for (float dx : {-1.0f, 1.0f}) {
    AddVertex(model->GetMesh(), D3DXVECTOR3(x + dx, -1, 0));
    AddVertex(model->GetMesh(), D3DXVECTOR3(x + dx, 1, 0));
  }
  AddGroup(model->GetMesh(), texture, {0, 1, 2, 2, 1, 3});
  return model;
}

class ModelObjectSceneTest : public ModelObjectTest {
 protected:
  void SetUp() override {
    ModelObjectTest::SetUp();
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    camera_.SetView(view);
    camera_.SetPerspective(0.7853982f);
    camera_.UpdateFrustum();
    scene_ = std::make_unique<SceneGraph>(nullptr);
    scene_->SetContext(&host_, &camera_);

    // Top-level links after the root: the middle quad, one to the right, one far outside.
    SGCursor cursor;
    scene_->GetRootCursor(cursor);
    const struct {
      float x;
      const char* texture;
    } quads[] = {{0.0f, "blue"}, {3.5f, "red"}, {100.0f, "red"}};
    for (int i = 0; i < 3; ++i) {
      ModelObject* object = NewObject();
      object->SetModel(QuadAt(quads[i].x, quads[i].texture));
      nodes_[i] = new SGObjectNode(CountedPtr<DeviceObject>(object));
      cursor.InsertSibling();
      cursor.SetNode(CountedPtr<SGNode>(nodes_[i]));
    }
  }
  void TearDown() override {
    scene_.reset();
    ModelObjectTest::TearDown();
  }

  // The screen pixel of a world point.
  D3DXVECTOR2 ScreenOf(float x, float y, float z) {
    camera_.UpdateMatrices();
    const D3DXVECTOR3 world(x, y, z);
    D3DXVECTOR3 clip;
    D3DXVec3TransformCoord(&clip, &world, &camera_.WorldViewProj());
    return D3DXVECTOR2((clip.x + 1.0f) * 0.5f * kWidth, (1.0f - clip.y) * 0.5f * kHeight);
  }
  uint32_t PixelAt(float x, float y) {
    const D3DXVECTOR2 p = ScreenOf(x, y, 0);
    return Pixel(static_cast<int>(p.x), static_cast<int>(p.y));
  }

  Camera camera_;
  std::unique_ptr<SceneGraph> scene_;
  SGObjectNode* nodes_[3] = {};  // held by their links
};

TEST_F(ModelObjectSceneTest, UpdateCullsByTheSphereAndRenderDrawsTheVisibleModels) {
  ASSERT_TRUE(scene_->Update());
  EXPECT_TRUE(nodes_[0]->flags & SGNode::kFlagVisible);
  EXPECT_TRUE(nodes_[1]->flags & SGNode::kFlagVisible);
  EXPECT_FALSE(nodes_[2]->flags & SGNode::kFlagVisible);

  Begin();
  ASSERT_TRUE(scene_->Render());
  End();
  EXPECT_TRUE(Near(PixelAt(0, 0), kBlue)) << Hex(PixelAt(0, 0));
  EXPECT_TRUE(Near(PixelAt(3.5f, 0.5f), kRed)) << Hex(PixelAt(3.5f, 0.5f));
  EXPECT_EQ(PixelAt(1.75f, 0), 0xFF000000u);
  // The culled model was never drawn, so its resources wait for its first draw.
  EXPECT_TRUE(static_cast<ModelObject*>(nodes_[2]->Object())->NeedsRebuild());
  EXPECT_FALSE(static_cast<ModelObject*>(nodes_[0]->Object())->NeedsRebuild());
  EXPECT_TRUE(RingTexts().empty());
}

TEST_F(ModelObjectSceneTest, RayAndRectanglePicksMarkTheModelsUnderThem) {
  scene_->pickMode = SceneGraph::kPickObjects;
  const struct {
    const char* what;
    D3DXVECTOR2 point;
    bool hits[3];
  } rays[] = {
      {"the middle quad", ScreenOf(0, 0, 0), {true, false, false}},
      {"the right quad", ScreenOf(3.5f, 0, 0), {false, true, false}},
      {"between the spheres' reach", ScreenOf(0, 3.0f, 0), {false, false, false}},
  };
  for (const auto& r : rays) {
    SCOPED_TRACE(r.what);
    PickRay ray;
    camera_.GetPickRay(r.point, ray);
    scene_->SetPickRay(ray.nearPoint, ray.farPoint);
    EXPECT_EQ(scene_->Pick(1, 4), r.hits[0] || r.hits[1] || r.hits[2]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ((nodes_[i]->flags & 4) != 0, r.hits[i]) << i;
  }

  // A rectangle around the right quad's middle, then one over both quads.
  const D3DXVECTOR2 right = ScreenOf(3.5f, 0, 0);
  Frustum volume;
  camera_.GetRectVolume(right.x - 5, right.y - 5, right.x + 5, right.y + 5, volume);
  scene_->SetPickVolume(volume);
  EXPECT_TRUE(scene_->Pick(1, 8));
  EXPECT_EQ(nodes_[0]->flags & 8, 0u);
  EXPECT_EQ(nodes_[1]->flags & 8, 8u);
  EXPECT_EQ(nodes_[2]->flags & 8, 0u);
  const D3DXVECTOR2 left = ScreenOf(-1, 1, 0);
  camera_.GetRectVolume(left.x, left.y, right.x, right.y + 50, volume);
  scene_->SetPickVolume(volume);
  EXPECT_TRUE(scene_->Pick(1, 8));
  EXPECT_EQ(nodes_[0]->flags & 8, 8u);
  EXPECT_EQ(nodes_[1]->flags & 8, 8u);
  EXPECT_EQ(nodes_[2]->flags & 8, 0u);
}

}  // namespace
}  // namespace qv::models_test
