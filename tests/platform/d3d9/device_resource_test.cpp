// Buffers, states, reset, fault injection and the draw-safety checks of the device.
#include <epoxy/gl.h>

#include <cstring>

#include "platform/d3d9/gl_device.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace qv::test {
namespace {

using DeviceResourceTest = DeviceTest;

TEST_F(DeviceResourceTest, RenderStatesStartAtD3dDefaults) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  const Case cases[] = {{D3DRS_ZENABLE, D3DZB_TRUE},          {D3DRS_ZWRITEENABLE, TRUE},
                        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},      {D3DRS_CULLMODE, D3DCULL_CCW},
                        {D3DRS_FILLMODE, D3DFILL_SOLID},      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                        {D3DRS_ALPHABLENDENABLE, FALSE},      {D3DRS_SRCBLEND, D3DBLEND_ONE},
                        {D3DRS_DESTBLEND, D3DBLEND_ZERO},     {D3DRS_FOGENABLE, FALSE},
                        {D3DRS_SPECULARENABLE, FALSE},        {D3DRS_DITHERENABLE, FALSE},
                        {D3DRS_LIGHTING, TRUE},               {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    // The sentinel 12345 makes a getter that returns D3D_OK without writing its output fail the
    // comparison.
    DWORD value = 12345;
    ASSERT_EQ(device_->GetRenderState(c.state, &value), D3D_OK);
    EXPECT_EQ(value, c.value) << "state " << c.state;
  }
  DWORD op = 0;
  // Stage 0 is expected to modulate and stage 1 to be disabled, so only the first stage is active
  // by default.
  ASSERT_EQ(device_->GetTextureStageState(0, D3DTSS_COLOROP, &op), D3D_OK);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_MODULATE));
  ASSERT_EQ(device_->GetTextureStageState(1, D3DTSS_COLOROP, &op), D3D_OK);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_DISABLE));
  DWORD filter = 0;
  ASSERT_EQ(device_->GetSamplerState(0, D3DSAMP_MIPFILTER, &filter), D3D_OK);
  EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_NONE));
  D3DVIEWPORT9 viewport{};
  ASSERT_EQ(device_->GetViewport(&viewport), D3D_OK);
  // The default viewport covers the fixture's kWidth by kHeight target.
  EXPECT_EQ(viewport.Width, static_cast<DWORD>(kWidth));
  EXPECT_EQ(viewport.Height, static_cast<DWORD>(kHeight));
  EXPECT_EQ(viewport.MaxZ, 1.0f);
}

TEST_F(DeviceResourceTest, SavedStatesRestoreAfterADraw) {
  DWORD saved = 0;
  ASSERT_EQ(device_->GetRenderState(D3DRS_CULLMODE, &saved), D3D_OK);
  // CCW is replaced with CW here, so the read-back below can tell whether the saved value really
  // came back.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  Begin();
  // The draw only has to succeed; whether CW culling drops these triangles is not checked.
  ASSERT_EQ(DrawPixelTriangles(Rect(0, 0, 4, 4, 0xFFFFFFFF)), D3D_OK);
  End();
  device_->SetRenderState(D3DRS_CULLMODE, saved);
  DWORD now = 0;
  device_->GetRenderState(D3DRS_CULLMODE, &now);
  // The saved value was the default CCW, so reading it back shows that setting it again after a
  // draw is what the getter reports.
  EXPECT_EQ(now, static_cast<DWORD>(D3DCULL_CCW));
}

TEST_F(DeviceResourceTest, ResetNeedsDefaultPoolReleasedAndRestoresDefaults) {
  IDirect3DVertexBuffer9* dynamic = nullptr;
  IDirect3DVertexBuffer9* managed = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                        D3DPOOL_DEFAULT, &dynamic, nullptr),
            D3D_OK);
  ASSERT_EQ(device_->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &managed,
                                        nullptr),
            D3D_OK);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = 640;
  params.BackBufferHeight = 480;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = TRUE;
  // Reset is expected to fail while a default-pool buffer is still alive; releasing that buffer is
  // what lets the second Reset succeed.
  EXPECT_EQ(device_->Reset(&params), D3DERR_INVALIDCALL);
  dynamic->Release();
  ASSERT_EQ(device_->Reset(&params), D3D_OK);  // managed resources survive a reset
  DWORD cull = 0;
  device_->GetRenderState(D3DRS_CULLMODE, &cull);
  // After Reset, render states return to their defaults even though CULLMODE was set to NONE.
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
  D3DVIEWPORT9 viewport{};
  device_->GetViewport(&viewport);
  // The viewport follows the new back buffer size of 640x480, not the fixture's size.
  EXPECT_EQ(viewport.Width, 640u);
  EXPECT_EQ(viewport.Height, 480u);
  managed->Release();
}

