// The fixed-function and textured techniques: their buffers, what they draw, the states a
// textured flush leaves, and the effect validation box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/message_ring.h"
#include "graphics/fixed_function_technique.h"
#include "graphics/resources/effect_library.h"
#include "graphics/resources/texture_library.h"
#include "graphics/texture_device_cache.h"
#include "graphics/technique_cache.h"
#include "graphics/textured_technique.h"
#include "platform/d3d9/fault_injection.h"
#include "tests/graphics/technique_test_support.h"

namespace qv::engine_test {
namespace {

// Three parent_path steps go from this file up past tests/graphics to the directory holding tests,
// and assets sits beside it.
const std::filesystem::path kAssets =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "assets";

// ---- Fixed function -------------------------------------------------------------------------

class FixedFunctionTechniqueTest : public EngineDeviceTest {
 protected:
  FixedFunctionTechnique* Acquire() {
    // Kind 1 selects the fixed-function technique, as the Matches checks below confirm. The
    // static_cast relies on that.
    return static_cast<FixedFunctionTechnique*>(
        host_.techniques->Acquire(&host_, TechniqueDescriptor{1, SharedString()}));
  }
  // A quad counter-clockwise on screen, in pixels.
  static void AppendQuad(FixedFunctionTechnique* technique, float x0, float y0, float x1, float y1,
                         D3DCOLOR c) {
    // The vertex count before the append is the base for rebasing. For example, the second quad
    // gets base 4, so its indices become 4, 5, 6, 4, 6, 7.
    const uint32_t base = static_cast<uint32_t>(technique->Vertices().Used());
    // Position and colour are interleaved in one vertex, unlike the colour technique's separate
    // streams.
    const ColorVertex vertices[4] = {{x0, y0, 0.5f, c}, {x0, y1, 0.5f, c}, {x1, y1, 0.5f, c}, {x1, y0, 0.5f, c}};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(technique->Vertices().Append(vertices, 4));
    ASSERT_TRUE(technique->Indices().AppendRebased(indices, 6, base));
  }
  // Fixed-function drawing uses the device transforms. World and view are identity, and the
  // projection maps pixel coordinates to clip space.
  void SetPixelTransforms() {
    const D3DMATRIX identity = Identity();
    const D3DMATRIX ortho = PixelToClip();
    device_->SetTransform(D3DTS_WORLD, &identity);
    device_->SetTransform(D3DTS_VIEW, &identity);
    device_->SetTransform(D3DTS_PROJECTION, &ortho);
  }
};

TEST_F(FixedFunctionTechniqueTest, ResetMakesInterleavedVerticesAndIndices) {
  FixedFunctionTechnique* technique = Acquire();
  ASSERT_NE(technique, nullptr);
  EXPECT_TRUE(technique->Matches(TechniqueDescriptor{1, SharedString("any")}));
  EXPECT_FALSE(technique->Matches(TechniqueDescriptor{0, SharedString()}));
  EXPECT_FALSE(technique->Matches(TechniqueDescriptor{2, SharedString()}));
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  D3DVERTEXBUFFER_DESC vertexDesc{};
  technique->Vertices().VertexBuffer()->GetDesc(&vertexDesc);
  // 16 bytes per vertex: three floats plus a D3DCOLOR.
  EXPECT_EQ(vertexDesc.Size, 18000u * 16u);
  EXPECT_EQ(vertexDesc.Usage, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
  D3DINDEXBUFFER_DESC indexDesc{};
  technique->Indices().IndexBuffer()->GetDesc(&indexDesc);
  EXPECT_EQ(indexDesc.Size, 36000u * 4u);
  EXPECT_TRUE(host_.techniques->OnLostDevice(&host_));
  EXPECT_FALSE(technique->Vertices().Exists());
  EXPECT_FALSE(technique->Indices().Exists());

  // The vertex buffer refused: the reset fails and nothing can be begun.
  InjectFault(FaultPoint::Create);
  EXPECT_FALSE(host_.techniques->OnResetDevice(&host_));
  // The failed reset leaves the vertex buffer with no capacity, so both Begin and Flush refuse.
  EXPECT_EQ(technique->Vertices().Capacity(), 0);
  EXPECT_FALSE(technique->Begin(&host_));
  EXPECT_FALSE(technique->Flush(&host_));
}

TEST_F(FixedFunctionTechniqueTest, DrawsItsBatchAndRestoresStates) {
  FixedFunctionTechnique* technique = Acquire();
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  Begin();
  EXPECT_FALSE(technique->Flush(&host_));  // nothing begun
  SetPixelTransforms();
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  ASSERT_TRUE(host_.techniques->BeginAll(&host_));
  AppendQuad(technique, 100, 100, 200, 200, 0xFFFF0000);
  AppendQuad(technique, 300, 100, 400, 200, 0x8000FF00);
  ASSERT_TRUE(host_.techniques->FlushAll(&host_));
  End();
  EXPECT_TRUE(Near(Pixel(150, 150), 0xFFFF0000)) << Hex(Pixel(150, 150));
  // Setting the alpha byte drops the 0x80 alpha from the comparison. Full green in the colour
  // bytes means the quad was not blended over the black background.
  EXPECT_TRUE(Near(Pixel(350, 150) | 0xFF000000u, 0xFF00FF00)) << Hex(Pixel(350, 150));
  // The gap between the two quads stays black.
  EXPECT_EQ(Pixel(250, 150), 0xFF000000u);
  DWORD value = 0;
  device_->GetRenderState(D3DRS_CULLMODE, &value);
  // The cull mode and blend state set before BeginAll are back afterwards.
  EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_NONE));
  device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(TRUE));
  EXPECT_TRUE(MessageRing::Instance().PopText().IsEmpty());

