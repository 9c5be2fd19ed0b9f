// Model objects when the device or the effect library refuses: failed buffer creation and
// locks, effects that do not compile or validate, and draws that fail part way.
#include <gtest/gtest.h>

#include <string>

#include "graphics/model_object.h"
#include "tests/graphics/model_object_test_support.h"

namespace qv::models_test {
namespace {

using ModelObjectFailureTest = ModelObjectTest;

CountedPtr<Model> StreamsOnly() {
  CountedPtr<Model> model = CountedPtr<Model>::Create();
  AddVertex(model->GetMesh(), D3DXVECTOR3(0, 0, 0));
  AddVertex(model->GetMesh(), D3DXVECTOR3(1, 0, 0));
  AddVertex(model->GetMesh(), D3DXVECTOR3(0, 1, 0));
  return model;
}

CountedPtr<Model> GroupWithoutIndices() {
  CountedPtr<Model> model = StreamsOnly();
  AddGroup(model->GetMesh(), "red", {});
  return model;
}

TEST_F(ModelObjectFailureTest, ARefusedCreationFailsTheResetAndTheNextResetRecovers) {
  // Each model makes the refused object its first creation of the reset.
  const struct {
    const char* what;
    CountedPtr<Model> (*model)();
    size_t boxes;
  } cases[] = {
      {"group index buffer", [] { return TriangleModel(); }, 0},
      {"group effect", GroupWithoutIndices, 1},  // the effect library shows its own box
      {"position buffer", StreamsOnly, 0},
      {"vertex declaration", [] { return CountedPtr<Model>::Create(); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    ModelObject* object = NewObject();
    object->SetModel(c.model());
    InjectFault(FaultPoint::Create);
    EXPECT_FALSE(object->OnResetDevice(&host_));
    EXPECT_FALSE(RingTexts().empty());
    EXPECT_EQ(boxes_.size(), c.boxes);
    EXPECT_TRUE(object->OnLostDevice(&host_));
    EXPECT_TRUE(object->OnResetDevice(&host_));
    EXPECT_NE(object->GetDeclaration(), nullptr);
    EXPECT_TRUE(RingTexts().empty());
  }
}

TEST_F(ModelObjectFailureTest, ARefusedCreationLeavesNothingOfThatStepBehind) {
  ModelObject* object = NewObject();
  object->SetModel(TriangleModel());
  InjectFault(FaultPoint::Create);
  EXPECT_FALSE(object->OnResetDevice(&host_));
  ASSERT_EQ(object->GetGroupCount(), 1);
  EXPECT_EQ(object->GetGroup(0).indices.GetBuffer(), nullptr);
  EXPECT_EQ(object->GetGroup(0).indices.GetCount(), 0);
  EXPECT_EQ(object->GetGroup(0).effect, nullptr);  // the reset stopped before the effect
  EXPECT_EQ(object->GetPositions().GetBuffer(), nullptr);
  EXPECT_EQ(object->GetDeclaration(), nullptr);
}

TEST_F(ModelObjectFailureTest, ARefusedLockFailsTheResetWithoutKeepingAnUnfilledBuffer) {
  const struct {
    const char* what;
    CountedPtr<Model> (*model)();
    bool indexBuffer;
  } cases[] = {{"group indices", [] { return TriangleModel(); }, true}, {"positions", StreamsOnly, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModelObject* object = NewObject();
    object->SetModel(c.model());
    InjectFault(FaultPoint::Lock);
    EXPECT_FALSE(object->OnResetDevice(&host_));
    EXPECT_FALSE(RingTexts().empty());
    if (c.indexBuffer) {
      EXPECT_EQ(object->GetGroup(0).indices.GetBuffer(), nullptr);
      EXPECT_EQ(object->GetGroup(0).indices.GetCount(), 0);
      EXPECT_EQ(object->GetGroup(0).indices.GetLockCount(), 0);
    } else {
      EXPECT_EQ(object->GetPositions().GetBuffer(), nullptr);
      EXPECT_EQ(object->GetPositions().GetCount(), 0);
      EXPECT_EQ(object->GetPositions().GetLockCount(), 0);
    }
  }
}

TEST_F(ModelObjectFailureTest, AnEffectThatDoesNotValidateShowsTheBoxAndFailsTheReset) {
  ModelObject* object = NewObject();
  object->SetModel(TriangleModel());
  for (int reset = 1; reset <= 2; ++reset) {
    InjectFault(FaultPoint::Validate);
    EXPECT_FALSE(object->OnResetDevice(&host_));
    ASSERT_EQ(boxes_.size(), static_cast<size_t>(reset));
    EXPECT_EQ(boxes_.back().text, u"Couldn't get technique 'textured' from effect");
    EXPECT_EQ(boxes_.back().caption, u"Error");
    EXPECT_EQ(boxes_.back().type, MB_OK);
  }
  EXPECT_FALSE(RingTexts().empty());  // the failed result went through the check
  EXPECT_TRUE(object->OnResetDevice(&host_));
  EXPECT_EQ(boxes_.size(), 2u);
}

TEST_F(ModelObjectFailureTest, WithoutTheEffectTheResetFailsAndNothingIsDrawn) {
  const struct {
    const char* what;
    bool library;
  } cases[] = {{"no effect library", false}, {"library without the effect", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.withEffects = c.library;
    host_.effects.Clear();
    ModelObject* object = NewObject();
    object->SetModel(TriangleModel());
    EXPECT_FALSE(object->OnResetDevice(&host_));
    ASSERT_EQ(object->GetGroupCount(), 1);
    EXPECT_EQ(object->GetGroup(0).effect, nullptr);
    // The draw's own rebuild fails the same way; the model is not retried on every frame.
    object->SetModel(TriangleModel());
    Begin();
    EXPECT_FALSE(object->Render(&host_));
    EXPECT_FALSE(object->NeedsRebuild());
    End();
    EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), 0xFF000000u);
  }
  EXPECT_FALSE(boxes_.empty());  // the effect library's "Couldn't find Effect file"
}

// After a model's draw, the fixture's own fixed-function draw of a green square must show
// green: a pass left open would still hold the effect's program in the device's draw path.
TEST_F(ModelObjectFailureTest, AFailedDrawEndsTheEffectPassAndSkipsTheRemainingGroups) {
  // Group 0 reaches a vertex the streams do not have: the device refuses its draw. Group 1
  // would cover the middle of the screen in red.
  CountedPtr<Model> model = CountedPtr<Model>::Create();
  MeshData& mesh = model->GetMesh();
  AddVertex(mesh, D3DXVECTOR3(-1, -1, 0.5f));
  AddVertex(mesh, D3DXVECTOR3(1, -1, 0.5f));
  AddVertex(mesh, D3DXVECTOR3(0, 1, 0.5f));
  AddGroup(mesh, "red", {0, 1, 7});
  AddGroup(mesh, "red", {0, 1, 2});
  ModelObject* object = NewObject();
  object->SetModel(model);
  ASSERT_TRUE(object->OnResetDevice(&host_));

  Begin();
  EXPECT_FALSE(object->Render(&host_));
  EXPECT_FALSE(RingTexts().empty());
  EXPECT_EQ(DrawPixelTriangles(Rect(100, 100, 200, 200, 0xFF00FF00)), D3D_OK);
  End();
  EXPECT_EQ(Pixel(kWidth / 2, kHeight / 3), 0xFF000000u) << Hex(Pixel(kWidth / 2, kHeight / 3));
  EXPECT_TRUE(Near(Pixel(150, 150), 0xFF00FF00)) << Hex(Pixel(150, 150));

  // The same effect begins and draws again once the model is sound.
  mesh.Triangles[0].Indices[2] = 2;
  object->SetModel(model);
  Begin();
  EXPECT_TRUE(object->Render(&host_));
  End();
  EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 3), kRed)) << Hex(Pixel(kWidth / 2, kHeight / 3));
  EXPECT_TRUE(RingTexts().empty());
}

TEST_F(ModelObjectFailureTest, ADrawOutsideAScenePassesTheFailureOnAndLeavesTheDeviceUsable) {
  ModelObject* object = NewObject();
  object->SetModel(TriangleModel());
  ASSERT_TRUE(object->OnResetDevice(&host_));
  EXPECT_FALSE(object->Render(&host_));  // no scene begun
  EXPECT_FALSE(RingTexts().empty());
  Begin();
  EXPECT_EQ(DrawPixelTriangles(Rect(100, 100, 200, 200, 0xFF00FF00)), D3D_OK);
  End();
  EXPECT_TRUE(Near(Pixel(150, 150), 0xFF00FF00)) << Hex(Pixel(150, 150));
}

TEST_F(ModelObjectFailureTest, WithoutADeviceNothingIsMadeOrDrawn) {
  ModelObject* object = NewObject();
  object->SetModel(TriangleModel());
  DxutState().device = nullptr;
  EXPECT_FALSE(object->OnResetDevice(&host_));
  EXPECT_FALSE(object->Render(&host_));
  EXPECT_EQ(object->GetPositions().GetBuffer(), nullptr);
  DxutState().device = device_;
}

}  // namespace
}  // namespace qv::models_test
