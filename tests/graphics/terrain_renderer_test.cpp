// The terrain renderer on the offscreen device: batches by blend key, what it draws (two
// textures and a corner blend seen from above), missing masks and textures, wireframe, dirty
// rebuilds, the validation box and the device life cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/quit_request.h"
#include "graphics/camera.h"
#include "graphics/scene_graph.h"
#include "graphics/terrain_renderer.h"
#include "platform/d3d9/fault_injection.h"
#include "tests/graphics/terrain_test_support.h"

namespace qv::terrain_test {
namespace {

using Rows = std::vector<std::vector<uint32_t>>;
using qv::test::Hex;
using qv::test::Near;

// Texture 1 (blue) in the top-left corner of texture 0 (red): after blend coding cell (1, 1)
// blends with 0 in pattern 1.
const Rows kPattern1 = {{1, 1, 1, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
// The same turned half a turn: cell (2, 2) gets pattern 3.
const Rows kPattern3 = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}};

class TerrainRendererTest : public TerrainDeviceTest {
 protected:
  void SetUp() override {
    TerrainDeviceTest::SetUp();
    ResetTerrainTechniqueMessages();
  }
  void ReleaseObjects() override {
    terrain_ = nullptr;
    list_.Clear();
    scene_.reset();
  }

  TerrainRenderer& MakeTerrain(const Rows& textures) {
    terrain_ = CountedPtr<TerrainRenderer>(new TerrainRenderer(list_, false));
    SetTextures(terrain_->GetEditGrid(), textures);
    return *terrain_;
  }

  // Looking straight down on the centre of a 4 x 4 terrain, 192 pixels per world unit: world x
  // runs right, world z up the screen.
  void TopDownCamera() {
    scene_ = std::make_unique<SceneGraph>(nullptr);
    D3DXMATRIX view;
    const D3DXVECTOR3 eye(2, 10, 2), at(2, 0, 2), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    camera_.SetView(view);
    camera_.SetOrthographic(192.0f);
    scene_->SetContext(&host_, &camera_);
  }
  // The pixel over world point (x, z).
  uint32_t PixelAt(float x, float z) const {
    return context_->Pixel(static_cast<int>(512 + (x - 2) * 192), static_cast<int>(384 - (z - 2) * 192));
  }
  bool Draw() {
    Begin(kClear);
    const bool drawn = terrain_->Render(&host_);
    End();
    return drawn;
  }

  static bool Reddish(uint32_t p) { return ((p >> 16) & 0xff) > 150 && (p & 0xff) < 40 && ((p >> 8) & 0xff) < 40; }
  static bool Bluish(uint32_t p) { return (p & 0xff) > 150 && ((p >> 16) & 0xff) < 40 && ((p >> 8) & 0xff) < 40; }

  std::vector<uint32_t> Indices(const TerrainBatch& batch) {
    std::vector<uint32_t> out(static_cast<size_t>(batch.indices.GetCount()));
    IDirect3DIndexBuffer9* buffer = batch.indices.GetBuffer();
    void* data = nullptr;
    if (!buffer || buffer->Lock(0, 0, &data, 0) != D3D_OK || !data) return {};
    std::memcpy(out.data(), data, out.size() * 4);
    buffer->Unlock();
    return out;
  }

  static constexpr uint32_t kClear = 0xFF00FF00u;

