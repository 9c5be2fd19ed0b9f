/*
 * Tests how a Camera takes its viewport size and projection from the framework's current device,
 * and how it writes its transforms back into that device. The fixture points DxutState().device at
 * the test device before each test and clears it afterwards, so camera calls given nullptr find
 * the device through that state. The last test runs with no device: the camera keeps its default
 * size, and Apply leaves the matrices dirty.
 */
#include <gtest/gtest.h>

#include "foundation/message_ring.h"
#include "graphics/camera.h"
#include "graphics/camera_controller.h"
#include "platform/dxut/dxut.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace {

// The camera reaches the device through the framework's current device.
class CameraDeviceTest : public qv::test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // Cleared again in TearDown, so that no later test finds this device.
    qv::DxutState().device = device_;
    MessageRing::Instance().JoinAndClear();
  }
  void TearDown() override {
    qv::DxutState().device = nullptr;
    DeviceTest::TearDown();
  }
  void SetViewport(DWORD width, DWORD height) {
    // The viewport sits at the origin with the full 0 to 1 depth range; the camera checks here
    // read only its width and height.
    D3DVIEWPORT9 vp{0, 0, width, height, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
  }
  D3DXMATRIX Transform(D3DTRANSFORMSTATETYPE state) {
    D3DXMATRIX m;
    EXPECT_EQ(device_->GetTransform(state, &m), D3D_OK);
    return m;
  }
};

TEST_F(CameraDeviceTest, ViewportSizeTakesEffectWithTheNextProjection) {
  SetViewport(800, 600);
  Camera camera;
  const D3DXMATRIX before = camera.Projection();
  // Both flags are cleared first, so that the checks below show UpdateViewportSize raises neither
  // of them.
  camera.UpdateMatrices();
  camera.UpdateFrustum();
  // The size, 800 by 600 with aspect 4/3, is taken at once, but the projection matrix stays as it
  // was until the next rebuild.
  camera.UpdateViewportSize(nullptr);
  EXPECT_FLOAT_EQ(camera.Width(), 800.0f);
  EXPECT_FLOAT_EQ(camera.Height(), 600.0f);
  EXPECT_FLOAT_EQ(camera.Aspect(), 800.0f / 600.0f);
  EXPECT_EQ(camera.Projection(), before);
  EXPECT_FALSE(camera.MatricesDirty());
  EXPECT_FALSE(camera.FrustumDirty());
}

TEST_F(CameraDeviceTest, RefreshKeepsTheKindOfProjection) {
  SetViewport(1024, 768);
  Camera camera;
  camera.SetOrthographic(2.0f);
  SetViewport(640, 480);
  // RefreshProjection reads the new 640 by 480 viewport and rebuilds the projection of the same
  // kind, orthographic here.
  camera.RefreshProjection(nullptr);
  D3DXMATRIX expected;
  // With scale 2 the volume is the viewport divided by the scale: 640 / 2 by 480 / 2, with near 1
  // and far 1000.
  D3DXMatrixOrthoLH(&expected, 320.0f, 240.0f, 1.0f, 1000.0f);
  EXPECT_TRUE(camera.IsOrthographic());
  EXPECT_EQ(camera.Projection(), expected);

  camera.SetPerspective(0.5f);
  SetViewport(300, 100);
  camera.RefreshProjection(nullptr);
  // The 300 by 100 viewport gives aspect 3, used with the 0.5 radian field of view set just
  // before.
  D3DXMatrixPerspectiveFovLH(&expected, 0.5f, 3.0f, 1.0f, 1000.0f);
  EXPECT_FALSE(camera.IsOrthographic());
  EXPECT_EQ(camera.Projection(), expected);
}

TEST_F(CameraDeviceTest, ApplySetsTheThreeTransforms) {
  Camera camera;
  D3DXMATRIX view;
  D3DXMatrixTranslation(&view, 1, 2, 3);
  camera.SetView(view);
  // Apply writes the view, the projection and an identity world matrix into the device.
  camera.Apply(nullptr);
  EXPECT_EQ(Transform(D3DTS_VIEW), view);
  EXPECT_EQ(Transform(D3DTS_PROJECTION), camera.Projection());
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(Transform(D3DTS_WORLD), identity);
  EXPECT_FALSE(camera.MatricesDirty());  // the shader constants came from fresh matrices
  EXPECT_TRUE(MessageRing::Instance().JoinAndClear().IsEmpty());
}

TEST_F(CameraDeviceTest, BaseControllerSetsTheStandardPerspective) {
  SetViewport(800, 400);
  Camera camera;
  camera.SetNearFar(5.0f, 50.0f);
  camera.SetOrthographic(1.0f);
  CountedPtr<CameraController> controller = CountedPtr<CameraController>::Create();
  // The base controller ignores the near 5, far 50 and orthographic state set above. It rebuilds a
  // 45-degree perspective with aspect 800 / 400 = 2 and near and far of 1 and 1000.
  controller->SetupProjection(camera, nullptr);
  D3DXMATRIX expected;
  D3DXMatrixPerspectiveFovLH(&expected, 0.7853982f, 2.0f, 1.0f, 1000.0f);
  EXPECT_EQ(camera.Projection(), expected);
  EXPECT_FALSE(camera.IsOrthographic());
  // The base leaves the view alone.
  camera.UpdateMatrices();
  controller->SetupView(camera);
  EXPECT_FALSE(camera.MatricesDirty());
}

TEST(CameraWithoutDevice, LeavesSizeAloneAndAppliesNothing) {
  ASSERT_EQ(DXUTGetD3DDevice(), nullptr);
  Camera camera;
  camera.UpdateViewportSize(nullptr);
  // With no device the default width of 1024 stays.
  EXPECT_FLOAT_EQ(camera.Width(), 1024.0f);
  camera.Apply(nullptr);
  EXPECT_TRUE(camera.MatricesDirty());
}

}  // namespace
