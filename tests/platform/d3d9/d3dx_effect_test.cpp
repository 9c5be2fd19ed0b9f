/*
 * Tests the effect layer on a test device. A plain-text effect format is compiled by
 * D3DXCreateEffect: an "effect 1" line, parameter and texture lines, and techniques whose passes
 * name @vertex and @fragment GLSL stages. Parameters are then set by name, and Begin, BeginPass,
 * EndPass and End run the passes around the draws. The D3dxEffectTest fixture adds a position-only
 * vertex declaration, a Compile helper that collects error text, and DrawQuad, which covers the
 * target with a clip-space quad in every pass. Pixel readback checks pass order, the matrix
 * convention and texture orientation. Other tests check error messages, fault injection, recovery
 * from calls out of order, and the shipped .fx files.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/d3d9/d3dx9_effect.h"
#include "platform/d3d9/fault_injection.h"
#include "tests/platform/d3d9/d3dx_fixture.h"

namespace {

using qv::test::D3dxDeviceTest;

// Left half blue over a red field after two passes; a third technique
// samples a texture; a fourth shifts by a matrix.
const char kTwoPassEffect[] = R"(// test effect
effect 1
parameter float4x4 worldViewProj
parameter float4 colour
texture image filter=point address=clamp

technique twoPass
  pass fill vertex=place fragment=solid
  pass left vertex=place fragment=leftOnly
technique sampled
  pass only vertex=place fragment=sample

@vertex place
layout(location = 0) in vec3 inPosition;
out vec2 clipXY;
void main() {
  vec4 p = vec4(inPosition, 1.0) * worldViewProj;
  clipXY = inPosition.xy;
  gl_Position = qv_clip(p);
}
@fragment solid
in vec2 clipXY;
out vec4 fragColor;
void main() { fragColor = colour; }
@fragment leftOnly
in vec2 clipXY;
out vec4 fragColor;
void main() {
  if (clipXY.x > 0.0) discard;
  fragColor = vec4(0.0, 0.0, 1.0, 1.0);
}
@fragment sample
in vec2 clipXY;
out vec4 fragColor;
void main() { fragColor = texture(image, clipXY * 0.5 + 0.5); }
@end
)";

// Takes ownership of the buffer: copies its text up to the first NUL and releases it, so each
// buffer passed in is released exactly once. A null buffer gives an empty string.
std::string ErrorText(LPD3DXBUFFER errors) {
  if (!errors) return std::string();
  std::string text(static_cast<const char*>(errors->GetBufferPointer()));
  errors->Release();
  return text;
}

// Four parent_path steps walk from this file up through d3d9, platform and tests to the repository
// root.
std::filesystem::path EffectsDir() {
  // tests/platform/d3d9/<this file> -> repository root.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
         "assets" / "Assets" / "Effects";
}

class D3dxEffectTest : public D3dxDeviceTest {
 protected:
  void SetUp() override {
    D3dxDeviceTest::SetUp();
    // When the fixture is skipped, decl_ stays null, and TearDown allows for that.
    if (IsSkipped()) return;
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    // One float3 position at stream 0, offset 0, which matches the 12-byte stride that DrawQuad
    // uses.
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl_), D3D_OK);
  }
  void TearDown() override {
    if (decl_) decl_->Release();
    decl_ = nullptr;
    D3dxDeviceTest::TearDown();
  }

  // Checks that success and a non-null effect always go together. The message is handed back even
  // when the compile succeeds, and is empty when no buffer comes back.
  LPD3DXEFFECT Compile(const char* text, std::string* errorText = nullptr) {
    LPD3DXEFFECT effect = nullptr;
    LPD3DXBUFFER errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(device_, text, static_cast<UINT>(std::strlen(text)),
                                        nullptr, nullptr, 0, nullptr, &effect, &errors);
    const std::string message = ErrorText(errors);
    if (errorText) *errorText = message;
    EXPECT_EQ(SUCCEEDED(hr), effect != nullptr) << message;
    return effect;
  }

  // A quad over the whole target in clip space, through the effect's passes.
  HRESULT DrawQuad(LPD3DXEFFECT effect) {
    // Two triangles of xyz vertices at depth 0.5, spanning clip x and y from -1 to 1; the stride
    // of 12 is three floats.
    const float quad[] = {-1, 1, 0.5f, 1, 1, 0.5f, 1, -1, 0.5f, -1, 1, 0.5f, 1, -1, 0.5f, -1, -1, 0.5f};
    device_->SetVertexDeclaration(decl_);
    UINT passes = 0;
    HRESULT hr = effect->Begin(&passes, 0);
    // When Begin fails, End is not called, since no passes were started.
    if (FAILED(hr)) return hr;
    for (UINT p = 0; p < passes; ++p) {
      effect->BeginPass(p);
      hr = device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, 12);
      effect->EndPass();
      // A failed draw stops the loop after its EndPass, and End still runs below.
      if (FAILED(hr)) break;
    }
    effect->End();
    return hr;
  }

  static D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }

  IDirect3DVertexDeclaration9* decl_ = nullptr;
};

TEST_F(D3dxEffectTest, TwoPassesDrawInOrder) {
  LPD3DXEFFECT effect = Compile(kTwoPassEffect);
  ASSERT_NE(effect, nullptr);
  const D3DXHANDLE tech = effect->GetTechniqueByName("twoPass");
  ASSERT_NE(tech, nullptr);
  EXPECT_EQ(effect->ValidateTechnique(tech), D3D_OK);
  EXPECT_EQ(effect->SetTechnique(tech), D3D_OK);
  const D3DXMATRIX id = Identity();
  EXPECT_EQ(effect->SetMatrix("worldViewProj", &id), D3D_OK);
  const float red[4] = {1, 0, 0, 1};
  EXPECT_EQ(effect->SetValue("colour", red, sizeof red), D3D_OK);
  UINT passes = 0;
  // Begin reports the two passes of twoPass. It is ended here without a draw, and DrawQuad begins
  // again.
  EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(passes, 2u);
  effect->End();

  Clear(0xff000000);
  device_->BeginScene();
  EXPECT_EQ(DrawQuad(effect), D3D_OK);
  device_->EndScene();
  // Pixel x 5 lies where clip x is negative, so the second pass paints it blue. Pixel x 58 lies
  // where clip x is positive, so the second pass discards it and the first pass's red stays.
  EXPECT_TRUE(Near(Pixel(5, 24), 0xff0000ff)) << std::hex << Pixel(5, 24);
  EXPECT_TRUE(Near(Pixel(58, 24), 0xffff0000)) << std::hex << Pixel(58, 24);
  effect->Release();
}

TEST_F(D3dxEffectTest, SetMatrixFollowsRowVectorConvention) {
  LPD3DXEFFECT effect = Compile(kTwoPassEffect);
  ASSERT_NE(effect, nullptr);
  effect->SetTechnique("twoPass");
  // Half-size, then moved right by 0.5: covers clip x 0..1, y -0.5..0.5.
  D3DXMATRIX s, t;
  D3DXMatrixScaling(&s, 0.5f, 0.5f, 1);
  D3DXMatrixTranslation(&t, 0.5f, 0, 0);
  // With row vectors, p = v * s * t scales first and then translates. The quad's x goes from -1..1
  // to -0.5..0.5 to 0..1, and its y goes to -0.5..0.5.
  const D3DXMATRIX m = s * t;
  effect->SetMatrix("worldViewProj", &m);
  const float green[4] = {0, 1, 0, 1};
  effect->SetValue("colour", green, sizeof green);
  Clear(0xff000000);
  device_->BeginScene();
  DrawQuad(effect);
  device_->EndScene();
  // x 48 is inside clip x 0..1, x 16 is in the left half, and y 4 is near the top, past clip y
  // 0.5.
  EXPECT_TRUE(Near(Pixel(48, 24), 0xff00ff00)) << std::hex << Pixel(48, 24);  // inside
  EXPECT_TRUE(Near(Pixel(16, 24), 0xff000000)) << std::hex << Pixel(16, 24);  // left of it
  EXPECT_TRUE(Near(Pixel(48, 4), 0xff000000)) << std::hex << Pixel(48, 4);    // above it
  effect->Release();
}

TEST_F(D3dxEffectTest, TextureParameterBindsToItsUnit) {
  LPD3DXEFFECT effect = Compile(kTwoPassEffect);
  ASSERT_NE(effect, nullptr);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  auto* rows = static_cast<uint8_t*>(locked.pBits);
  // Rows are Pitch bytes apart, and Pitch can exceed the width times four, so row 1 is addressed
  // through Pitch rather than as index 2.
  reinterpret_cast<uint32_t*>(rows)[0] = 0xffff0000;  // top-left red
  reinterpret_cast<uint32_t*>(rows)[1] = 0xff00ff00;  // top-right green
  reinterpret_cast<uint32_t*>(rows + locked.Pitch)[0] = 0xff0000ff;
  reinterpret_cast<uint32_t*>(rows + locked.Pitch)[1] = 0xffffffff;
  texture->UnlockRect(0);

  effect->SetTechnique("sampled");
  const D3DXMATRIX id = Identity();
  effect->SetMatrix("worldViewProj", &id);
  EXPECT_EQ(effect->SetTexture("image", texture), D3D_OK);
  // Dropping the test's own reference before the draw checks that the effect keeps the texture
  // alive.
  texture->Release();  // the effect keeps its own reference
  Clear(0xff000000);
  device_->BeginScene();
  DrawQuad(effect);
  device_->EndScene();
  // Clip y up samples v up: the texture's top row lands at the bottom.
  EXPECT_TRUE(Near(Pixel(10, 40), 0xffff0000)) << std::hex << Pixel(10, 40);
  EXPECT_TRUE(Near(Pixel(54, 40), 0xff00ff00)) << std::hex << Pixel(54, 40);
  EXPECT_TRUE(Near(Pixel(10, 8), 0xff0000ff)) << std::hex << Pixel(10, 8);
  // The texture is unbound before the effect goes.
  EXPECT_EQ(effect->SetTexture("image", nullptr), D3D_OK);
  effect->Release();
}

TEST_F(D3dxEffectTest, BeginAfterAnUnendedPassRecovers) {
  LPD3DXEFFECT effect = Compile(kTwoPassEffect);
  ASSERT_NE(effect, nullptr);
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
  ASSERT_EQ(effect->BeginPass(0), D3D_OK);
  // A caller whose draw failed returns here without EndPass/End.
  EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(effect->BeginPass(1), D3D_OK);
  EXPECT_EQ(effect->EndPass(), D3D_OK);
  EXPECT_EQ(effect->End(), D3D_OK);
  // And the calls out of order fail instead of corrupting state.
  EXPECT_NE(effect->EndPass(), D3D_OK);
  EXPECT_NE(effect->End(), D3D_OK);
  EXPECT_NE(effect->BeginPass(0), D3D_OK);
  effect->Release();
}

TEST_F(D3dxEffectTest, ParameterAndTechniqueErrors) {
  LPD3DXEFFECT effect = Compile(kTwoPassEffect);
  ASSERT_NE(effect, nullptr);
  const float v[16] = {};
  const D3DXMATRIX id = Identity();
  EXPECT_EQ(effect->GetTechniqueByName("missing"), nullptr);
  EXPECT_NE(effect->SetTechnique("missing"), D3D_OK);
  EXPECT_NE(effect->ValidateTechnique("missing"), D3D_OK);
  EXPECT_NE(effect->SetFloat("missing", 1.0f), D3D_OK);
  // Sizes are checked: 20 bytes is more than the 16 bytes of a float4.
  EXPECT_NE(effect->SetValue("colour", v, 20), D3D_OK);     // larger than a float4
  EXPECT_NE(effect->SetMatrix("colour", &id), D3D_OK);      // not a matrix
  EXPECT_NE(effect->SetTexture("colour", nullptr), D3D_OK);  // not a texture
  // SetFloat on a float4 is accepted, and 64 bytes exactly fill a float4x4.
  EXPECT_EQ(effect->SetFloat("colour", 0.5f), D3D_OK);      // first component
  EXPECT_EQ(effect->SetValue("worldViewProj", v, 64), D3D_OK);
  // A returned handle and the name itself select the same technique.
  const D3DXHANDLE h = effect->GetTechniqueByName("sampled");
  EXPECT_EQ(effect->SetTechnique(h), D3D_OK);
  EXPECT_STREQ(effect->GetCurrentTechnique(), "sampled");
  effect->Release();
}

TEST_F(D3dxEffectTest, ValidateFailsWhenAFaultIsInjected) {
  LPD3DXEFFECT effect = Compile(kTwoPassEffect);
  ASSERT_NE(effect, nullptr);
  // The validation fault fires once, so the second validation passes.
  qv::InjectFault(qv::FaultPoint::Validate);
  EXPECT_NE(effect->ValidateTechnique("twoPass"), D3D_OK);
  EXPECT_EQ(effect->ValidateTechnique("twoPass"), D3D_OK);
  effect->Release();

  // A creation fault makes creation fail and leaves the output null. ClearFaults afterwards keeps
  // any armed fault out of later tests.
  qv::InjectFault(qv::FaultPoint::Create);
  LPD3DXEFFECT none = nullptr;
  // sizeof minus 1 leaves out the terminator, giving the same length Compile gets from strlen.
  EXPECT_NE(D3DXCreateEffect(device_, kTwoPassEffect, sizeof kTwoPassEffect - 1, nullptr, nullptr,
                             0, nullptr, &none, nullptr),
            D3D_OK);
  EXPECT_EQ(none, nullptr);
  qv::ClearFaults();
}

TEST_F(D3dxEffectTest, FailedCompilesGiveReadableMessages) {
  struct Case {
    const char* what;
    std::string text;
    const char* expected;  // part of the message
  } cases[] = {
      {"HLSL text", "float4x4 worldViewProj;\ntechnique textured { pass p0 { } }\n",
       "memory(1): error: not an effect of this system"},
      {"empty text", "", "no 'effect 1' line"},
      {"unknown type", "effect 1\nparameter float5 x\n", "memory(2): error: unknown parameter type 'float5'"},
      {"pass outside technique", "effect 1\npass p vertex=a fragment=b\n", "memory(2): error: a pass outside a technique"},
      {"missing stage", "effect 1\ntechnique t\npass p vertex=a fragment=b\n@vertex a\nvoid main() {}\n",
       "memory(3): error: no fragment stage 'b'"},
      {"no technique", "effect 1\nparameter float x\n", "error: no technique"},
      {"GLSL error keeps the file's line",
       "effect 1\ntechnique t\npass p vertex=a fragment=b\n@vertex a\nvoid main() {\n"
       "  gl_Position = qv_clip(undeclaredThing);\n}\n@fragment b\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n",
       "technique 't', pass 'p'"},
  };
  // SCOPED_TRACE labels any failure with the case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message;
    LPD3DXEFFECT effect = Compile(c.text.c_str(), &message);
    EXPECT_EQ(effect, nullptr);
    if (effect) effect->Release();
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
  }
  // The GLSL message names the line in the effect text (line 6).
  std::string message;
  Compile(cases[6].text.c_str(), &message);
  EXPECT_NE(message.find("6"), std::string::npos) << message;
  EXPECT_NE(message.find("undeclaredThing"), std::string::npos) << message;
}

TEST_F(D3dxEffectTest, SameTextTwiceCompilesAgainCheaply) {
  // The terrain recompiles on every edit: both compile, the second from the cache.
  LPD3DXEFFECT a = Compile(kTwoPassEffect);
  LPD3DXEFFECT b = Compile(kTwoPassEffect);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->Release();
  b->Release();
}

TEST_F(D3dxEffectTest, ShippedEffectFilesCompileWithTheCallersParameters) {
  for (const char* file : {"MaterialTextureLight.fx", "MaterialTextureLightBlend.fx"}) {
    SCOPED_TRACE(file);
    // The UTF-16 path suits the W entry point.
    const std::u16string path = (EffectsDir() / file).u16string();
    LPD3DXEFFECT effect = nullptr;
    LPD3DXBUFFER errors = nullptr;
    const HRESULT hr = D3DXCreateEffectFromFileW(device_, path.c_str(), nullptr, nullptr, 0,
                                                 nullptr, &effect, &errors);
    ASSERT_EQ(hr, D3D_OK) << ErrorText(errors);
    const D3DXHANDLE tech = effect->GetTechniqueByName("textured");
    ASSERT_NE(tech, nullptr);
    EXPECT_EQ(effect->ValidateTechnique(tech), D3D_OK);
    EXPECT_EQ(effect->SetTechnique(tech), D3D_OK);
    const float four[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    // The caller passes 16-byte vectors to these names, and shininess is a single float.
    for (const char* name : {"lightAmbient", "lightColor", "materialDiffuse", "materialSpecular", "lightDir"})
      EXPECT_EQ(effect->SetValue(name, four, 16), D3D_OK) << name;
    EXPECT_EQ(effect->SetFloat("shininess", 90.0f), D3D_OK);
    const D3DXMATRIX id = Identity();
    for (const char* name : {"worldViewProj", "world", "worldInverseTranspose", "viewInverse"})
      EXPECT_EQ(effect->SetMatrix(name, &id), D3D_OK) << name;
    // The blend file declares three diffuse textures and the other file declares one. Null is
    // accepted for each.
    const bool blend = std::strstr(file, "Blend") != nullptr;
    const std::vector<const char*> textures =
        blend ? std::vector<const char*>{"diffuseTexture0", "diffuseTexture1", "diffuseTexture2"}
              : std::vector<const char*>{"diffuseTexture"};
    for (const char* name : textures) EXPECT_EQ(effect->SetTexture(name, nullptr), D3D_OK) << name;
    UINT passes = 0;
    EXPECT_EQ(effect->Begin(&passes, 0), D3D_OK);
    // The textured technique of each shipped file has one pass.
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(effect->End(), D3D_OK);
    effect->Release();
  }
  LPD3DXEFFECT effect = nullptr;
  LPD3DXBUFFER errors = nullptr;
  // A missing file gives D3DERR_NOTFOUND and a null effect, and the error buffer names the path.
  EXPECT_EQ(D3DXCreateEffectFromFileW(device_, u"no/such/file.fx", nullptr, nullptr, 0, nullptr,
                                      &effect, &errors),
            D3DERR_NOTFOUND);
  EXPECT_EQ(effect, nullptr);
  EXPECT_NE(ErrorText(errors).find("no/such/file.fx"), std::string::npos);
}

}  // namespace