  DeviceObjectList list_;
  CountedPtr<TerrainRenderer> terrain_;
  std::unique_ptr<SceneGraph> scene_;
  Camera camera_;
};

TEST_F(TerrainRendererTest, AGridOfOneTextureIsOneBatchOfEveryCell) {
  LoadTextures();
  TerrainRenderer& terrain = MakeTerrain(Rows(3, std::vector<uint32_t>(4, 0)));
  ASSERT_TRUE(terrain.OnResetDevice(&host_));
  ASSERT_EQ(terrain.BatchCount(), 1);
  const TerrainBatch& batch = terrain.Batch(0);
  EXPECT_EQ(batch.texture, 0u);
  EXPECT_EQ(batch.pattern, 0u);
  EXPECT_EQ(batch.indices.GetCount(), 3 * 4 * 6);
  EXPECT_EQ(terrain.VertexBufferCount(), 4 * 5);
  EXPECT_NE(terrain.Declaration(), nullptr);
  EXPECT_NE(terrain.SurfaceEffect(), nullptr);
  EXPECT_NE(terrain.BlendEffect(), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(terrain.BlendMaskTexture(i), 2 + i);
  // Cell by cell in array order: v, w, v + 1, v + 1, w, w + 1 with w = v + 5.
  const std::vector<uint32_t> indices = Indices(batch);
  ASSERT_EQ(indices.size(), 72u);
  EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 12),
            (std::vector<uint32_t>{0, 5, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7}));
  EXPECT_EQ(std::vector<uint32_t>(indices.end() - 6, indices.end()), (std::vector<uint32_t>{13, 18, 14, 14, 18, 19}));
}

TEST_F(TerrainRendererTest, BatchesFollowTheBlendKeysInFirstSeenOrder) {
  LoadTextures();
  TerrainRenderer& terrain = MakeTerrain(kPattern1);
  ASSERT_TRUE(terrain.OnResetDevice(&host_));
  // The reset coded the blend first.
  EXPECT_EQ(terrain.GetEditGrid().Cells()[5], Cell(0, 1, 0, 1));
  ASSERT_EQ(terrain.BatchCount(), 3);
  struct Expected {
    uint32_t texture, partner, pattern;
    int cells;
  };
  const Expected expected[3] = {{1, 0, 0, 5}, {0, 0, 0, 10}, {1, 0, 1, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(terrain.Batch(i).texture, expected[i].texture) << i;
    EXPECT_EQ(terrain.Batch(i).partner, expected[i].partner) << i;
    EXPECT_EQ(terrain.Batch(i).pattern, expected[i].pattern) << i;
    EXPECT_EQ(terrain.Batch(i).indices.GetCount(), expected[i].cells * 6) << i;
  }
  EXPECT_EQ(Indices(terrain.Batch(2)), (std::vector<uint32_t>{6, 11, 7, 7, 11, 12}));
}

TEST_F(TerrainRendererTest, TwoTexturesAndACornerBlendSeenFromAbove) {
  LoadTextures();
  MakeTerrain(kPattern1);
  ASSERT_TRUE(terrain_->OnResetDevice(&host_));
  TopDownCamera();
  ASSERT_TRUE(Draw());
  EXPECT_TRUE(Bluish(PixelAt(0.5f, 0.5f))) << Hex(PixelAt(0.5f, 0.5f));
  EXPECT_TRUE(Bluish(PixelAt(2.5f, 0.5f))) << Hex(PixelAt(2.5f, 0.5f));
  EXPECT_TRUE(Reddish(PixelAt(3.5f, 0.5f))) << Hex(PixelAt(3.5f, 0.5f));
  EXPECT_TRUE(Reddish(PixelAt(3.5f, 3.5f))) << Hex(PixelAt(3.5f, 3.5f));
  EXPECT_TRUE(Reddish(PixelAt(1.5f, 2.5f))) << Hex(PixelAt(1.5f, 2.5f));
  // The blended cell (1, 1): its own texture except the corner towards (+x, +z), where the
  // mask hands over to the partner.
  EXPECT_TRUE(Bluish(PixelAt(1.25f, 1.25f))) << Hex(PixelAt(1.25f, 1.25f));
  EXPECT_TRUE(Bluish(PixelAt(1.75f, 1.25f))) << Hex(PixelAt(1.75f, 1.25f));
  EXPECT_TRUE(Bluish(PixelAt(1.25f, 1.75f))) << Hex(PixelAt(1.25f, 1.75f));
  EXPECT_TRUE(Reddish(PixelAt(1.75f, 1.75f))) << Hex(PixelAt(1.75f, 1.75f));
  // Lit from (0, 1, 1): flat ground takes about 0.1 + 0.71 of the texture.
  EXPECT_TRUE(Near(PixelAt(3.5f, 3.5f), 0xFFCE0000u, 8)) << Hex(PixelAt(3.5f, 3.5f));
  DWORD fill = 0;
  device_->GetRenderState(D3DRS_FILLMODE, &fill);
  EXPECT_EQ(fill, static_cast<DWORD>(D3DFILL_SOLID));
}

// A batch of more triangles than one draw may take (a large map's) is drawn whole, in pieces.
TEST_F(TerrainRendererTest, ABatchOverTheDrawLimitIsDrawnWholeInPieces) {
  LoadTextures();
  MakeTerrain(kPattern1);
  ASSERT_TRUE(terrain_->OnResetDevice(&host_));
  TopDownCamera();
  qv::LimitPrimitivesPerDraw(5);  // the red batch has 26 triangles, the others fewer
  const bool drawn = Draw();
  qv::LimitPrimitivesPerDraw(0);
  ASSERT_TRUE(drawn);
  for (const auto& [x, z] : {std::pair{3.5f, 0.5f}, {3.5f, 3.5f}, {1.5f, 2.5f}, {0.5f, 3.5f}, {3.5f, 2.5f}}) {
    EXPECT_TRUE(Reddish(PixelAt(x, z))) << x << ", " << z << ": " << Hex(PixelAt(x, z));
  }
  EXPECT_TRUE(Bluish(PixelAt(0.5f, 0.5f))) << Hex(PixelAt(0.5f, 0.5f));
  EXPECT_TRUE(Reddish(PixelAt(1.75f, 1.75f))) << Hex(PixelAt(1.75f, 1.75f));
}

TEST_F(TerrainRendererTest, WithoutAMaskItsPatternIsNotDrawnAndTheOthersAre) {
  LoadTextures({2});  // no "blend02"
  MakeTerrain(kPattern3);
  ASSERT_TRUE(terrain_->OnResetDevice(&host_));
  EXPECT_EQ(terrain_->BlendMaskTexture(2), -1);
  TopDownCamera();
  ASSERT_TRUE(Draw());
  EXPECT_EQ(Hex(PixelAt(2.5f, 2.5f)), Hex(kClear));  // the pattern-3 cell is a hole
  EXPECT_TRUE(Bluish(PixelAt(3.5f, 3.5f)));
  EXPECT_TRUE(Reddish(PixelAt(0.5f, 0.5f)));

  MakeTerrain(kPattern1);
  ASSERT_TRUE(terrain_->OnResetDevice(&host_));
  ASSERT_TRUE(Draw());
  EXPECT_TRUE(Reddish(PixelAt(1.75f, 1.75f)));
  EXPECT_TRUE(Bluish(PixelAt(1.25f, 1.25f)));
}

TEST_F(TerrainRendererTest, AMissingTextureLeavesAHoleWithoutFailing) {
  LoadTextures();
  MakeTerrain({{0, 0, 0, 0}, {0, 40, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  ASSERT_TRUE(terrain_->OnResetDevice(&host_));
  TopDownCamera();
  ASSERT_TRUE(Draw());
  EXPECT_EQ(Hex(PixelAt(1.5f, 1.5f)), Hex(kClear));
  EXPECT_TRUE(Reddish(PixelAt(2.5f, 1.5f)));
}

TEST_F(TerrainRendererTest, WireframeSwitchesOnTheNextFrameWithoutARebuild) {
  LoadTextures();
  MakeTerrain(kPattern1);
  ASSERT_TRUE(terrain_->OnResetDevice(&host_));
  TopDownCamera();
  ID3DXEffect* surface = terrain_->SurfaceEffect();
  IDirect3DIndexBuffer9* indices = terrain_->Batch(0).indices.GetBuffer();
  terrain_->ToggleWireframe();
  EXPECT_TRUE(terrain_->IsWireframe());
  ASSERT_TRUE(Draw());
  DWORD fill = 0;
  device_->GetRenderState(D3DRS_FILLMODE, &fill);
  EXPECT_EQ(fill, static_cast<DWORD>(D3DFILL_WIREFRAME));
  EXPECT_EQ(terrain_->SurfaceEffect(), surface);
  EXPECT_EQ(terrain_->Batch(0).indices.GetBuffer(), indices);
  // Cell interiors stay clear; only edges are drawn.
  EXPECT_EQ(Hex(PixelAt(3.3f, 3.6f)), Hex(kClear));
  terrain_->SetWireframe(false);
  ASSERT_TRUE(Draw());
  device_->GetRenderState(D3DRS_FILLMODE, &fill);
  EXPECT_EQ(fill, static_cast<DWORD>(D3DFILL_SOLID));
  EXPECT_TRUE(Reddish(PixelAt(3.3f, 3.6f)));
}

TEST_F(TerrainRendererTest, ADirtyFlagRebuildsEverythingBeforeTheNextDraw) {
  LoadTextures();
  MakeTerrain(Rows(4, std::vector<uint32_t>(4, 0)));
  ASSERT_TRUE(terrain_->OnResetDevice(&host_));
  TopDownCamera();
  ASSERT_TRUE(Draw());
  EXPECT_TRUE(Reddish(PixelAt(0.5f, 3.5f)));
  ASSERT_EQ(terrain_->BatchCount(), 1);

  // Paint the top-left cell blue and mark it, as an edit does.
  terrain_->GetEditGrid().Cells()[3 * 4 + 0] = Cell(0, 1);
  terrain_->SetTexturesDirty();
  ASSERT_TRUE(Draw());
  EXPECT_FALSE(terrain_->TexturesDirty());
  EXPECT_EQ(terrain_->BatchCount(), 2);
  EXPECT_TRUE(Bluish(PixelAt(0.5f, 3.5f))) << Hex(PixelAt(0.5f, 3.5f));
  EXPECT_NE(terrain_->SurfaceEffect(), nullptr);
  EXPECT_NE(terrain_->BlendEffect(), nullptr);

  // Heights too: raising the whole grid changes the mesh the buffers are made from.
  for (int i = 0; i < 16; ++i) terrain_->GetEditGrid().Cells()[i] |= 32;
  terrain_->SetHeightsDirty();
  ASSERT_TRUE(Draw());
  EXPECT_FALSE(terrain_->HeightsDirty());
  EXPECT_EQ(terrain_->GetEditGrid().Positions()[0].y, 2.0f);
  EXPECT_TRUE(Reddish(PixelAt(2.5f, 2.5f)));
  // No device call failed on the way.
  EXPECT_TRUE(MessageRing::Instance().JoinAndClear().IsEmpty());
}

TEST_F(TerrainRendererTest, AnEffectThatFailsValidationShowsItsBoxOnceAndFailsTheReset) {
  LoadTextures();
  MakeTerrain(kPattern1);
  InjectFault(FaultPoint::Validate);
  EXPECT_FALSE(terrain_->OnResetDevice(&host_));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"Could not get technique - not supported on this card");
  EXPECT_EQ(boxes_[0].caption, u"Error");
  InjectFault(FaultPoint::Validate);
  EXPECT_FALSE(terrain_->OnResetDevice(&host_));
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_FALSE(terrain_->Render(&host_));

  // The blend effect keeps a flag of its own: a blend effect without the technique shows the
  // box once more, then never again.
  CountedPtr<EffectEntry> broken = CountedPtr<EffectEntry>::Create();
  std::string text = ShippedEffect("MaterialTextureLightBlend.fx");
  text.replace(text.find("technique textured"), 18, "technique other");
  broken->Set("Assets\\Effects\\MaterialTextureLightBlend.fx", text.c_str());
  host_.effects->AddEffect(broken);
  EXPECT_FALSE(terrain_->OnResetDevice(&host_));
  EXPECT_FALSE(terrain_->OnResetDevice(&host_));
  EXPECT_EQ(boxes_.size(), 2u);
  EXPECT_NE(terrain_->SurfaceEffect(), nullptr);
}

TEST_F(TerrainRendererTest, LostReleasesTheResourcesAndKeepsTheBatchKeys) {
  LoadTextures();
  MakeTerrain(kPattern1);
  ASSERT_TRUE(terrain_->OnResetDevice(&host_));
  EXPECT_TRUE(terrain_->OnLostDevice(&host_));
  EXPECT_EQ(terrain_->Declaration(), nullptr);
  EXPECT_EQ(terrain_->SurfaceEffect(), nullptr);
  EXPECT_EQ(terrain_->BlendEffect(), nullptr);
  EXPECT_EQ(terrain_->VertexBufferCount(), 0);
  ASSERT_EQ(terrain_->BatchCount(), 3);
  EXPECT_EQ(terrain_->Batch(2).pattern, 1u);
  EXPECT_EQ(terrain_->Batch(2).indices.GetBuffer(), nullptr);
  EXPECT_FALSE(terrain_->Render(&host_));

  // A failed buffer fails the reset; the next one builds it all again.
  InjectFault(FaultPoint::Create);
  EXPECT_FALSE(terrain_->OnResetDevice(&host_));
  ClearFaults();
  ASSERT_TRUE(terrain_->OnResetDevice(&host_));
  TopDownCamera();
  EXPECT_TRUE(Draw());
  // The other events change nothing; the terrain is never culled nor ray-picked as an object.
  EXPECT_TRUE(terrain_->OnCreateDevice(&host_));
  EXPECT_TRUE(terrain_->OnDestroyDevice(&host_));
  EXPECT_TRUE(terrain_->OnExit(&host_));
  EXPECT_NE(terrain_->SurfaceEffect(), nullptr);
  EXPECT_TRUE(terrain_->IsInVolume(Frustum{}));
  const float a[3] = {2, 10, 2}, b[3] = {2, -10, 2};
  float hit[3];
  EXPECT_FALSE(terrain_->IntersectRay(a, b, hit));
}

// A build asked to end stops at whichever step the end is found, and says so; told how each
// build ended, the caller can tell a terrain memory could not hold from any other failure.
TEST_F(TerrainRendererTest, ABuildTellsHowItEndedAndStopsBetweenItsStepsWhenTheProgramIsToEnd) {
  LoadTextures();
  MakeTerrain(kPattern1);
  EXPECT_EQ(terrain_->LastBuild(), TerrainRenderer::BuildEnd::kNone);
  // The end is asked for once k checks have been answered; `asked` tells whether it was found.
  static int checksLeft = -1;
  static bool asked = false;
  struct Uninstall {
    ~Uninstall() { qv::SetQuitCheck(nullptr); }
  } uninstall;
  qv::SetQuitCheck([] {
    if (checksLeft < 0) return false;
    if (checksLeft == 0) return asked = true;
    --checksLeft;
    return false;
  });
  int givenUp = 0;
  for (int k = 0;; ++k) {
    SCOPED_TRACE(k);
    checksLeft = k;
    asked = false;
    const bool built = terrain_->OnResetDevice(&host_);
    if (!asked) {
      ASSERT_TRUE(built);
      EXPECT_EQ(terrain_->LastBuild(), TerrainRenderer::BuildEnd::kBuilt);
      break;
    }
    ++givenUp;
    EXPECT_FALSE(built);
    EXPECT_EQ(terrain_->LastBuild(), TerrainRenderer::BuildEnd::kGivenUp);
    ASSERT_LT(k, 100);
  }
  qv::SetQuitCheck(nullptr);
  // The blend codes, each row of the mesh and of its normals, each batch and each buffer.
  EXPECT_GE(givenUp, 1 + 5 + 5 + 3 + 5);

  InjectFault(FaultPoint::Create);
  EXPECT_FALSE(terrain_->OnResetDevice(&host_));
  EXPECT_EQ(terrain_->LastBuild(), TerrainRenderer::BuildEnd::kOutOfMemory);
  InjectFault(FaultPoint::Validate);
  EXPECT_FALSE(terrain_->OnResetDevice(&host_));
  EXPECT_EQ(terrain_->LastBuild(), TerrainRenderer::BuildEnd::kFailed);
  // A draw's rebuild tells the same.
  terrain_->SetHeightsDirty();
  InjectFault(FaultPoint::Create);
  terrain_->Render(&host_);
  EXPECT_EQ(terrain_->LastBuild(), TerrainRenderer::BuildEnd::kOutOfMemory);
  ClearFaults();
  terrain_->SetHeightsDirty();
  TopDownCamera();
  EXPECT_TRUE(Draw());
  EXPECT_EQ(terrain_->LastBuild(), TerrainRenderer::BuildEnd::kBuilt);
}

TEST_F(TerrainRendererTest, InitFillsAGridThatNoScenarioFilled) {
  terrain_ = CountedPtr<TerrainRenderer>(new TerrainRenderer(list_, false));
  EXPECT_EQ(list_.IndexOf(terrain_.Get()), 0);
  EXPECT_FALSE(terrain_->GetEditGrid().HasCells());
  EXPECT_TRUE(terrain_->OnInit(&host_));
  EXPECT_TRUE(terrain_->GetEditGrid().HasCells());
  EXPECT_EQ(terrain_->GetEditGrid().CellCount(), 256 * 256);
  // A filled grid is left alone.
  terrain_->GetEditGrid().Cells()[0] = Cell(7);
  EXPECT_TRUE(terrain_->OnInit(&host_));
  EXPECT_EQ(terrain_->GetEditGrid().Cells()[0], Cell(7));
}

}  // namespace
}  // namespace qv::terrain_test
