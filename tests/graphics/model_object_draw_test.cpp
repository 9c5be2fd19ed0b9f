// What model objects draw: each triangle group with its own texture through the textured
// effect, seen through the scene camera, lit by the fixed light, and the states left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "graphics/camera.h"
#include "graphics/model_object.h"
#include "graphics/scene_graph.h"
#include "tests/graphics/model_object_test_support.h"

namespace qv::models_test {
namespace {

// The current scene's camera 10 units in front of the origin, looking along +z.
class ModelObjectDrawTest : public ModelObjectTest {
 protected:
  void SetUp() override {
    ModelObjectTest::SetUp();
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    camera_.SetView(view);
    camera_.SetPerspective(0.7853982f);
    scene_ = std::make_unique<SceneGraph>(nullptr);
    scene_->SetContext(&host_, &camera_);
    ASSERT_EQ(CurrentScene, scene_.get());
  }
  void TearDown() override {
    scene_.reset();
    ModelObjectTest::TearDown();
  }

  // The screen pixel of a world point, through the test camera.
  POINT ScreenOf(float x, float y, float z) {
    camera_.UpdateMatrices();
    const D3DXVECTOR3 world(x, y, z);
    D3DXVECTOR3 clip;
    D3DXVec3TransformCoord(&clip, &world, &camera_.WorldViewProj());
    return POINT{static_cast<LONG>((clip.x + 1.0f) * 0.5f * kWidth), static_cast<LONG>((1.0f - clip.y) * 0.5f * kHeight)};
  }
  uint32_t PixelAt(float x, float y, float z) {
    const POINT p = ScreenOf(x, y, z);
    return Pixel(static_cast<int>(p.x), static_cast<int>(p.y));
  }