  // A refused lock closes the next batch.
  InjectFault(FaultPoint::Lock);
  EXPECT_FALSE(technique->Begin(&host_));
  // The batch is closed, so even an empty append is refused.
  EXPECT_FALSE(technique->Vertices().Append(nullptr, 0));
}

// ---- Textured -------------------------------------------------------------------------------

struct TexturedServicesState {
  // The texture and call count live in a global because the service hooks are plain functions with
  // no user pointer.
  IDirect3DTexture9* texture = nullptr;
  int findCalls = 0;
};
TexturedServicesState g_textures;

// Counts every lookup. Only the exact name grass0 resolves, to slot 0, and any other name gives
// -1.
int FindGrass(GraphicsHost*, const SharedString& name) {
  ++g_textures.findCalls;
  return name.Equals("grass0") ? 0 : -1;
}
IDirect3DTexture9* TextureOfSlot(GraphicsHost*, IDirect3DDevice9*, int index) {
  // Slot 0 returns the test texture. Any other slot returns null.
  return index == 0 ? g_textures.texture : nullptr;
}
bool EffectFromAssets(GraphicsHost*, const SharedString& name, ID3DXEffect** effect) {
  // Releases any effect already held before creating a new one into the same pointer.
  ReleaseDeviceObject(*effect);
  std::string relative = name.CStr();
  // Backslashes in the effect name become forward slashes, so the path resolves under kAssets.
  for (char& c : relative) c = c == '\\' ? '/' : c;
  const std::u16string path = SharedString((kAssets / relative).string().c_str()).WStr();
  // Compiles the effect file on the current device with no defines, include handler, flags or
  // pool. The result is true only on D3D_OK.
  return D3DXCreateEffectFromFileW(DXUTGetD3DDevice(), reinterpret_cast<LPCWSTR>(path.c_str()),
                                   nullptr, nullptr, 0, nullptr, effect, nullptr) == D3D_OK;
}

