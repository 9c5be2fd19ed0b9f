/*
 * Tests for TextureDeviceCache on the offscreen test device, building its textures from a
 * TextureData library of images. OnCreateDevice and OnResetDevice make one system-memory texture
 * per library entry, widened to powers of two, while device textures are made from them on first
 * use and kept until a reset or lost device. FindTexture looks entries up by bare name. The tests
 * inject creation and lock faults and count the messages they leave. They also check that
 * releasing textures returns the device's reference count to the fixture's own, and which cache
 * GetCurrent reports.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "graphics/resources/texture_library.h"
#include "graphics/texture_device_cache.h"
#include "platform/d3d9/fault_injection.h"
#include "tests/graphics/texture_test_support.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace {

using qv::texlib_test::Message;
using qv::texlib_test::TakeMessages;

// An entry whose image is width x height pixels of texel(x, y), y = 0 the bottom row.
CountedPtr<TextureEntry> MakeEntry(const char* name, uint32_t width, uint32_t height,
                                   const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
  // Pixels are packed row-major, so texel(x, y) lands at y * width + x in the buffer.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = texel(x, y);
  // A 32-bit image over the buffer, with a stride of width * 4 bytes.
  auto image = std::make_unique<CxImage>(CXIMAGE_FORMAT_BMP);
  EXPECT_TRUE(
      image->CreateFromArray(reinterpret_cast<const BYTE*>(pixels.data()), width, height, 32, width * 4, false));
  CountedPtr<TextureEntry> entry = CountedPtr<TextureEntry>::Create();
  entry->SetImage(name, std::move(image));
  return entry;
}

// Every texel up to 255 in x and y is distinct: red is x, green is y, blue the low byte of 7x + y.
// For example, (1, 1) gives 0xFF010108.
uint32_t Pattern(uint32_t x, uint32_t y) {
  return 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x * 7 + y) & 0xFF);
}

class TextureDeviceCacheTest : public qv::test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    TakeMessages();
  }
  // The ring is drained in both SetUp and TearDown, so each test counts only its own messages.
  void TearDown() override {
    // Textures go before the device, whose count the fixture checks.
    cache_.Release();
    TakeMessages();
    DeviceTest::TearDown();
  }

  // Level 0 of a texture, row by row (the rows as they lie in the level).
  static std::vector<uint32_t> LevelPixels(IDirect3DTexture9* texture) {
    // Copied one row at a time because the lock's pitch may be wider than Width * 4 bytes.
    TextureLevelLock lock(texture);
    std::vector<uint32_t> out;
    if (!lock.IsLocked()) return out;
    const D3DSURFACE_DESC& desc = lock.Desc();
    out.resize(static_cast<size_t>(desc.Width) * desc.Height);
    for (UINT r = 0; r < desc.Height; ++r)
      std::memcpy(&out[static_cast<size_t>(r) * desc.Width], static_cast<const char*>(lock.Bits()) + r * lock.Pitch(),
                  desc.Width * 4);
    return out;
  }

  TextureData library_;
  CountedPtr<TextureDeviceCache> cache_ = CountedPtr<TextureDeviceCache>::Create();
};

// With no entries, every lookup misses and any index, -1 included, yields no texture; nothing is
// reported.
TEST_F(TextureDeviceCacheTest, AnEmptyLibraryGivesAnEmptyCache) {
  EXPECT_TRUE(cache_->OnCreateDevice(device_, library_));
  EXPECT_EQ(cache_->Count(), 0);
  for (const char* name : {"grass0", "", "DXUTCONTROLS"}) EXPECT_EQ(cache_->FindTexture(name), -1);
  for (int index : {-1, 0, 1}) {
    EXPECT_EQ(cache_->GetDeviceTexture(device_, index), nullptr);
    EXPECT_EQ(cache_->GetSystemTexture(device_, index), nullptr);
  }
  EXPECT_EQ(cache_->GetPaintTexture(), -1);
  EXPECT_TRUE(TakeMessages().empty());
}

// A width of 257 is widened to the next power of two, 512, while 64 already is one. Column 257 and
// beyond are padding, read here as opaque white.
TEST_F(TextureDeviceCacheTest, SystemAndDeviceTexturesArePowersOfTwoFilledRowForRow) {
  library_.AddTexture(MakeEntry("odd", 257, 64, Pattern));
  ASSERT_TRUE(cache_->OnCreateDevice(device_, library_));
  ASSERT_EQ(cache_->Count(), 1);

  // No device is passed, because the system texture already exists after OnCreateDevice.
  IDirect3DTexture9* system = cache_->GetSystemTexture(nullptr, 0);
  ASSERT_NE(system, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(system->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Height, 64u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);

  // The entry's buffer was rebuilt, and level row r is buffer row r (the picture's bottom row on top).
  const TextureEntry* entry = library_.Get(0);
  ASSERT_EQ(entry->GetWidth(), 512);
  ASSERT_EQ(entry->GetHeight(), 64);
  const std::vector<uint32_t> level = LevelPixels(system);
  ASSERT_EQ(level.size(), 512u * 64);
  EXPECT_EQ(std::memcmp(level.data(), entry->GetPixels(), level.size() * 4), 0);
  EXPECT_EQ(level[0], Pattern(0, 0));
  EXPECT_EQ(level[63 * 512 + 256], Pattern(256, 63));
  EXPECT_EQ(level[63 * 512 + 257], 0xFFFFFFFFu);

  IDirect3DTexture9* texture = cache_->GetDeviceTexture(device_, 0);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Height, 64u);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  // 512 x 64 halves nine times before its longer side reaches 1, so the chain has 10 levels.
  EXPECT_EQ(texture->GetLevelCount(), 10u);  // a full chain down to 1 x 1
  // A second call returns the same cached texture rather than a new one.
  EXPECT_EQ(cache_->GetDeviceTexture(device_, 0), texture);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TextureDeviceCacheTest, TheDeviceTextureDrawsTheLibraryPixels) {
  // 2 x 2: buffer row 0 (the picture's bottom row) ends up as the texture's top row.
  const uint32_t colours[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFF00u}};
  library_.AddTexture(MakeEntry("quad", 2, 2, [&](uint32_t x, uint32_t y) { return colours[y][x]; }));
  ASSERT_TRUE(cache_->OnCreateDevice(device_, library_));
  // "QUAD.png" finds the entry named "quad", with case and extension ignored.
  IDirect3DTexture9* texture = cache_->GetDeviceTexture(device_, cache_->FindTexture("QUAD.png"));
  ASSERT_NE(texture, nullptr);

  Begin();
  device_->SetTexture(0, texture);
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // Pre-transformed corners cover pixels 0 to 64 with texture coordinates 0 to 1. With point
  // sampling, pixel (10, 10) reads texel (0, 0) and pixel (50, 50) reads texel (1, 1).
  const qv::test::ScreenVertex quad[] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                         {64, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                         {64, 64, 0.5f, 1, 0xFFFFFFFF, 1, 1},
                                         {0, 64, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(qv::test::ScreenVertex)), D3D_OK);
  End();
  device_->SetTexture(0, nullptr);
  EXPECT_EQ(qv::test::Hex(context_->Pixel(10, 10)), qv::test::Hex(colours[0][0]));
  EXPECT_EQ(qv::test::Hex(context_->Pixel(50, 10)), qv::test::Hex(colours[0][1]));
  EXPECT_EQ(qv::test::Hex(context_->Pixel(10, 50)), qv::test::Hex(colours[1][0]));
  EXPECT_EQ(qv::test::Hex(context_->Pixel(50, 50)), qv::test::Hex(colours[1][1]));
}

TEST_F(TextureDeviceCacheTest, FindTextureIgnoresCaseDirectoryAndExtension) {
  // Lookups match the file name without its directory or extension and ignore case; "grass" misses
  // "grass0", so the match is whole and not by prefix.
  library_.AddTexture(MakeEntry("C:\\maps\\grass0.jpg", 1, 1, Pattern));
  library_.AddTexture(MakeEntry("/work/UI/DXUTControls.png", 1, 1, Pattern));
  ASSERT_TRUE(cache_->OnCreateDevice(device_, library_));
  for (const char* name : {"grass0", "C:\\x\\GRASS0.png", "Grass0.bmp", "/other/grass0.tif"})
    EXPECT_EQ(cache_->FindTexture(name), 0) << name;
  EXPECT_EQ(cache_->FindTexture("UI\\DXUTControls.dds"), 1);
  EXPECT_EQ(cache_->FindTexture("rock0"), -1);
  EXPECT_EQ(cache_->FindTexture("grass"), -1);

  // The index is a copy: a texture added later is known after the next reset.
  library_.AddTexture(MakeEntry("rock0.png", 1, 1, Pattern));
  EXPECT_EQ(cache_->FindTexture("rock0"), -1);
  ASSERT_TRUE(cache_->OnResetDevice(device_, library_));
  EXPECT_EQ(cache_->FindTexture("rock0"), 2);
  EXPECT_EQ(cache_->Count(), 3);
}

// Each reset rebuilds the system texture from the library. In a 4 x 4 level, index 5 is row 1,
// column 1, which is Pattern(1, 1).
TEST_F(TextureDeviceCacheTest, ResetRemakesSystemTexturesAndDeviceTexturesOnlyOnUse) {
  library_.AddTexture(MakeEntry("a", 4, 4, Pattern));
  ASSERT_TRUE(cache_->OnCreateDevice(device_, library_));
  ASSERT_NE(cache_->GetDeviceTexture(device_, 0), nullptr);
  for (int reset = 0; reset < 2; ++reset) {
    ASSERT_TRUE(cache_->OnResetDevice(device_, library_));
    ASSERT_NE(cache_->GetSystemTexture(device_, 0), nullptr);
    EXPECT_EQ(LevelPixels(cache_->GetSystemTexture(device_, 0))[5], Pattern(1, 1));
  }
  // The device texture is gone: the next use must create it, which an injected fault now fails.
  qv::InjectFault(qv::FaultPoint::Create);
  // The failed creation leaves one message and no texture; once the fault is cleared, the same
  // call succeeds.
  EXPECT_EQ(cache_->GetDeviceTexture(device_, 0), nullptr);
  EXPECT_EQ(TakeMessages().size(), 1u);
  qv::ClearFaults();
  EXPECT_NE(cache_->GetDeviceTexture(device_, 0), nullptr);
}

TEST_F(TextureDeviceCacheTest, AfterALostDeviceNoTexturesAreHeld) {
  library_.AddTexture(MakeEntry("a", 2, 2, Pattern));
  library_.AddTexture(MakeEntry("b", 2, 2, Pattern));
  ASSERT_TRUE(cache_->OnCreateDevice(device_, library_));
  ASSERT_NE(cache_->GetDeviceTexture(device_, 1), nullptr);
  // A lost device drops every texture but keeps the entry count and the name index, so FindTexture
  // still answers.
  EXPECT_TRUE(cache_->OnLostDevice(device_));
  EXPECT_EQ(cache_->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cache_->GetDeviceTexture(device_, i), nullptr);
    EXPECT_EQ(cache_->GetSystemTexture(device_, i), nullptr);
  }
  EXPECT_EQ(cache_->FindTexture("b"), 1);
  // Released means released: the device's count must drop to one.
  device_->AddRef();
  EXPECT_EQ(device_->Release(), 1u);
  ASSERT_TRUE(cache_->OnResetDevice(device_, library_));
  EXPECT_NE(cache_->GetDeviceTexture(device_, 1), nullptr);
}

TEST_F(TextureDeviceCacheTest, AnEntryWithoutAnImageKeepsNullSlots) {
  // An entry with no image still takes a slot, holding null textures, so later entries keep their
  // indices; this is not reported as a failure.
  library_.AddTexture(CountedPtr<TextureEntry>::Create());  // an element that was no table
  library_.AddTexture(MakeEntry("real", 2, 2, Pattern));
  ASSERT_TRUE(cache_->OnCreateDevice(device_, library_));
  ASSERT_EQ(cache_->Count(), 2);
  EXPECT_EQ(cache_->GetSystemTexture(device_, 0), nullptr);
  EXPECT_EQ(cache_->GetDeviceTexture(device_, 0), nullptr);
  EXPECT_NE(cache_->GetDeviceTexture(device_, 1), nullptr);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(TextureDeviceCacheTest, CreationAndLockFailuresFailTheDeviceEvent) {
  library_.AddTexture(MakeEntry("a", 2, 2, Pattern));
  library_.AddTexture(MakeEntry("b", 2, 2, Pattern));

  // A creation fault fails the event with a single message whose code is 0xFFFFFFFF, and leaves no
  // system texture.
  qv::InjectFault(qv::FaultPoint::Create);
  EXPECT_FALSE(cache_->OnCreateDevice(device_, library_));
  std::vector<Message> messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].code, 0xFFFFFFFFu);
  EXPECT_EQ(cache_->GetSystemTexture(device_, 0), nullptr);

  // A failed lock keeps the texture made so far in its slot.
  qv::InjectFault(qv::FaultPoint::Lock);
  // After a lock fault, slot 0 holds a texture and slot 1 none: building stops at the failure.
  EXPECT_FALSE(cache_->OnCreateDevice(device_, library_));
  EXPECT_EQ(TakeMessages().size(), 1u);
  EXPECT_NE(cache_->GetSystemTexture(device_, 0), nullptr);
  EXPECT_EQ(cache_->GetSystemTexture(device_, 1), nullptr);

  qv::ClearFaults();
  // The same cache can run OnCreateDevice again once the faults are cleared.
  EXPECT_TRUE(cache_->OnCreateDevice(device_, library_));
  EXPECT_NE(cache_->GetDeviceTexture(device_, 1), nullptr);
}

TEST_F(TextureDeviceCacheTest, TheNewestCacheIsCurrentUntilItIsDestroyed) {
  // GetCurrent reports the most recently created cache; each new cache starts with no paint
  // texture (-1).
  EXPECT_EQ(TextureDeviceCache::GetCurrent(), cache_.Get());
  CountedPtr<TextureDeviceCache> newer = CountedPtr<TextureDeviceCache>::Create();
  EXPECT_EQ(TextureDeviceCache::GetCurrent(), newer.Get());
  EXPECT_EQ(newer->GetPaintTexture(), -1);
  newer->SetPaintTexture(3);
  EXPECT_EQ(newer->GetPaintTexture(), 3);
  // Dropping the older cache (as a scenario switch does) leaves the newer current.
  cache_.Release();
  EXPECT_EQ(TextureDeviceCache::GetCurrent(), newer.Get());
  // With the newer cache also released, GetCurrent reports no cache at all and does not fall back
  // to the older one.
  newer.Release();
  EXPECT_EQ(TextureDeviceCache::GetCurrent(), nullptr);
}

TEST_F(TextureDeviceCacheTest, DestroyingTheCacheReleasesEveryTexture) {
  library_.AddTexture(MakeEntry("a", 8, 8, Pattern));
  library_.AddTexture(MakeEntry("b", 8, 8, Pattern));
  ASSERT_TRUE(cache_->OnCreateDevice(device_, library_));
  ASSERT_NE(cache_->GetDeviceTexture(device_, 0), nullptr);
  // Releasing the cache also releases the device texture made from it, not just the system
  // textures.
  cache_.Release();
  // Textures hold their device: with all of them gone the count is ours alone.
  device_->AddRef();
  EXPECT_EQ(device_->Release(), 1u);
}

}  // namespace
