#pragma once
// The fixture shared by the drawable tests (boxes, lines, overlays, cursor marker, triangle
// lists): a device-object list, the colour batch opened and flushed around a draw, and the
// cameras the scene would apply (a perspective world camera, the one-unit-per-pixel screen
// camera of the overlays).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/profiler.h"
#include "graphics/camera.h"
#include "graphics/color_shader_technique.h"
#include "graphics/device_object.h"
#include "graphics/technique_cache.h"
#include "platform/d3d9/d3dx9_math.h"
#include "tests/graphics/technique_test_support.h"

namespace qv::drawables_test {

using namespace qv::engine_test;

class DrawableTest : public EngineDeviceTest {
 protected:
  void TearDown() override {
    // Members first: their device buffers must go before the device.
    list_.Clear();
    ClearFaults();
    EngineDeviceTest::TearDown();
  }

  // The application's colour technique, made ready for drawing.
  ColorShaderTechnique* ColorTechnique() {
    ColorShaderTechnique* technique = ColorShaderTechnique::FromTechnique(
        host_.techniques->Acquire(&host_, TechniqueDescriptor{}));
    if (technique && !technique->Shader()) host_.techniques->OnResetDevice(&host_);
    return technique;
  }

  // Clear, begin the scene and open every batch.
  void BeginFrame() {
    ColorTechnique();
    Begin();
    ASSERT_TRUE(host_.techniques->BeginAll(&host_));
  }
  void EndFrame() {
    EXPECT_TRUE(host_.techniques->FlushAll(&host_));
    End();
  }

  // The overlays' camera: orthographic, one unit per pixel, the view 100 units along depth.
  void ApplyScreenCamera() {
    Camera camera;
    camera.SetOrthographic(1.0f);
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 0.0f, 0.0f, 100.0f);
    camera.SetView(view);
    camera.Apply(nullptr);
  }

  // A perspective camera (fov pi/4, 4:3, near 1, far 1000) at eye looking at target.
  void ApplyWorldCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& target,
                        const D3DXVECTOR3& up) {
    Camera camera;
    camera.SetPerspective(0.7853982f);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &target, &up);
    camera.SetView(view);
    camera.Apply(nullptr);
  }

  // Pixels of the whole target whose red, green or blue is not 0, inside [x0, x1) x [y0, y1).
  int LitPixels(int x0, int y0, int x1, int y1) const {
    const std::vector<uint32_t> pixels = context_->ReadPixels();
    int lit = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if ((pixels[static_cast<size_t>(y) * kWidth + x] & 0x00FFFFFF) != 0) ++lit;
    return lit;
  }
  // The colour of a pixel without its alpha.
  uint32_t Rgb(int x, int y) const { return Pixel(x, y) & 0x00FFFFFF; }

  DeviceObjectList list_;
};

}  // namespace qv::drawables_test
