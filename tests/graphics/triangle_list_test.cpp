// Triangle lists: their three lists in step, the technique over the device events, the
// append to the colour batch, and what they draw.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/container_alloc.h"
#include "foundation/profiler.h"
#include "graphics/triangle_list.h"
#include "tests/graphics/drawables_test_support.h"

namespace qv::drawables_test {
namespace {

D3DXVECTOR3 At(float x, float y) { return D3DXVECTOR3(x - kWidth / 2.0f, kHeight / 2.0f - y, 0); }

class TriangleListTest : public DrawableTest {
 protected:
  void TearDown() override {
    SetContainerAllocationGateForTesting(nullptr);
    DrawableTest::TearDown();
  }
  TriangleList* NewList() { return new TriangleList(list_, false); }
};

TEST_F(TriangleListTest, TwoTrianglesHoldSixOfEachAndIndicesZeroToFive) {
  TriangleList* triangles = NewList();
  triangles->AddTriangle(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 1), 0xff00ff00);
  triangles->AddTriangle(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 0, 1), D3DXVECTOR3(0, 0, 1), 0xffff0000);
  ASSERT_EQ(triangles->Positions().Count(), 6);
  ASSERT_EQ(triangles->Colours().Count(), 6);
  ASSERT_EQ(triangles->Indices().Count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(triangles->Indices()[i], static_cast<uint32_t>(i));
    EXPECT_EQ(triangles->Colours()[i], i < 3 ? 0xff00ff00u : 0xffff0000u);
  }
  EXPECT_EQ(triangles->Positions()[4], D3DXVECTOR3(1, 0, 1));
  EXPECT_EQ(triangles->Descriptor().kind, TechniqueDescriptor::kColorShader);
  EXPECT_STREQ(triangles->Descriptor().name.CStr(), "grass0");
}

TEST_F(TriangleListTest, ListsStayInStepWhenMemoryRunsOut) {
  TriangleList* triangles = NewList();
  for (int i = 0; i < 3; ++i) triangles->AddTriangle(At(0, 0), At(1, 0), At(0, 1), 1);
  ASSERT_EQ(triangles->Positions().Capacity(), 10);
  ASSERT_EQ(triangles->Indices().Capacity(), 10);
  // The fourth triangle needs new storage.
  SetContainerAllocationGateForTesting([] { return false; });
  triangles->AddTriangle(At(0, 0), At(1, 0), At(0, 1), 1);
  SetContainerAllocationGateForTesting(nullptr);
  EXPECT_EQ(triangles->Positions().Count(), 0);
  EXPECT_EQ(triangles->Colours().Count(), 0);
  EXPECT_EQ(triangles->Indices().Count(), 0);
  // An empty list appends nothing and succeeds; the next triangle starts at index 0.
  BeginFrame();
  EXPECT_TRUE(triangles->Render(&host_));
  EXPECT_EQ(ColorTechnique()->Positions().Used(), 0);
  EndFrame();
  triangles->AddTriangle(At(0, 0), At(1, 0), At(0, 1), 1);
  EXPECT_EQ(triangles->Indices()[2], 2u);
}

TEST_F(TriangleListTest, TechniqueFollowsTheDeviceEvents) {
  TriangleList* triangles = NewList();
  ColorShaderTechnique* shared = ColorTechnique();
  EXPECT_EQ(triangles->Technique(), nullptr);
  EXPECT_TRUE(triangles->OnInit(&host_));
  EXPECT_EQ(triangles->Technique(), shared);
  EXPECT_TRUE(triangles->OnLostDevice(&host_));
  EXPECT_EQ(triangles->Technique(), nullptr);
  EXPECT_TRUE(triangles->OnResetDevice(&host_));
  EXPECT_EQ(triangles->Technique(), shared);
  EXPECT_TRUE(triangles->OnDestroyDevice(&host_));
  EXPECT_EQ(triangles->Technique(), nullptr);
  EXPECT_TRUE(triangles->OnCreateDevice(&host_));
  EXPECT_EQ(triangles->Technique(), shared);
  EXPECT_TRUE(triangles->OnExit(&host_));
  EXPECT_EQ(host_.techniques->Count(), 1);
}

TEST_F(TriangleListTest, DrawAppendsToTheBatchAndShowsTheTriangles) {
  TriangleList* triangles = NewList();
  // A tile-overlay square of two triangles, counter-clockwise on screen, over pixels
  // [100, 200) x [300, 400); then a single red triangle.
  triangles->AddTriangle(At(100, 300), At(100, 400), At(200, 300), 0xff00ff00);
  triangles->AddTriangle(At(200, 300), At(100, 400), At(200, 400), 0xff00ff00);
  triangles->AddTriangle(At(500, 300), At(500, 400), At(600, 300), 0xffff0000);
  BeginFrame();
  ApplyScreenCamera();
  // A triangle list does not need the device events to draw.
  ASSERT_TRUE(triangles->Render(&host_));
  EXPECT_EQ(ColorTechnique()->Positions().Used(), 9);
  EXPECT_EQ(ColorTechnique()->Indices().Used(), 9);
  // Drawn twice in a frame, the geometry is appended again behind the first copy.
  ASSERT_TRUE(triangles->Render(&host_));
  const auto* indices = static_cast<const uint32_t*>(ColorTechnique()->Indices().Data());
  EXPECT_EQ(indices[9], 9u);
  EXPECT_EQ(indices[17], 17u);
  EndFrame();
  EXPECT_EQ(LitPixels(100, 300, 200, 400), 100 * 100);
  EXPECT_EQ(Rgb(150, 350), 0x00ff00u);
  EXPECT_EQ(LitPixels(0, 0, kWidth, 300), 0);
  EXPECT_EQ(Rgb(510, 310), 0xff0000u);
  EXPECT_EQ(Rgb(590, 390), 0u);
}

TEST_F(TriangleListTest, RefusedAppendFailsTheDrawAndRestoresTheProfilerSection) {
  TriangleList* triangles = NewList();
  triangles->AddTriangle(At(0, 0), At(1, 0), At(0, 1), 1);
  triangles->OnInit(&host_);
  ColorTechnique();
  const int before = Profiler::Instance().CurrentSection();
  Begin();
  EXPECT_FALSE(triangles->Render(&host_));  // no batch is open
  End();
  EXPECT_EQ(Profiler::Instance().CurrentSection(), before);
}

}  // namespace
}  // namespace qv::drawables_test