TEST_F(DeviceResourceTest, DiscardLockHandsOutTheWholeBufferUntilUnlock) {
  IDirect3DIndexBuffer9* indices = nullptr;
  // The buffer holds 36000 32-bit indices, which is 144000 bytes.
  ASSERT_EQ(device_->CreateIndexBuffer(36000 * 4, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                       D3DFMT_INDEX32, D3DPOOL_DEFAULT, &indices, nullptr),
            D3D_OK);
  D3DINDEXBUFFER_DESC desc{};
  ASSERT_EQ(indices->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 36000u * 4);
  EXPECT_EQ(desc.Format, D3DFMT_INDEX32);
  void* data = nullptr;
  ASSERT_EQ(indices->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
  ASSERT_NE(data, nullptr);
  // Index 35999 is the last of the 36000, so this write shows that a discard lock maps the whole
  // buffer.
  static_cast<uint32_t*>(data)[35999] = 7;  // the last element is writable
  void* again = nullptr;
  // A second lock while the first is held fails and also sets the out-pointer to null.
  EXPECT_EQ(indices->Lock(0, 0, &again, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(indices->Unlock(), D3D_OK);
  // An Unlock with no matching Lock is refused.
  EXPECT_EQ(indices->Unlock(), D3DERR_INVALIDCALL);
  // Offset 100 plus 144000 bytes runs 100 bytes past the 144000-byte buffer.
  EXPECT_EQ(indices->Lock(100, 36000 * 4, &data, 0), D3DERR_INVALIDCALL);  // past the end
  indices->Release();
}

TEST_F(DeviceResourceTest, CreationRejectsWhatTheDeviceCannotHold) {
  IDirect3DVertexBuffer9* vb = nullptr;
  // A zero-length buffer is refused, and the out-pointer stays null.
  EXPECT_EQ(device_->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(vb, nullptr);
  IDirect3DTexture9* texture = nullptr;
  // The test expects R5G6B5 textures to be refused, the same format CheckDeviceFormat rejects at
  // the end of this file.
  EXPECT_EQ(device_->CreateTexture(16, 16, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_INVALIDCALL);
  // A 16x16 chain has five levels (16, 8, 4, 2, 1), so nine is too many.
  EXPECT_EQ(device_->CreateTexture(16, 16, 9, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_INVALIDCALL);  // more levels than the chain has
  const D3DVERTEXELEMENT9 tangent[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
                                       D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  // A declaration with a tangent element is refused, while the five-stream layout below with three
  // texture-coordinate sets is accepted.
  EXPECT_EQ(device_->CreateVertexDeclaration(tangent, &decl), D3DERR_INVALIDCALL);
  const D3DVERTEXELEMENT9 terrain[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                       {1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                       {2, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                       {3, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
                                       {4, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 2},
                                       D3DDECL_END()};
  ASSERT_EQ(device_->CreateVertexDeclaration(terrain, &decl), D3D_OK);
  decl->Release();
  IDirect3DVertexShader9* shader = nullptr;
  const DWORD notOurs[] = {0xFFFE0101, 0x0000FFFF};
  // The test expects this two-token shader stream to be refused.
  EXPECT_EQ(device_->CreateVertexShader(notOurs, &shader), D3DERR_INVALIDCALL);
}

TEST_F(DeviceResourceTest, DrawsAreRefusedOutsideAScene) {
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  const auto quad = Rect(0, 0, 4, 4, 0xFFFFFFFF);
  // Outside BeginScene/EndScene a draw is refused, and so is EndScene without a matching
  // BeginScene.
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(ColorVertex)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // Scenes do not nest: a second BeginScene inside a scene fails.
  EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, quad.data(), sizeof(ColorVertex)),
            D3D_OK);  // an empty batch draws nothing and is no error
  // Present is refused while a scene is still open.
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
}

// Index data can come from scenario files: a draw that would read past a stream is refused
// instead of reaching the driver.
TEST_F(DeviceResourceTest, IndexedDrawPastTheEndOfAStreamIsRefused) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  // The vertex buffer holds exactly three vertices, so index 3 or any vertex past the third is out
  // of range.
  ASSERT_EQ(device_->CreateVertexBuffer(3 * sizeof(ColorVertex), D3DUSAGE_WRITEONLY, 0,
                                        D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  ASSERT_EQ(device_->CreateIndexBuffer(6 * 4, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED,
                                       &ib, nullptr),
            D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  const ColorVertex tri[] = {{0, 0, 0.5f, 0xFFFFFFFF}, {64, 0, 0.5f, 0xFFFFFFFF},
                             {0, 64, 0.5f, 0xFFFFFFFF}};
  std::memcpy(data, tri, sizeof tri);
  vb->Unlock();
  ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
  const uint32_t indices[6] = {0, 1, 2, 0, 1, 3};  // index 3 is past the 3 vertices
  std::memcpy(data, indices, sizeof indices);
  ib->Unlock();

  const D3DMATRIX ortho = PixelToClip();
  device_->SetTransform(D3DTS_PROJECTION, &ortho);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device_->SetStreamSource(0, vb, 0, sizeof(ColorVertex));
  device_->SetIndices(ib);
  Begin();
  // The arguments are base vertex, minimum index, vertex count, start index and triangle count;
  // indices 0 to 2 from base 0 stay within the three vertices.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
  // Starting at index 3 reads 0, 1, 3, and index 3 has no vertex.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1), D3DERR_INVALIDCALL);
  // Base vertex 1 shifts indices 0 to 2 onto vertices 1 to 3, and vertex 3 is past the end.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 3, 0, 1), D3DERR_INVALIDCALL);
  // Three triangles need nine indices, but the index buffer holds six.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 3), D3DERR_INVALIDCALL);
  // A non-indexed triangle starting at vertex 1 needs vertices 1 to 3, one more than the buffer
  // holds.
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
  End();
  // (10, 10) is inside the triangle (0,0), (64,0), (0,64), so the white pixel comes from the
  // single accepted draw.
  EXPECT_EQ(context_->Pixel(10, 10), 0xFFFFFFFFu);
  device_->SetStreamSource(0, nullptr, 0, 0);
  device_->SetIndices(nullptr);
  ib->Release();
  vb->Release();
}

TEST_F(DeviceResourceTest, ReleasedResourcesLeaveNoBindingBehind) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(3 * sizeof(ColorVertex), 0, 0, D3DPOOL_MANAGED, &vb,
                                        nullptr),
            D3D_OK);
  device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device_->SetStreamSource(0, vb, 0, sizeof(ColorVertex));
  vb->Release();  // still bound: the device must not draw from it
  Begin();
  // The released buffer is still bound to stream 0, and the draw is expected to be refused.
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  End();
}

TEST_F(DeviceResourceTest, ResourcesOutliveTheirDeviceAsHusks) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  // A Release result of 0 means the test held the last device reference; device_ is then cleared
  // so later code does not reach the freed device.
  EXPECT_EQ(device_->Release(), 0u);
  device_ = nullptr;
  IDirect3DDevice9* owner = nullptr;
  // A buffer that outlives its device can no longer report an owner.
  EXPECT_EQ(vb->GetDevice(&owner), D3DERR_INVALIDCALL);
  void* data = nullptr;
  EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);  // the CPU copy is still there
  EXPECT_EQ(vb->Unlock(), D3D_OK);
  // The texture keeps no GL name once its device is gone.
  EXPECT_EQ(qv::GlTextureName(texture), 0u);
  vb->Release();
  texture->Release();
}

TEST_F(DeviceResourceTest, InjectedFaultsFailTheNextOperationOnly) {
  IDirect3DVertexBuffer9* vb = nullptr;
  // One injected Create fault fails exactly one creation with an out-of-memory code, and the next
  // creation succeeds.
  InjectFault(FaultPoint::Create);
  EXPECT_EQ(device_->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(vb, nullptr);
  ASSERT_EQ(device_->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);

  InjectFault(FaultPoint::Lock);
  // The out-pointer starts non-null, so the check below can show that the failed Lock cleared it.
  void* data = reinterpret_cast<void*>(1);
  EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(data, nullptr);
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  vb->Unlock();
  vb->Release();

  IDirect3DTexture9* texture = nullptr;
  // A count of 2 fails the next two creations, a texture and then an index buffer, because both go
  // through the same Create point.
  InjectFault(FaultPoint::Create, 2);
  EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  IDirect3DIndexBuffer9* ib = nullptr;
  EXPECT_EQ(device_->CreateIndexBuffer(64, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);

  // Validate belongs to the effects: the hook only counts.
  InjectFault(FaultPoint::Validate);
  // Both Create faults were used up above, so none remains; the single Validate fault is consumed
  // once and then gone.
  EXPECT_FALSE(ConsumeFault(FaultPoint::Create));
  EXPECT_TRUE(ConsumeFault(FaultPoint::Validate));
  EXPECT_FALSE(ConsumeFault(FaultPoint::Validate));
}

TEST_F(DeviceResourceTest, ProgramOverrideDrawsWithTheCallersProgram) {
  // An effect-like program: position through qv_clip, a constant colour.
  std::string vs = "#version 330 core\nlayout(location = 0) in vec3 position;\n";
  vs += qv::kGlslClipFunction;
  vs += "uniform mat4 m;\nvoid main() { gl_Position = qv_clip(m * vec4(position, 1.0)); }\n";
  const std::string fs =
      "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(0.0, 1.0, 1.0, 1.0); }\n";
  auto compile = [](GLenum kind, const std::string& text) {
    GLuint shader = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok);
    return shader;
  };
  GLuint program = glCreateProgram();
  GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  glDeleteShader(v);
  glDeleteShader(f);
  const D3DMATRIX ortho = PixelToClip();
  glUseProgram(program);
  glUniformMatrix4fv(glGetUniformLocation(program, "m"), 1, GL_FALSE, &ortho.m[0][0]);
  // The device is invalidated after the direct GL calls above changed the bound program and its
  // uniform.
  GlDeviceInvalidateState(device_);

  Begin();
  // With the override set, the rectangle takes the fragment shader's constant cyan (ARGB
  // 0xFF00FFFF) instead of its red vertex colour.
  GlDeviceSetProgramOverride(device_, program);
  ASSERT_EQ(DrawPixelTriangles(Rect(10, 10, 20, 20, 0xFFFF0000)), D3D_OK);
  GlDeviceSetProgramOverride(device_, 0);
  ASSERT_EQ(DrawPixelTriangles(Rect(30, 10, 40, 20, 0xFFFF0000)), D3D_OK);
  End();
  EXPECT_EQ(context_->Pixel(10, 10), 0xFF00FFFFu);
  EXPECT_EQ(context_->Pixel(19, 19), 0xFF00FFFFu);
  // (20, 15) is just past the first rectangle's right edge and stays black, so the rectangle
  // covers x from 10 through 19.
  EXPECT_EQ(context_->Pixel(20, 15), 0xFF000000u);
  // With the override cleared, the second rectangle draws red through the device's own path.
  EXPECT_EQ(context_->Pixel(35, 15), 0xFFFF0000u);
  glDeleteProgram(program);
}

TEST_F(DeviceResourceTest, PresentCallsTheHook) {
  int calls = 0;
  // The hook gets the user pointer and increments the counter; clearing the hook before the second
  // Present keeps the count at 1.
  SetPresentHook([](void* user) { ++*static_cast<int*>(user); }, &calls);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  SetPresentHook(nullptr, nullptr);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(calls, 1);
}

TEST(Direct3DTest, ReportsOneAdapterWithTheFormatsTheProgramAsksFor) {
  // The test expects SDK version 31 to be refused with null, and D3D_SDK_VERSION to be accepted.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(d3d->GetAdapterCount(), 1u);
  // An A8R8G8B8 render target with post-pixel-shader blending is accepted, while an R5G6B5 texture
  // with blending is not.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                   D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                   D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8),
            D3D_OK);
  EXPECT_NE(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5,
                                   D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE,
                                   D3DFMT_A8R8G8B8),
            D3D_OK);
  D3DCAPS9 caps{};
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  // The caps must report at least 1.1 shaders, vertex fog and hardware transform and lighting.
  EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
  EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(1, 1));
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_FOGVERTEX);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  // Release returns 0, so nothing else keeps the object alive.
  EXPECT_EQ(d3d->Release(), 0u);
}

}  // namespace
}  // namespace qv::test
