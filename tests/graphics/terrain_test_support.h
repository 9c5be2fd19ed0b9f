#pragma once
// Grids built from small pictures of heights and textures, and the
// device fixture for the terrain renderer: a host with a texture device cache over a small
// library of solid textures and corner masks, and an effect library holding the shipped
// effect files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/message_ring.h"
#include "graphics/device_object.h"
#include "graphics/resources/effect_library.h"
#include "graphics/resources/texture_library.h"
#include "graphics/terrain_geometry.h"
#include "graphics/texture_device_cache.h"
#include "platform/dxut/dxut.h"
#include "platform/win32/message_box.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace qv::terrain_test {

// A cell word from its parts.
constexpr uint32_t Cell(uint32_t height, uint32_t texture = 0, uint32_t partner = 0, uint32_t pattern = 0,
                        uint32_t flags = 0) {
  return height | texture << 8 | partner << 14 | pattern << 20 | flags;
}

// Rows of cell words, row 0 first, set into the grid with its dimensions.
inline void SetGrid(GridData& grid, const std::vector<std::vector<uint32_t>>& rows) {
  const int32_t numRows = static_cast<int32_t>(rows.size());
  const int32_t numCols = numRows ? static_cast<int32_t>(rows[0].size()) : 0;
  std::vector<uint32_t> cells;
  for (const auto& row : rows) cells.insert(cells.end(), row.begin(), row.end());
  ASSERT_TRUE(grid.SetCells(numRows, numCols, cells.data()));
}

// Textures only (bits 8-13), from rows of texture indices.
inline void SetTextures(GridData& grid, const std::vector<std::vector<uint32_t>>& rows) {
  std::vector<std::vector<uint32_t>> cells = rows;
  for (auto& row : cells)
    for (uint32_t& c : row) c = Cell(0, c);
  SetGrid(grid, cells);
}

inline std::vector<std::vector<uint32_t>> TexturesOf(const GridData& grid) {
  std::vector<std::vector<uint32_t>> out(static_cast<size_t>(grid.NumRow));
  for (int32_t r = 0; r < grid.NumRow; ++r)
    for (int32_t c = 0; c < grid.NumCol; ++c)
      out[r].push_back((grid.Cells()[r * grid.NumCol + c] >> 8) & 63);
  return out;
}

inline std::string ShippedEffect(const char* fileName) {
  const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  std::ifstream in(root / "assets" / "Assets" / "Effects" / fileName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A library texture of width x height pixels texel(x, y), y = 0 the row sampled at v = 0.
inline CountedPtr<TextureEntry> MakeTexture(const char* name, uint32_t width, uint32_t height,
                                            const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = texel(x, y);
  auto image = std::make_unique<CxImage>(CXIMAGE_FORMAT_BMP);
  EXPECT_TRUE(image->CreateFromArray(reinterpret_cast<const BYTE*>(pixels.data()), width, height, 32, width * 4,
                                     false));
  CountedPtr<TextureEntry> entry = CountedPtr<TextureEntry>::Create();
  entry->SetImage(name, std::move(image));
  return entry;
}

inline CountedPtr<TextureEntry> SolidTexture(const char* name, uint32_t argb) {
  return MakeTexture(name, 2, 2, [argb](uint32_t, uint32_t) { return argb; });
}

// A 2 x 2 mask, white at the texel of the corner (u, v) and black elsewhere, opaque.
inline CountedPtr<TextureEntry> CornerMask(const char* name, uint32_t u, uint32_t v) {
  return MakeTexture(name, 2, 2, [u, v](uint32_t x, uint32_t y) { return x == u && y == v ? 0xFFFFFFFFu : 0xFF000000u; });
}

class TerrainHost : public GraphicsHost {
 public:
  TextureDeviceCache* GetTextureDeviceCache() override { return textures.Get(); }
  TechniqueCache* GetTechniqueCache() override { return techniques; }
  FontCache* GetFontCache() override { return nullptr; }
  EffectData* GetEffectData() override { return effects.get(); }

  CountedPtr<TextureDeviceCache> textures = CountedPtr<TextureDeviceCache>::Create();
  TechniqueCache* techniques = nullptr;
  std::unique_ptr<EffectData> effects = std::make_unique<EffectData>();
};

struct CapturedBox {
  std::u16string text;
  std::u16string caption;
};

// The device made current for the framework, boxes captured, the ring emptied. Derived tests
// release their device objects in ReleaseObjects, which runs before the caches and the device go.
class TerrainDeviceTest : public qv::test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    DxutState().device = device_;
    SetMessageBoxCapture(
        [](const std::u16string& text, const std::u16string& caption, UINT, void* user) {
          static_cast<std::vector<CapturedBox>*>(user)->push_back({text, caption});
        },
        &boxes_);
    MessageRing::Instance().JoinAndClear();
    for (const char* name : {"MaterialTextureLight.fx", "MaterialTextureLightBlend.fx"}) {
      CountedPtr<EffectEntry> entry = CountedPtr<EffectEntry>::Create();
      entry->Set(SharedString("Assets\\Effects\\") + SharedString(name), ShippedEffect(name).c_str());
      host_.effects->AddEffect(entry);
    }
  }
  void TearDown() override {
    ReleaseObjects();
    host_.textures = nullptr;
    host_.effects.reset();
    DxutState().device = nullptr;
    SetMessageBoxCapture(nullptr, nullptr);
    MessageRing::Instance().JoinAndClear();
    DeviceTest::TearDown();
  }
  virtual void ReleaseObjects() {}

  // Slots 0 red, 1 blue, 2-5 the corner masks (each where its blend pattern puts the partner);
  // a mask in `missing` is left out, and the slots after it move down.
  void LoadTextures(std::initializer_list<int> missing = {}) {
    library_.AddTexture(SolidTexture("grass0", kRed));
    library_.AddTexture(SolidTexture("rock0", kBlue));
    const uint32_t corners[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    const char* names[4] = {"blend00", "blend01", "blend02", "blend03"};
    for (int i = 0; i < 4; ++i) {
      bool skip = false;
      for (int m : missing) skip = skip || m == i;
      if (!skip) library_.AddTexture(CornerMask(names[i], corners[i][0], corners[i][1]));
    }
    ASSERT_TRUE(host_.textures->OnCreateDevice(device_, library_));
  }

  static constexpr uint32_t kRed = 0xFFFF0000u;
  static constexpr uint32_t kBlue = 0xFF0000FFu;

  TerrainHost host_;
  TextureData library_;
  std::vector<CapturedBox> boxes_;
};

}  // namespace qv::terrain_test
