// Releasing the last effect of a device while its program is still current from the last draw.
#include <epoxy/gl.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/d3d9/d3dx9_effect.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tests/platform/d3d9/d3dx_fixture.h"

namespace {

using qv::test::D3dxDeviceTest;

// One technique fills with a colour, the other samples a texture over the target.
const char kEffect[] = R"(effect 1
parameter float4 colour
texture image filter=point address=clamp

technique fill
  pass only vertex=place fragment=solid
technique sampled
  pass only vertex=place fragment=sample

@vertex place
layout(location = 0) in vec3 inPosition;
out vec2 clipXY;
void main() {
  clipXY = inPosition.xy;
  gl_Position = qv_clip(vec4(inPosition, 1.0));
}
@fragment solid
in vec2 clipXY;
out vec4 fragColor;
void main() { fragColor = colour; }
@fragment sample
in vec2 clipXY;
out vec4 fragColor;
void main() { fragColor = texture(image, clipXY * 0.5 + 0.5); }
@end
)";

const float kQuad[] = {-1, 1, 0.5f, 1, 1, 0.5f, 1, -1, 0.5f, -1, 1, 0.5f, 1, -1, 0.5f, -1, -1, 0.5f};

class D3dxEffectReleaseTest : public D3dxDeviceTest {
 protected:
  void SetUp() override {
    D3dxDeviceTest::SetUp();
    if (IsSkipped()) return;
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl_), D3D_OK);
  }
  void TearDown() override {
    if (decl_) decl_->Release();
    decl_ = nullptr;
    D3dxDeviceTest::TearDown();
  }

  LPD3DXEFFECT Compile() {
    LPD3DXEFFECT effect = nullptr;
    EXPECT_EQ(D3DXCreateEffect(device_, kEffect, static_cast<UINT>(std::strlen(kEffect)), nullptr,
                               nullptr, 0, nullptr, &effect, nullptr),
              D3D_OK);
    return effect;
  }

  // Every pass of the effect's current technique over the whole target; vertices from the
  // buffer when one is given.
  HRESULT Draw(LPD3DXEFFECT effect, IDirect3DVertexBuffer9* vertices = nullptr) {
    device_->SetVertexDeclaration(decl_);
    if (vertices) device_->SetStreamSource(0, vertices, 0, 12);
    device_->BeginScene();
    UINT passes = 0;
    HRESULT hr = effect->Begin(&passes, 0);
    for (UINT p = 0; p < passes && SUCCEEDED(hr); ++p) {
      effect->BeginPass(p);
      hr = vertices ? device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2)
                    : device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kQuad, 12);
      effect->EndPass();
    }
    if (passes > 0) effect->End();
    device_->EndScene();
    device_->SetStreamSource(0, nullptr, 0, 0);
    return hr;
  }

  // The first effect draws, so its program stays current, then goes as the device's last
  // D3DX object: the shared record and its programs go with it. A second effect then draws
  // (its passes set uniforms under their own program and put back whatever was current).
  // Returns the second effect.
  LPD3DXEFFECT DrawReleaseAndDrawAnother() {
    LPD3DXEFFECT first = Compile();
    if (!first) return nullptr;
    first->SetTechnique("fill");
    const float red[4] = {1, 0, 0, 1};
    first->SetValue("colour", red, sizeof red);
    Clear(0xff000000);
    EXPECT_EQ(Draw(first), D3D_OK);
    EXPECT_TRUE(Near(Pixel(32, 24), 0xffff0000)) << std::hex << Pixel(32, 24);
    EXPECT_EQ(first->Release(), 0u);
    // Its programs are freed, not left current and merely flagged for deletion.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);

    LPD3DXEFFECT second = Compile();
    if (!second) return nullptr;
    second->SetTechnique("fill");
    const float green[4] = {0, 1, 0, 1};
    second->SetValue("colour", green, sizeof green);
    Clear(0xff000000);
    EXPECT_EQ(Draw(second), D3D_OK);
    EXPECT_TRUE(Near(Pixel(32, 24), 0xff00ff00)) << std::hex << Pixel(32, 24);
    return second;
  }

  IDirect3DVertexDeclaration9* decl_ = nullptr;
};

TEST_F(D3dxEffectReleaseTest, DeletedProgramIsNotMadeCurrentAgain) {
  LPD3DXEFFECT second = DrawReleaseAndDrawAnother();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  second->Release();
}

// The same when the device's own program goes while current: a released vertex shader.
TEST_F(D3dxEffectReleaseTest, EffectPassDoesNotReselectAReleasedVertexShaderProgram) {
  const char text[] = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
  ID3DXBuffer* code = nullptr;
  ASSERT_EQ(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
  IDirect3DVertexShader9* shader = nullptr;
  ASSERT_EQ(device_->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader),
            D3D_OK);
  code->Release();
  device_->SetVertexDeclaration(decl_);
  device_->SetVertexShader(shader);
  device_->BeginScene();
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kQuad, 12), D3D_OK);
  device_->EndScene();
  device_->SetVertexShader(nullptr);
  shader->Release();

  LPD3DXEFFECT effect = Compile();
  ASSERT_NE(effect, nullptr);
  effect->SetTechnique("fill");
  const float green[4] = {0, 1, 0, 1};
  effect->SetValue("colour", green, sizeof green);
  Clear(0xff000000);
  EXPECT_EQ(Draw(effect), D3D_OK);
  EXPECT_TRUE(Near(Pixel(32, 24), 0xff00ff00)) << std::hex << Pixel(32, 24);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  effect->Release();
}

TEST_F(D3dxEffectReleaseTest, CreationsAfterTheLastEffectIsReleasedSucceedAndDraw) {
  LPD3DXEFFECT second = DrawReleaseAndDrawAnother();
  ASSERT_NE(second, nullptr);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  *static_cast<uint32_t*>(locked.pBits) = 0xff0000ff;
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  IDirect3DVertexBuffer9* vertices = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof kQuad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                        &vertices, nullptr),
            D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, kQuad, sizeof kQuad);
  ASSERT_EQ(vertices->Unlock(), D3D_OK);

  second->SetTechnique("sampled");
  second->SetTexture("image", texture);
  Clear(0xff000000);
  EXPECT_EQ(Draw(second, vertices), D3D_OK);
  EXPECT_TRUE(Near(Pixel(32, 24), 0xff0000ff)) << std::hex << Pixel(32, 24);
  EXPECT_TRUE(Near(Pixel(1, 1), 0xff0000ff)) << std::hex << Pixel(1, 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  second->SetTexture("image", nullptr);
  second->Release();
  texture->Release();
  vertices->Release();
}

}  // namespace
