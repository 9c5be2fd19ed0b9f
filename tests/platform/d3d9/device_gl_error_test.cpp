// GL errors left behind by other code on the shared context are not the device's failures.
#include <epoxy/gl.h>

#include <cstring>
#include <functional>

#include "tests/platform/d3d9/device_test_fixture.h"

namespace qv::test {
namespace {

using DeviceGlErrorTest = DeviceTest;

// What other code may leave in the context's error flags.
void LeaveStaleErrors() {
  glEnable(0x7FFF);            // GL_INVALID_ENUM
  glUseProgram(0x7FFFFFFF);    // GL_INVALID_VALUE: no such program
}

// LeaveStaleErrors runs again before every case, so each creation path starts with errors pending
// even if the previous creation read and cleared them.
TEST_F(DeviceGlErrorTest, StaleErrorDoesNotFailTheNextCreation) {
  struct Case {
    const char* what;
    // Each lambda casts the shared IUnknown** out-parameter to its concrete interface type, so
    // every creation call fits one signature and one loop.
    std::function<HRESULT(IDirect3DDevice9*, IUnknown**)> create;
  };
  const Case cases[] = {
      {"managed vertex buffer",
       [](IDirect3DDevice9* d, IUnknown** out) {
         return d->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                      reinterpret_cast<IDirect3DVertexBuffer9**>(out), nullptr);
       }},
      {"dynamic vertex buffer",
       [](IDirect3DDevice9* d, IUnknown** out) {
         return d->CreateVertexBuffer(256, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                      D3DPOOL_DEFAULT,
                                      reinterpret_cast<IDirect3DVertexBuffer9**>(out), nullptr);
       }},
      {"index buffer",
       [](IDirect3DDevice9* d, IUnknown** out) {
         return d->CreateIndexBuffer(256, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX32,
                                     D3DPOOL_DEFAULT,
                                     reinterpret_cast<IDirect3DIndexBuffer9**>(out), nullptr);
       }},
      {"managed texture",
       [](IDirect3DDevice9* d, IUnknown** out) {
         // A level count of 0 asks for the full mip chain, which for 8x8 is four levels (8, 4, 2,
         // 1).
         return d->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                 reinterpret_cast<IDirect3DTexture9**>(out), nullptr);
       }},
      {"default-pool texture",
       [](IDirect3DDevice9* d, IUnknown** out) {
         // One level in the default pool, so this case differs from the managed texture in both
         // pool and chain length.
         return d->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                 reinterpret_cast<IDirect3DTexture9**>(out), nullptr);
       }},
  };
  for (const Case& c : cases) {
    LeaveStaleErrors();
    IUnknown* object = nullptr;
    // The case name is streamed into each failure message to show which creation path broke.
    EXPECT_EQ(c.create(device_, &object), D3D_OK) << c.what;
    // ASSERT stops the test here, so Release is never called through a null object.
    ASSERT_NE(object, nullptr) << c.what;
    object->Release();
  }
}

// A second device is created on the same context while errors are pending; a Release result of 0
// shows the test held its only reference.
TEST_F(DeviceGlErrorTest, StaleErrorDoesNotFailDeviceCreation) {
  LeaveStaleErrors();
  IDirect3DDevice9* second = nullptr;
  ASSERT_EQ(context_->CreateDevice(&second), D3D_OK);
  EXPECT_EQ(second->Release(), 0u);
}

// Success codes alone are not enough here: the buffer made after the stale errors must also render
// its green rectangle.
TEST_F(DeviceGlErrorTest, BuffersMadeAfterAStaleErrorDraw) {
  LeaveStaleErrors();
  const std::vector<ColorVertex> rect = Rect(10, 10, 20, 20, 0xFF00FF00);
  IDirect3DVertexBuffer9* vertices = nullptr;
  // The byte size is the vertex count times sizeof(ColorVertex), with the same FVF that SetFVF
  // uses below.
  ASSERT_EQ(device_->CreateVertexBuffer(static_cast<UINT>(rect.size() * sizeof(ColorVertex)),
                                        D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                        D3DPOOL_MANAGED, &vertices, nullptr),
            D3D_OK);
  void* data = nullptr;
  // Offset 0 and size 0 lock the whole buffer.
  ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, rect.data(), rect.size() * sizeof(ColorVertex));
  ASSERT_EQ(vertices->Unlock(), D3D_OK);

  const D3DMATRIX ortho = PixelToClip();
  const D3DMATRIX identity = Identity();
  device_->SetTransform(D3DTS_WORLD, &identity);
  device_->SetTransform(D3DTS_VIEW, &identity);
  device_->SetTransform(D3DTS_PROJECTION, &ortho);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device_->SetStreamSource(0, vertices, 0, sizeof(ColorVertex));
  Begin();
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  End();
  // The stream is unbound before the buffer is released, so the device is left with no binding to
  // it.
  device_->SetStreamSource(0, nullptr, 0, 0);
  // (15, 15) lies inside the rectangle from (10, 10) to (20, 20).
  EXPECT_EQ(context_->Pixel(15, 15), 0xFF00FF00u);
  vertices->Release();
}

}  // namespace
}  // namespace qv::test
