// Boxes: bounds and sphere, colours chosen by node flags, the shaded and the closed shape as
// appended to the colour batch, volume and segment picks, the technique over the device
// events, and what a box looks like on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/profiler.h"
#include "graphics/box_object.h"
#include "graphics/view_frustum.h"
#include "tests/graphics/drawables_test_support.h"

namespace qv::drawables_test {
namespace {

class BoxObjectTest : public DrawableTest {
 protected:
  void TearDown() override {
    HighCameraFlag = false;
    DrawableTest::TearDown();
  }
  BoxObject* NewBox() { return new BoxObject(list_, false); }

  // The batch as the last draws left it.
  std::vector<uint32_t> BatchColours() {
    ColorShaderTechnique* technique = ColorTechnique();
    const auto* colours = static_cast<const uint32_t*>(technique->Colours().Data());
    return std::vector<uint32_t>(colours, colours + technique->Colours().Used());
  }
  std::vector<D3DXVECTOR3> BatchPositions() {
    ColorShaderTechnique* technique = ColorTechnique();
    const auto* positions = static_cast<const D3DXVECTOR3*>(technique->Positions().Data());
    return std::vector<D3DXVECTOR3>(positions, positions + technique->Positions().Used());
  }
  std::vector<uint32_t> BatchIndices() {
    ColorShaderTechnique* technique = ColorTechnique();
    const auto* indices = static_cast<const uint32_t*>(technique->Indices().Data());
    return std::vector<uint32_t>(indices, indices + technique->Indices().Used());
  }
};

TEST_F(BoxObjectTest, BoundsAreSortedPerAxisAndGiveTheSphere) {
  BoxObject* box = NewBox();
  // Before any bounds: the unit box and its sphere.
  EXPECT_EQ(box->Min(), D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(box->Max(), D3DXVECTOR3(1, 1, 1));
  EXPECT_EQ(box->SphereCentre(), D3DXVECTOR3(0.5f, 0.5f, 0.5f));
  EXPECT_NEAR(box->SphereRadius(), std::sqrt(3.0f) / 2, 1e-6);

  box->SetBounds(D3DXVECTOR3(2, 0, 5), D3DXVECTOR3(1, 1, 3));
  EXPECT_EQ(box->Min(), D3DXVECTOR3(1, 0, 3));
  EXPECT_EQ(box->Max(), D3DXVECTOR3(2, 1, 5));
  EXPECT_EQ(box->SphereCentre(), D3DXVECTOR3(1.5f, 0.5f, 4.0f));
  EXPECT_NEAR(box->SphereRadius(), 1.2247449f, 1e-6);
  // A flat box still has a sphere around it.
  box->SetBounds(D3DXVECTOR3(4, 2, 4), D3DXVECTOR3(0, 2, 1));
  EXPECT_EQ(box->Min(), D3DXVECTOR3(0, 2, 1));
  EXPECT_EQ(box->Max(), D3DXVECTOR3(4, 2, 4));
  EXPECT_NEAR(box->SphereRadius(), 2.5f, 1e-6);
  EXPECT_EQ(box->Descriptor().kind, TechniqueDescriptor::kColorShader);
  EXPECT_STREQ(box->Descriptor().name.CStr(), "grass0");
}

TEST_F(BoxObjectTest, NodeFlagsChooseTheDrawColour) {
  struct Case {
    uint32_t base;
    uint32_t flags;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x00ffff00, 0x0, 0xffffff00},   // the owner's colour made opaque
      {0x12345678, 0x3, 0xff345678},   // walk and visibility bits do not count
      {0x00ffff00, 0x10, 0xff00ffff},  // highlighted: cyan, whatever else is set
      {0x00ffff00, 0x1c, 0xff00ffff},
      {0x00ffff00, 0x4, 0xffffffff},   // selected: white
      {0x00ffff00, 0xc, 0xff808080},   // selected and inside the pending rectangle: grey
      {0x00ffff00, 0x8, 0xffffffff},   // inside the pending rectangle: white
  };
  BoxObject* box = NewBox();
  for (const Case& c : cases) {
    box->SetBaseColour(c.base);
    box->SetNodeFlags(c.flags);
    EXPECT_EQ(box->DrawColour(), c.expected) << "flags " << c.flags;
  }
}

TEST_F(BoxObjectTest, ShadedBoxHasFiveFacesWithTheirOwnShades) {
  BoxObject* box = NewBox();
  box->OnInit(&host_);
  box->SetBounds(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 6, 8));
  box->SetNodeFlags(0);
  BeginFrame();
  ASSERT_TRUE(box->Render(&host_));
  const std::vector<uint32_t> colours = BatchColours();
  const std::vector<D3DXVECTOR3> positions = BatchPositions();
  ASSERT_EQ(colours.size(), 20u);
  ASSERT_EQ(positions.size(), 20u);
  // Per face: its four vertices, their colour, and where each lies.
  struct Face {
    int vertices[4];
    uint32_t colour;
  };
  const Face faces[] = {
      {{16, 17, 18, 19}, 0xffffff00},  // top, 100 %
      {{0, 1, 8, 9}, 0xffcccc00},      // minZ, 80 %
      {{2, 3, 10, 11}, 0xff999900},    // maxX, 60 %
      {{4, 5, 12, 13}, 0xff7f7f00},    // maxZ, 50 %
      {{6, 7, 14, 15}, 0xffa5a500},    // minX, 65 %
  };
  for (const Face& face : faces) {
    for (int v : face.vertices) EXPECT_EQ(colours[v], face.colour) << "vertex " << v;
  }
  for (int v : {16, 17, 18, 19, 8, 9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(positions[v].y, 6.0f);
  for (int v = 0; v < 8; ++v) EXPECT_EQ(positions[v].y, 2.0f);
  for (int v : {0, 1, 7}) EXPECT_EQ(positions[v].z, 3.0f);
  for (int v : {3, 4, 5, 6}) EXPECT_EQ(positions[v].z, 8.0f);
  for (int v : {6, 7, 0}) EXPECT_EQ(positions[v].x, 1.0f);
  for (int v : {1, 2, 3, 4}) EXPECT_EQ(positions[v].x, 4.0f);
  EXPECT_EQ(positions[18], D3DXVECTOR3(4, 6, 8));
  EXPECT_EQ(BatchIndices(), (std::vector<uint32_t>{16, 17, 18, 16, 18, 19, 6, 15, 14, 6, 7, 15,
                                                   4,  13, 12, 4,  5,  13, 2, 11, 10, 2, 3, 11,
                                                   0,  9,  8,  0,  1,  9}));
  EndFrame();
}

TEST_F(BoxObjectTest, HighCameraDrawsColouredBoxesClosedButGreyAndWhiteOnesShaded) {
  BoxObject* box = NewBox();
  box->OnInit(&host_);
  box->SetBounds(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 1, 3));
  struct Case {
    bool high;
    uint32_t base;
    uint32_t flags;
    size_t vertices;
  };
  const Case cases[] = {
      {false, 0xffffff40, 0x0, 20},  // a low camera always gets the shaded box
      {true, 0xffffff40, 0x0, 8},    // a coloured box from high up: closed
      {true, 0xff808080, 0x0, 20},   // a building (grey)
      {true, 0xffffff40, 0x4, 20},   // selected (white is grey too)
      {true, 0xffffff40, 0xc, 20},   // selected inside the rectangle (grey)
      {true, 0xffffff40, 0x10, 8},   // cyan
  };
  for (const Case& c : cases) {
    HighCameraFlag = c.high;
    box->SetBaseColour(c.base);
    box->SetNodeFlags(c.flags);
    BeginFrame();
    ASSERT_TRUE(box->Render(&host_));
    const std::vector<uint32_t> colours = BatchColours();
    EXPECT_EQ(colours.size(), c.vertices) << "base " << c.base << " flags " << c.flags;
    if (c.vertices == 8) {
      for (uint32_t colour : colours) EXPECT_EQ(colour, box->DrawColour());
      EXPECT_EQ(BatchPositions()[6], D3DXVECTOR3(2, 1, 3));
      EXPECT_EQ(BatchIndices(),
                (std::vector<uint32_t>{0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 3, 4, 7, 3, 0, 4,
                                       0, 5, 4, 0, 1, 5, 1, 6, 5, 1, 2, 6, 2, 7, 6, 2, 3, 7}));
    }
    EndFrame();
  }
}

TEST_F(BoxObjectTest, HiddenBoxIsNeitherDrawnNorPickedNorInsideAVolume) {
  BoxObject* box = NewBox();
  box->OnInit(&host_);
  Camera camera;
  D3DXMATRIX view;
  const D3DXVECTOR3 eye(0.5f, 10, 0.5f), at(0.5f, 0, 0.5f), up(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  camera.SetView(view);
  camera.UpdateFrustum();
  const float start[3] = {0.5f, 10, 0.5f};
  const float end[3] = {0.5f, -10, 0.5f};
  float hit[3] = {-1, -1, -1};

  EXPECT_TRUE(box->IsInVolume(camera.GetFrustum()));
  EXPECT_TRUE(box->IntersectRay(start, end, hit));
  box->SetHidden(true);
  EXPECT_FALSE(box->IsInVolume(camera.GetFrustum()));
  hit[0] = hit[1] = hit[2] = -1;
  EXPECT_FALSE(box->IntersectRay(start, end, hit));
  EXPECT_EQ(hit[0], -1.0f);
  BeginFrame();
  EXPECT_TRUE(box->Render(&host_));
  EXPECT_EQ(ColorTechnique()->Positions().Used(), 0);
  EndFrame();
}

TEST_F(BoxObjectTest, VolumeTestUsesTheBoundingSphere) {
  BoxObject* box = NewBox();
  Camera camera;
  D3DXMATRIX view;
  const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  camera.SetView(view);
  camera.UpdateFrustum();
  struct Case {
    D3DXVECTOR3 a, b;
    bool inside;
  };
  const Case cases[] = {
      {{-1, -1, -1}, {1, 1, 1}, true},       // in front of the camera
      {{-1, -1, -20}, {1, 1, -18}, false},   // behind it
      {{-1, -1, -11}, {1, 1, -9.5f}, true},  // straddling the near plane
      {{30, -1, 0}, {32, 1, 2}, false},      // far off to the right
      // Centre just outside the left plane, sphere reaching in; then well outside.
      {{-8.6f, -1, 0}, {-5.4f, 1, 2}, true},
      {{-13.6f, -1, 0}, {-10.4f, 1, 2}, false},
  };
  for (const Case& c : cases) {
    box->SetBounds(c.a, c.b);
    EXPECT_EQ(box->IsInVolume(camera.GetFrustum()), c.inside) << c.a.x << " " << c.a.z;
  }
  // A selection rectangle around the screen centre holds a box at the centre only.
  Frustum selection;
  camera.GetRectVolume(500, 370, 524, 398, selection);
  box->SetBounds(D3DXVECTOR3(-0.1f, -0.1f, -0.1f), D3DXVECTOR3(0.1f, 0.1f, 0.1f));
  EXPECT_TRUE(box->IsInVolume(selection));
  box->SetBounds(D3DXVECTOR3(2, 2, -0.1f), D3DXVECTOR3(2.2f, 2.2f, 0.1f));
  EXPECT_FALSE(box->IsInVolume(selection));
}

TEST_F(BoxObjectTest, SegmentPickReportsTheSphereCentre) {
  BoxObject* box = NewBox();
  box->SetBounds(D3DXVECTOR3(10, 0, 20), D3DXVECTOR3(12, 1, 22));
  const D3DXVECTOR3 centre = box->SphereCentre();
  const float radius = box->SphereRadius();
  struct Case {
    D3DXVECTOR3 start, end;
    bool hit;
  };
  const Case cases[] = {
      {{11, 50, 21}, {11, -50, 21}, true},                      // straight through
      {{0, 0.5f, 21}, {20, 0.5f, 21}, true},                    // sideways through
      {{11 + radius * 0.9f, 50, 21}, {11 + radius * 0.9f, -50, 21}, true},  // grazes the sphere
      {{11 + radius * 1.1f, 50, 21}, {11 + radius * 1.1f, -50, 21}, false},  // passes beside
      {{11, 50, 21}, {11, 10, 21}, false},                      // stops short of it
      {{11, 0.5f, 21}, {11.1f, 0.6f, 21}, true},                // wholly inside the sphere
  };
  for (const Case& c : cases) {
    float hit[3] = {-1, -1, -1};
    EXPECT_EQ(box->IntersectRay(c.start, c.end, hit), c.hit) << c.start.x << " " << c.end.y;
    if (c.hit) {
      EXPECT_EQ(D3DXVECTOR3(hit), centre);
    } else {
      EXPECT_EQ(hit[0], -1.0f);
    }
  }
}

TEST_F(BoxObjectTest, TechniqueIsHeldFromInitialisationToLossAndTakenAgainAtReset) {
  BoxObject* box = NewBox();
  EXPECT_EQ(box->Technique(), nullptr);
  ColorShaderTechnique* shared = ColorTechnique();
  const uint32_t cacheOnly = shared->ReferenceCount();
  list_.CallAll(&DeviceObject::OnInit, &host_);
  EXPECT_EQ(box->Technique(), shared);
  EXPECT_EQ(shared->ReferenceCount(), cacheOnly + 1);
  // Asked once: a second creation event keeps the same reference.
  list_.CallAll(&DeviceObject::OnCreateDevice, &host_);
  EXPECT_EQ(shared->ReferenceCount(), cacheOnly + 1);
  list_.CallAll(&DeviceObject::OnLostDevice, &host_);
  EXPECT_EQ(box->Technique(), nullptr);
  EXPECT_EQ(shared->ReferenceCount(), cacheOnly);
  list_.CallAll(&DeviceObject::OnResetDevice, &host_);
  EXPECT_EQ(box->Technique(), shared);
  list_.CallAll(&DeviceObject::OnDestroyDevice, &host_);
  EXPECT_EQ(box->Technique(), nullptr);
  // Every box, whatever its texture name, shares the one colour technique.
  box->SetTextureName(SharedString("rock0"));
  EXPECT_TRUE(box->OnExit(&host_));
  BeginFrame();
  EXPECT_TRUE(box->Render(&host_));  // takes the technique itself
  EXPECT_EQ(box->Technique(), shared);
  EXPECT_EQ(host_.techniques->Count(), 1);
  EndFrame();
}

TEST_F(BoxObjectTest, RefusedAppendFailsTheDrawAndRestoresTheProfilerSection) {
  BoxObject* box = NewBox();
  box->OnInit(&host_);
  ColorTechnique();
  const int before = Profiler::Instance().CurrentSection();
  Begin();
  // No batch opened: the colour technique refuses the geometry.
  EXPECT_FALSE(box->Render(&host_));
  EXPECT_EQ(Profiler::Instance().CurrentSection(), before);
  End();
  // Without a technique cache no technique can be had at all.
  TestHost bare;
  bare.techniques = nullptr;
  BoxObject* orphan = NewBox();
  EXPECT_TRUE(orphan->OnInit(&bare));
  EXPECT_FALSE(orphan->Render(&bare));
  EXPECT_EQ(Profiler::Instance().CurrentSection(), before);
}

// From above, a default box shows its yellow top; from the minZ side, the 80 % face; a high
// camera draws the closed box, whose sides carry the full colour.
TEST_F(BoxObjectTest, DrawnBoxShowsItsShadedFacesOnScreen) {
  BoxObject* box = NewBox();
  box->OnInit(&host_);
  box->SetNodeFlags(0);

  BeginFrame();
  ApplyWorldCamera(D3DXVECTOR3(0.5f, 10, 0.5f), D3DXVECTOR3(0.5f, 0, 0.5f), D3DXVECTOR3(0, 0, 1));
  ASSERT_TRUE(box->Render(&host_));
  EndFrame();
  EXPECT_TRUE(Near(Rgb(512, 384), 0xffff00)) << Hex(Pixel(512, 384));
  EXPECT_EQ(Rgb(512, 200), 0u);
  // The top face spans about 103 pixels (1 unit at distance 9 with a 45-degree view).
  EXPECT_TRUE(Near(Rgb(512 + 45, 384 - 45), 0xffff00));
  EXPECT_EQ(Rgb(512 + 60, 384), 0u);

  BeginFrame();
  ApplyWorldCamera(D3DXVECTOR3(0.5f, 0.5f, -5), D3DXVECTOR3(0.5f, 0.5f, 0.5f), D3DXVECTOR3(0, 1, 0));
  ASSERT_TRUE(box->Render(&host_));
  EndFrame();
  EXPECT_TRUE(Near(Rgb(512, 384), 0xcccc00)) << Hex(Pixel(512, 384));

  HighCameraFlag = true;
  BeginFrame();
  ApplyWorldCamera(D3DXVECTOR3(0.5f, 0.5f, -5), D3DXVECTOR3(0.5f, 0.5f, 0.5f), D3DXVECTOR3(0, 1, 0));
  ASSERT_TRUE(box->Render(&host_));
  EndFrame();
  EXPECT_TRUE(Near(Rgb(512, 384), 0xffff00)) << Hex(Pixel(512, 384));
}

}  // namespace
}  // namespace qv::drawables_test