class TexturedTechniqueTest : public EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    // A 2 × 2 managed texture is filled with opaque red below.
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &g_textures.texture,
                                     nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(g_textures.texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y) {
      // Rows are reached through Pitch because a locked row can be longer than two pixels.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      row[0] = row[1] = 0xFFFF0000;
    }
    g_textures.texture->UnlockRect(0);
    // The counter is reset so each test counts only its own lookups.
    g_textures.findCalls = 0;
    TexturedTechniqueServices services;
    services.findTexture = FindGrass;
    services.getDeviceTexture = TextureOfSlot;
    services.createEffect = EffectFromAssets;
    // Installs the three hooks above for the techniques to use.
    SetTexturedTechniqueServices(&services);
  }
  void TearDown() override {
    SetTexturedTechniqueServices(nullptr);
    // The technique cache is dropped before the texture is released and the base teardown runs.
    host_.techniques = nullptr;
    ReleaseDeviceObject(g_textures.texture);
    EngineDeviceTest::TearDown();
  }

  MaterialTextureLightTechnique* Acquire(const char* name) {
    return static_cast<MaterialTextureLightTechnique*>(
        host_.techniques->Acquire(&host_, TechniqueDescriptor{2, SharedString(name)}));
  }

  // A lit quad over the middle half of the screen (clip space, identity camera).
  static void AppendQuad(MaterialTextureLightTechnique* technique) {
    // A clip-space square from −0.5 to 0.5 covering the middle half of the screen. The corner
    // order matches the index order below.
    const D3DXVECTOR3 positions[4] = {{-0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};
    // The normal lies halfway between +y and +z and has unit length, since 0.7071² × 2 ≈ 1.
    const D3DXVECTOR3 normal(0.0f, 0.70710678f, 0.70710678f);
    const D3DXVECTOR3 normals[4] = {normal, normal, normal, normal};
    // The texture coordinates follow the corners, so the whole 2 × 2 texture spans the quad.
    const D3DXVECTOR2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const D3DCOLOR colours[4] = {0, 0, 0, 0};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(technique->Positions().Append(positions, 4));
    ASSERT_TRUE(technique->Normals().Append(normals, 4));
    ASSERT_TRUE(technique->TexCoords().Append(uv, 4));
    ASSERT_TRUE(technique->Colours().Append(colours, 4));
    // Indices are appended without rebasing, so this helper is only valid on an empty batch.
    ASSERT_TRUE(technique->Indices().Append(indices, 6));
  }
};

TEST_F(TexturedTechniqueTest, MatchesKindTwoWithTheSameName) {
  MaterialTextureLightTechnique technique(TechniqueDescriptor{2, SharedString("grass0")});
  EXPECT_TRUE(technique.Matches(TechniqueDescriptor{2, SharedString("grass0")}));
  // Name matching is case-sensitive, and an empty name does not match.
  EXPECT_FALSE(technique.Matches(TechniqueDescriptor{2, SharedString("Grass0")}));
  EXPECT_FALSE(technique.Matches(TechniqueDescriptor{2, SharedString()}));
  EXPECT_FALSE(technique.Matches(TechniqueDescriptor{0, SharedString("grass0")}));
  EXPECT_FALSE(technique.Matches(TechniqueDescriptor{1, SharedString("grass0")}));
}

