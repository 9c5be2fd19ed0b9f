#pragma once
// A device over the shared offscreen context, plus small geometry helpers, for the pixel tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/fault_injection.h"
#include "platform/d3d9/offscreen_context.h"

namespace qv::test {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct ColorVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
  float x, y, z;
  D3DCOLOR color;
};

struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

inline D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Pixel coordinates (x right, y down, origin top-left) to clip space, depth z kept.
inline D3DMATRIX PixelToClip(float width = kWidth, float height = kHeight) {
  D3DMATRIX m{};
  m._11 = 2.0f / width;
  m._22 = -2.0f / height;
  m._33 = 1.0f;
  m._41 = -1.0f;
  m._42 = 1.0f;
  m._44 = 1.0f;
  return m;
}

inline D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m = Identity();
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}

inline D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

inline D3DMATRIX Transpose(const D3DMATRIX& a) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

// Left-handed perspective: depth 0 at the near plane, 1 at the far plane.
inline D3DMATRIX PerspectiveFovLH(float fov, float aspect, float zn, float zf) {
  const float ys = 1.0f / std::tan(fov / 2.0f);
  D3DMATRIX m{};
  m._11 = ys / aspect;
  m._22 = ys;
  m._33 = zf / (zf - zn);
  m._34 = 1.0f;
  m._43 = -zn * zf / (zf - zn);
  return m;
}

// Colour channels within tolerance (llvmpipe and GPUs round blends differently).
inline bool Near(uint32_t a, uint32_t b, int tolerance = 2) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF);
    const int cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

inline std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

class DeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    context_ = OffscreenContext::Create(kWidth, kHeight, &error).release();
    ASSERT_NE(context_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(context_, nullptr);
    ClearFaults();
    ASSERT_EQ(context_->CreateDevice(&device_), D3D_OK);
  }
  void TearDown() override {
    ClearFaults();
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u);
    }
  }

  // Clear to opaque black and begin a scene.
  void Begin(D3DCOLOR clear = 0xFF000000) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
  }
  void End() { ASSERT_EQ(device_->EndScene(), D3D_OK); }

  // Fixed-function draw of coloured triangles given in pixel coordinates.
  HRESULT DrawPixelTriangles(const std::vector<ColorVertex>& vertices,
                             D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST) {
    const D3DMATRIX ortho = PixelToClip();
    const D3DMATRIX identity = Identity();
    device_->SetTransform(D3DTS_WORLD, &identity);
    device_->SetTransform(D3DTS_VIEW, &identity);
    device_->SetTransform(D3DTS_PROJECTION, &ortho);
    device_->SetVertexShader(nullptr);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    UINT primitives = type == D3DPT_TRIANGLELIST ? static_cast<UINT>(vertices.size() / 3)
                      : type == D3DPT_LINELIST   ? static_cast<UINT>(vertices.size() / 2)
                                                 : static_cast<UINT>(vertices.size() - 2);
    return device_->DrawPrimitiveUP(type, primitives, vertices.data(), sizeof(ColorVertex));
  }

  // A filled axis-aligned rectangle [x0, x1) x [y0, y1) in pixels, as two triangles.
  static std::vector<ColorVertex> Rect(float x0, float y0, float x1, float y1, D3DCOLOR c,
                                       float z = 0.5f) {
    return {{x0, y0, z, c}, {x1, y0, z, c}, {x1, y1, z, c},
            {x0, y0, z, c}, {x1, y1, z, c}, {x0, y1, z, c}};
  }

  static OffscreenContext* context_;
  IDirect3DDevice9* device_ = nullptr;
};

inline OffscreenContext* DeviceTest::context_ = nullptr;

}  // namespace qv::test
