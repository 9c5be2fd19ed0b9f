#pragma once
// A device over an offscreen GL context for the D3DX pixel tests; the test
// is skipped where no GL context can be made.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/offscreen_context.h"

namespace qv::test {

class D3dxDeviceTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  void SetUp() override {
    std::string error;
    context_ = OffscreenContext::Create(kWidth, kHeight, &error);
    if (!context_) GTEST_SKIP() << "no GL context: " << error;
    ASSERT_TRUE(context_->MakeCurrent());
    ASSERT_EQ(context_->CreateDevice(&device_, true), D3D_OK);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }

  void TearDown() override {
    if (device_) device_->Release();
    device_ = nullptr;
    context_.reset();
  }

  void Clear(D3DCOLOR colour) { device_->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0); }
  D3DCOLOR Pixel(int x, int y) const { return context_->Pixel(x, y); }

  static int Channel(D3DCOLOR c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
  // Each of r, g, b within tolerance.
  static bool Near(D3DCOLOR a, D3DCOLOR b, int tolerance = 3) {
    for (int shift : {0, 8, 16})
      if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
    return true;
  }

  std::unique_ptr<OffscreenContext> context_;
  IDirect3DDevice9* device_ = nullptr;
};

}  // namespace qv::test