  Camera camera_;
  std::unique_ptr<SceneGraph> scene_;
};

// A 4 x 2 quad at z = 0 split down the middle: the left half one group (6 indices, the texture
// named by a path), the right half another with 7 indices, whose last one starts no triangle.
CountedPtr<Model> SplitQuad() {
  CountedPtr<Model> model = CountedPtr<Model>::Create();
  MeshData& mesh = model->GetMesh();
  for (float x : {-2.0f, 0.0f, 2.0f}) {
    AddVertex(mesh, D3DXVECTOR3(x, -1, 0));
    AddVertex(mesh, D3DXVECTOR3(x, 1, 0));
  }
  AddGroup(mesh, "C:\\art\\RED.jpg", {0, 1, 2, 2, 1, 3});
  AddGroup(mesh, "Blue", {2, 3, 4, 4, 3, 5, 0});
  return model;
}

TEST_F(ModelObjectDrawTest, EachGroupDrawsWithItsOwnTextureThroughTheSceneCamera) {
  ModelObject* object = NewObject();
  object->SetModel(SplitQuad());
  ASSERT_TRUE(object->OnResetDevice(&host_));
  // States the draw must set, left at other values.
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
  device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  Begin();
  EXPECT_TRUE(object->Render(&host_));
  End();

  for (float y : {-0.8f, 0.0f, 0.8f}) {
    for (float x : {-1.8f, -1.0f, -0.2f}) EXPECT_TRUE(Near(PixelAt(x, y, 0), kRed)) << x << "," << y << " " << Hex(PixelAt(x, y, 0));
    for (float x : {0.2f, 1.0f, 1.8f}) EXPECT_TRUE(Near(PixelAt(x, y, 0), kBlue)) << x << "," << y << " " << Hex(PixelAt(x, y, 0));
  }
  // Only the quad: the camera places it in the middle of the screen.
  for (float x : {-2.3f, 2.3f}) EXPECT_EQ(PixelAt(x, 0, 0), 0xFF000000u) << x;
  EXPECT_EQ(PixelAt(0, 1.3f, 0), 0xFF000000u);

  const struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } states[] = {{D3DRS_ZFUNC, D3DCMP_LESSEQUAL},      {D3DRS_CULLMODE, D3DCULL_NONE},
                {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},  {D3DRS_SRCBLEND, D3DBLEND_ONE},
                {D3DRS_DESTBLEND, D3DBLEND_ZERO},     {D3DRS_FOGENABLE, FALSE},
                {D3DRS_FILLMODE, D3DFILL_SOLID}};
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
  const struct {
    D3DSAMPLERSTATETYPE state;
    DWORD value;
  } samplers[] = {{D3DSAMP_MINFILTER, D3DTEXF_POINT}, {D3DSAMP_MAGFILTER, D3DTEXF_POINT}, {D3DSAMP_MIPFILTER, D3DTEXF_NONE}};
  for (const auto& s : samplers) {
    device_->GetSamplerState(0, s.state, &value);
    EXPECT_EQ(value, s.value) << s.state;
  }
  EXPECT_TRUE(RingTexts().empty());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ModelObjectDrawTest, TheFixedLightAddsDiffuseAndSpecularOnTopOfFullAmbient) {
  constexpr uint32_t kGrey = 0xFF202020u;
  host_.library.AddTexture(SolidTexture("grey", kGrey));
  ASSERT_TRUE(host_.textures->OnCreateDevice(device_, host_.library));
  // The light travels along (0, -1, -1). The left quad's normals face the camera, away from
  // the light: ambient alone, the texel itself. The middle quad's normals lie along the half
  // vector of the light and the eye at the screen's centre: diffuse cos 67.5 degrees and the
  // full specular there.
  const D3DXVECTOR3 toLight(0.0f, 0.70710678f, 0.70710678f);
  D3DXVECTOR3 half(0.0f, toLight.y, toLight.z - 1.0f);
  D3DXVec3Normalize(&half, &half);
  CountedPtr<Model> away = CountedPtr<Model>::Create();
  for (float x : {-2.5f, -1.5f}) {
    AddVertex(away->GetMesh(), D3DXVECTOR3(x, -1, 0));
    AddVertex(away->GetMesh(), D3DXVECTOR3(x, 1, 0));
  }
  AddGroup(away->GetMesh(), "grey", {0, 1, 2, 2, 1, 3});
  ModelObject* facing = NewObject();
  facing->SetModel(away);

  CountedPtr<Model> lit = CountedPtr<Model>::Create();
  for (float x : {-1.0f, 1.0f}) {
    AddVertex(lit->GetMesh(), D3DXVECTOR3(x, -1, 0), half);
    AddVertex(lit->GetMesh(), D3DXVECTOR3(x, 1, 0), half);
  }
  AddGroup(lit->GetMesh(), "grey", {0, 1, 2, 2, 1, 3});
  ModelObject* towardsLight = NewObject();
  towardsLight->SetModel(lit);

  Begin();
  EXPECT_TRUE(facing->Render(&host_));
  EXPECT_TRUE(towardsLight->Render(&host_));
  End();

  EXPECT_TRUE(Near(PixelAt(-2.0f, 0, 0), kGrey)) << Hex(PixelAt(-2.0f, 0, 0));
  const float diffuse = D3DXVec3Dot(&half, &toLight);
  const int expected = std::min(255, static_cast<int>(std::lround(0x20 * (1.0f + diffuse) + 0.1f * 255.0f)));
  const uint32_t centre = Pixel(kWidth / 2, kHeight / 2);
  for (int shift : {0, 8, 16}) {
    EXPECT_NEAR(static_cast<int>((centre >> shift) & 0xFF), expected, 4) << Hex(centre);
  }
}

TEST_F(ModelObjectDrawTest, GroupsWhoseSlotHasNoDeviceTextureAreSkipped) {
  // Slot 0 holds an entry without an image: no device texture behind it.
  host_.library.Clear();
  CountedPtr<TextureEntry> ghost = CountedPtr<TextureEntry>::Create();
  ghost->SetImage("ghost", nullptr);
  host_.library.AddTexture(ghost);
  host_.library.AddTexture(SolidTexture("blue", kBlue));
  ASSERT_TRUE(host_.textures->OnCreateDevice(device_, host_.library));

  CountedPtr<Model> model = SplitQuad();
  MeshData& mesh = model->GetMesh();
  mesh.Triangles[0].ColorTextureName = "ghost";
  AddGroup(mesh, "absent", {0, 1, 2});  // slot 0 as well
  ModelObject* object = NewObject();
  object->SetModel(model);
  Begin();
  EXPECT_TRUE(object->Render(&host_));
  End();
  ASSERT_EQ(object->GetGroupCount(), 3);
  EXPECT_EQ(object->GetGroup(0).textureSlot, 0);
  EXPECT_EQ(object->GetGroup(2).textureSlot, 0);
  EXPECT_EQ(PixelAt(-1.0f, 0, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(-1.8f, -0.8f, 0), 0xFF000000u);
  EXPECT_TRUE(Near(PixelAt(1.0f, 0, 0), kBlue)) << Hex(PixelAt(1.0f, 0, 0));
  EXPECT_TRUE(RingTexts().empty());
}

TEST_F(ModelObjectDrawTest, WithoutASceneCameraTheModelIsDrawnInClipSpace) {
  ModelObject* object = NewObject();
  object->SetModel(TriangleModel("blue"));
  for (bool sceneWithoutCamera : {true, false}) {
    SCOPED_TRACE(sceneWithoutCamera ? "scene without a camera" : "no scene");
    if (sceneWithoutCamera) {
      scene_->SetContext(&host_, nullptr);
    } else {
      scene_.reset();
      ASSERT_EQ(CurrentScene, nullptr);
    }
    Begin();
    EXPECT_TRUE(object->Render(&host_));
    End();
    EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), kBlue)) << Hex(Pixel(kWidth / 2, kHeight / 2));
    EXPECT_EQ(Pixel(kWidth / 2, kHeight / 8), 0xFF000000u);
  }
}

}  // namespace
}  // namespace qv::models_test