TEST_F(TexturedTechniqueTest, ResetFindsTheTextureCompilesTheEffectAndMakesFiveBuffers) {
  MaterialTextureLightTechnique* technique = Acquire("grass0");
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  // One texture lookup per reset.
  EXPECT_EQ(g_textures.findCalls, 1);
  EXPECT_EQ(technique->TextureIndex(), 0);
  EXPECT_NE(technique->Effect(), nullptr);
  const struct {
    DynamicBuffer* buffer;
    UINT bytes;
  } expected[] = {{&technique->Positions(), 18000u * 12u}, {&technique->Normals(), 18000u * 12u},
                  {&technique->TexCoords(), 18000u * 8u},  {&technique->Colours(), 18000u * 4u}};
  for (const auto& e : expected) {
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_NE(e.buffer->VertexBuffer(), nullptr);
    e.buffer->VertexBuffer()->GetDesc(&desc);
    EXPECT_EQ(desc.Size, e.bytes);
  }
  EXPECT_EQ(technique->Indices().Capacity(), 36000);
  EXPECT_TRUE(host_.techniques->OnLostDevice(&host_));
  EXPECT_EQ(technique->Effect(), nullptr);
  EXPECT_FALSE(technique->Indices().Exists());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(TexturedTechniqueTest, DrawsLitTextureAndLeavesItsStates) {
  MaterialTextureLightTechnique* technique = Acquire("grass0");
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  Begin();
  // These values differ from the ones the flush sets. The table at 763 shows what the flush
  // leaves, whatever was set before.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  ASSERT_TRUE(host_.techniques->BeginAll(&host_));
  AppendQuad(technique);
  ASSERT_TRUE(host_.techniques->FlushAll(&host_));
  End();

  // Light along the normal: full diffuse on red, a little specular white at most.
  const uint32_t centre = Pixel(kWidth / 2, kHeight / 2);
  // Red at least 0xF0, with green and blue at most 0x20: the red texture fully lit, plus little
  // specular.
  EXPECT_GE((centre >> 16) & 0xFF, 0xF0u) << Hex(centre);
  EXPECT_LE((centre >> 8) & 0xFF, 0x20u) << Hex(centre);
  EXPECT_LE(centre & 0xFF, 0x20u) << Hex(centre);
  // A corner outside the quad stays black.
  EXPECT_EQ(Pixel(10, 10), 0xFF000000u);

  const struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } states[] = {{D3DRS_CULLMODE, D3DCULL_CCW},       {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
                {D3DRS_DESTBLEND, D3DBLEND_ZERO},    {D3DRS_FOGENABLE, FALSE}};
  for (const auto& s : states) {
    DWORD value = 0;
    device_->GetRenderState(s.state, &value);
    EXPECT_EQ(value, s.value) << s.state;
  }
  DWORD value = 0;
  device_->GetTextureStageState(0, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
  device_->GetTextureStageState(0, D3DTSS_COLORARG1, &value);
  EXPECT_EQ(value, D3DTA_TEXTURE);
  device_->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
  device_->GetSamplerState(0, D3DSAMP_MAGFILTER, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
  device_->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_NONE));
  EXPECT_TRUE(MessageRing::Instance().PopText().IsEmpty());
}

TEST_F(TexturedTechniqueTest, MissingTextureDrawsNothing) {
  MaterialTextureLightTechnique* technique = Acquire("rock9");
  ASSERT_TRUE(host_.techniques->OnResetDevice(&host_));
  // rock9 fails the lookup, so the texture index is −1.
  EXPECT_EQ(technique->TextureIndex(), -1);
  Begin();
  ASSERT_TRUE(technique->Begin(&host_));
  AppendQuad(technique);
  // Flush returns false with no texture. The lock count of 0 below shows the buffers were still
  // unlocked.
  EXPECT_FALSE(technique->Flush(&host_));
  EXPECT_EQ(technique->Positions().LockCount(), 0);
  End();
  EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), 0xFF000000u);
  // Without a begun batch the flush fails before touching anything.
  EXPECT_FALSE(technique->Flush(&host_));
}

TEST_F(TexturedTechniqueTest, UnvalidatedEffectShowsTheBoxOnEveryReset) {
  Acquire("grass0");
  for (int reset = 1; reset <= 2; ++reset) {
    // A fault is injected on each pass, so each failing reset adds one box: 1, then 2.
    InjectFault(FaultPoint::Validate);
    EXPECT_FALSE(host_.techniques->OnResetDevice(&host_));
    ASSERT_EQ(boxes_.size(), static_cast<size_t>(reset));
    EXPECT_EQ(boxes_.back().text, u"Could not get technique");
    EXPECT_EQ(boxes_.back().caption, u"Error");
    EXPECT_EQ(boxes_.back().type, MB_OK);
  }
  EXPECT_TRUE(host_.techniques->OnResetDevice(&host_));
  // The reset without a fault adds no box.
  EXPECT_EQ(boxes_.size(), 2u);
}

