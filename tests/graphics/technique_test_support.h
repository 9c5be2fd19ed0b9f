#pragma once
// The application stand-in and the GL device fixture shared by the technique and font tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/counted_object.h"
#include "foundation/message_ring.h"
#include "graphics/device_object.h"
#include "graphics/font_cache.h"
#include "graphics/technique_cache.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/message_box.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace qv::engine_test {

using namespace qv::test;

// The application as the engine sees it: its own two caches, no texture cache or effect
// library.
class TestHost : public GraphicsHost {
 public:
  TextureDeviceCache* GetTextureDeviceCache() override { return nullptr; }
  TechniqueCache* GetTechniqueCache() override { return techniques.Get(); }
  FontCache* GetFontCache() override { return fonts.Get(); }
  EffectData* GetEffectData() override { return nullptr; }

  CountedPtr<TechniqueCache> techniques = CountedPtr<TechniqueCache>::Create();
  CountedPtr<FontCache> fonts = CountedPtr<FontCache>::Create();
};

struct CapturedBox {
  std::u16string text;
  std::u16string caption;
  UINT type;
};

// A device made current for the framework (DXUTGetD3DDevice), message boxes captured, the
// message ring emptied; the host's caches go before the device.
class EngineDeviceTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    DxutState().device = device_;
    SetMessageBoxCapture(
        [](const std::u16string& text, const std::u16string& caption, UINT type, void* user) {
          static_cast<std::vector<CapturedBox>*>(user)->push_back({text, caption, type});
        },
        &boxes_);
    MessageRing::Instance().JoinAndClear();
  }
  void TearDown() override {
    host_.techniques = nullptr;
    host_.fonts = nullptr;
    DxutState().device = nullptr;
    SetMessageBoxCapture(nullptr, nullptr);
    MessageRing::Instance().JoinAndClear();
    DeviceTest::TearDown();
  }

  // The colour shader's c0-c3: pixel coordinates straight to clip space.
  void SetPixelCamera() {
    const D3DMATRIX m = Transpose(PixelToClip());
    device_->SetVertexShaderConstantF(0, &m.m[0][0], 4);
  }

  uint32_t Pixel(int x, int y) const { return context_->Pixel(x, y); }

  TestHost host_;
  std::vector<CapturedBox> boxes_;
};

}  // namespace qv::engine_test
