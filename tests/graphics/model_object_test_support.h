#pragma once
// The model object tests' application stand-in (a texture library with its device cache and
// an effect library holding the shipped textured effect), the GL device fixture made current
// for the framework, and small model builders.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/counted_object.h"
#include "foundation/message_ring.h"
#include "graphics/device_object.h"
#include "graphics/model_object.h"
#include "graphics/resources/effect_library.h"
#include "graphics/resources/model_library.h"
#include "graphics/resources/texture_library.h"
#include "graphics/texture_device_cache.h"
#include "platform/d3d9/fault_injection.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/message_box.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace qv::models_test {

using namespace qv::test;

inline std::string ShippedModelEffect() {
  const std::filesystem::path file = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                                     "assets" / "Assets" / "Effects" / "MaterialTextureLight.fx";
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A 2 x 2 texture of one colour.
inline CountedPtr<TextureEntry> SolidTexture(const char* name, uint32_t colour) {
  const uint32_t pixels[4] = {colour, colour, colour, colour};
  auto image = std::make_unique<CxImage>(CXIMAGE_FORMAT_BMP);
  EXPECT_TRUE(image->CreateFromArray(reinterpret_cast<const BYTE*>(pixels), 2, 2, 32, 8, false));
  CountedPtr<TextureEntry> entry = CountedPtr<TextureEntry>::Create();
  entry->SetImage(name, std::move(image));
  return entry;
}

// The application as the engine sees it: no technique or font cache.
class ModelHost : public GraphicsHost {
 public:
  TextureDeviceCache* GetTextureDeviceCache() override { return textures.Get(); }
  TechniqueCache* GetTechniqueCache() override { return nullptr; }
  FontCache* GetFontCache() override { return nullptr; }
  EffectData* GetEffectData() override { return withEffects ? &effects : nullptr; }

  CountedPtr<TextureDeviceCache> textures = CountedPtr<TextureDeviceCache>::Create();
  TextureData library;
  EffectData effects;
  bool withEffects = true;
};

struct ShownBox {
  std::u16string text;
  std::u16string caption;
  UINT type;
};

// A device current for the framework, message boxes captured, the ring emptied; textures red
// (slot 0) and blue (slot 1) in the library and the textured effect in the effect library.
class ModelObjectTest : public DeviceTest {
 protected:
  static constexpr uint32_t kRed = 0xFFFF0000u;
  static constexpr uint32_t kBlue = 0xFF0000FFu;

  void SetUp() override {
    DeviceTest::SetUp();
    DxutState().device = device_;
    SetMessageBoxCapture(
        [](const std::u16string& text, const std::u16string& caption, UINT type, void* user) {
          static_cast<std::vector<ShownBox>*>(user)->push_back({text, caption, type});
        },
        &boxes_);
    MessageRing::Instance().JoinAndClear();
    host_.library.AddTexture(SolidTexture("Textures\\Red.png", kRed));
    host_.library.AddTexture(SolidTexture("blue", kBlue));
    ASSERT_TRUE(host_.textures->OnCreateDevice(device_, host_.library));
    CountedPtr<EffectEntry> effect = CountedPtr<EffectEntry>::Create();
    effect->Set(SharedString(ModelObject::kEffectName), SharedString(ShippedModelEffect().c_str()));
    host_.effects.AddEffect(effect);
  }
  void TearDown() override {
    ClearFaults();
    objects_.Clear();
    host_.textures->OnLostDevice(device_);
    host_.textures = nullptr;
    DxutState().device = nullptr;
    SetMessageBoxCapture(nullptr, nullptr);
    MessageRing::Instance().JoinAndClear();
    DeviceTest::TearDown();
  }

  // A model object registered in the fixture's list (which holds the only reference).
  ModelObject* NewObject() { return new ModelObject(objects_, false); }

  // Every message in the ring, newest first; the ring is left empty.
  static std::vector<std::string> RingTexts() {
    std::vector<std::string> out;
    for (SharedString text = MessageRing::Instance().PopText(); !text.IsEmpty();
         text = MessageRing::Instance().PopText()) {
      out.push_back(text.CStr());
    }
    return out;
  }

  uint32_t Pixel(int x, int y) const { return context_->Pixel(x, y); }

  ModelHost host_;
  DeviceObjectList objects_;
  std::vector<ShownBox> boxes_;
};

// Appends a vertex with the same normal and texture coordinate to every stream.
inline void AddVertex(MeshData& mesh, D3DXVECTOR3 position, D3DXVECTOR3 normal = D3DXVECTOR3(0, 0, -1),
                      D3DXVECTOR2 uv = D3DXVECTOR2(0.5f, 0.5f)) {
  mesh.Vertices.Append(position);
  mesh.Normals.Append(normal);
  mesh.UVs.Append(uv);
}

inline void AddGroup(MeshData& mesh, const char* colourTexture, std::initializer_list<uint32_t> indices) {
  TriangleGroup group;
  group.ColorTextureName = colourTexture;
  group.AlphaTextureName = "alpha";
  for (uint32_t i : indices) group.Indices.Append(i);
  mesh.Triangles.Append(group);
}

// A triangle of three vertices drawn with one group.
inline CountedPtr<Model> TriangleModel(const char* colourTexture = "red") {
  CountedPtr<Model> model = CountedPtr<Model>::Create();
  MeshData& mesh = model->GetMesh();
  AddVertex(mesh, D3DXVECTOR3(-0.5f, -0.5f, 0.5f));
  AddVertex(mesh, D3DXVECTOR3(0.5f, -0.5f, 0.5f));
  AddVertex(mesh, D3DXVECTOR3(0.0f, 0.5f, 0.5f));
  AddGroup(mesh, colourTexture, {0, 1, 2});
  return model;
}

}  // namespace qv::models_test