TEST_F(TexturedTechniqueTest, FailedEffectOrDeclarationFailsTheReset) {
  MaterialTextureLightTechnique* technique = Acquire("grass0");
  // With the declaration refused, the effect is also left null.
  InjectFault(FaultPoint::Create);  // the declaration
  EXPECT_FALSE(host_.techniques->OnResetDevice(&host_));
  EXPECT_EQ(technique->Effect(), nullptr);
  EXPECT_TRUE(MessageRing::Instance().PopText().Length() > 0);  // through the result check
  TexturedTechniqueServices refusing;
  refusing.findTexture = FindGrass;
  // A lambda with no captures converts to the plain function pointer the hook expects.
  refusing.createEffect = [](GraphicsHost*, const SharedString&, ID3DXEffect**) { return false; };
  SetTexturedTechniqueServices(&refusing);
  EXPECT_FALSE(host_.techniques->OnResetDevice(&host_));
  EXPECT_FALSE(technique->Positions().Exists());
  EXPECT_FALSE(technique->Begin(&host_));
  TexturedTechniqueServices working;
  // Only createEffect is set, and the reset still succeeds.
  working.createEffect = EffectFromAssets;
  SetTexturedTechniqueServices(&working);
  EXPECT_TRUE(host_.techniques->OnResetDevice(&host_));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(TexturedTechniqueTest, DefaultServicesCompileTheEffectFromItsFile) {
  SetTexturedTechniqueServices(nullptr);
  MaterialTextureLightTechnique* technique = Acquire("grass0");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The default services open the effect by a relative path, so the working directory moves into
  // the assets folder for the reset.
  ASSERT_EQ(chdir(kAssets.c_str()), 0);
  const bool reset = host_.techniques->OnResetDevice(&host_);
  // The old directory is restored before any check, so a failing expectation cannot leave it
  // changed.
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_TRUE(reset);
  EXPECT_NE(technique->Effect(), nullptr);
  EXPECT_EQ(technique->TextureIndex(), -1);  // no texture cache behind the stand-in
}

// The application's own texture cache and effect library behind the default services.
class LibraryHost : public TestHost {
 public:
  // Hands the default services this host's texture cache and effect library.
  TextureDeviceCache* GetTextureDeviceCache() override { return textures.Get(); }
  EffectData* GetEffectData() override { return &effects; }
  CountedPtr<TextureDeviceCache> textures = CountedPtr<TextureDeviceCache>::Create();
  TextureData library;
  EffectData effects;
};

// Builds a 2 × 2, 32-bit image of one colour: 2 pixels × 4 bytes gives the 8-byte row passed
// below.
CountedPtr<TextureEntry> SolidEntry(const char* name, uint32_t colour) {
  const uint32_t pixels[4] = {colour, colour, colour, colour};
  auto image = std::make_unique<CxImage>(CXIMAGE_FORMAT_BMP);
  EXPECT_TRUE(image->CreateFromArray(reinterpret_cast<const BYTE*>(pixels), 2, 2, 32, 8, false));
  CountedPtr<TextureEntry> entry = CountedPtr<TextureEntry>::Create();
  entry->SetImage(name, std::move(image));
  return entry;
}

TEST_F(TexturedTechniqueTest, DefaultServicesUseTheApplicationsTextureCacheAndEffectLibrary) {
  SetTexturedTechniqueServices(nullptr);
  LibraryHost host;
  host.library.AddTexture(SolidEntry("rock0", 0xFF0000FF));
  // This is the second entry added, and its name is a full path.
  host.library.AddTexture(SolidEntry("C:\\maps\\grass0.png", 0xFF00FF00));
  ASSERT_TRUE(host.textures->OnCreateDevice(device_, host.library));
  std::ifstream file(kAssets / "Assets" / "Effects" / "MaterialTextureLight.fx", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto effect = CountedPtr<EffectEntry>::Create();
  // Registers the effect text under the backslash name, so the default services can compile it
  // from the library.
  effect->Set(SharedString("Assets\\Effects\\MaterialTextureLight.fx"), SharedString(text.str().c_str()));
  host.effects.AddEffect(effect);

  auto* technique = static_cast<MaterialTextureLightTechnique*>(
      host.techniques->Acquire(&host, TechniqueDescriptor{2, SharedString("grass0")}));
  ASSERT_TRUE(host.techniques->OnResetDevice(&host));
  // Index 1 is the second texture, the grass one, even though its name is a full path.
  EXPECT_EQ(technique->TextureIndex(), 1);
  Begin();
  ASSERT_TRUE(host.techniques->BeginAll(&host));
  AppendQuad(technique);
  ASSERT_TRUE(host.techniques->FlushAll(&host));
  End();
  const uint32_t centre = Pixel(kWidth / 2, kHeight / 2);
  // Green high and red low: the green texture drew, not the blue rock.
  EXPECT_GE((centre >> 8) & 0xFF, 0xF0u) << Hex(centre);
  EXPECT_LE((centre >> 16) & 0xFF, 0x20u) << Hex(centre);
  // Techniques go first, then the texture cache releases its device textures.
  host.techniques = nullptr;
  host.textures->OnLostDevice(device_);
  host.textures = nullptr;
}

}  // namespace
}  // namespace qv::engine_test
