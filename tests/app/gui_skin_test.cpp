// The dialogs' control skin from the program's texture device cache, across a cache switch.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/gui_manager.h"
#include "graphics/resources/texture_library.h"
#include "graphics/texture_device_cache.h"
#include "platform/dxut/dxut.h"
#include "tests/platform/d3d9/device_test_fixture.h"

namespace {

CountedPtr<TextureEntry> SolidEntry(const char* name, uint32_t argb) {
  const uint32_t size = 64;
  std::vector<uint32_t> pixels(size * size, argb);
  auto image = std::make_unique<CxImage>(CXIMAGE_FORMAT_BMP);
  EXPECT_TRUE(image->CreateFromArray(reinterpret_cast<const BYTE*>(pixels.data()), size, size, 32, size * 4, false));
  CountedPtr<TextureEntry> entry = CountedPtr<TextureEntry>::Create();
  entry->SetImage(name, std::move(image));
  return entry;
}

class GuiSkinTest : public qv::test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    qv::UseTextureCacheForDialogSkin();
    qv::RegisterDialogFrameworkObjects();
    qv::DxutFrameworkState& state = qv::DxutState();
    saved_ = state;
    state.device = device_;
  }
  void TearDown() override {
    CDXUTDialogResourceManager* manager = DXUTGetGlobalDialogResourceManager();
    manager->OnLostDevice();
    manager->OnDestroyDevice();
    qv::DxutFrameworkState& state = qv::DxutState();
    state.device = saved_.device;
    state.deviceObjectsCreated = saved_.deviceObjectsCreated;
    state.deviceObjectsReset = saved_.deviceObjectsReset;
    state.insideDeviceCallback = saved_.insideDeviceCallback;
    cache_.Release();
    DeviceTest::TearDown();
  }

  // A new cache made current and filled from library.
  void NewCache(TextureData& library) {
    CountedPtr<TextureDeviceCache> next = CountedPtr<TextureDeviceCache>::Create();
    ASSERT_TRUE(next->OnCreateDevice(device_, library));
    cache_ = next;  // the old cache goes after the new one exists
    ASSERT_EQ(TextureDeviceCache::GetCurrent(), cache_.Get());
  }

  // The colour of the middle of a button drawn at (0, 0), 64 x 32.
  uint32_t ButtonColour(CDXUTDialog& dialog) {
    Begin();
    dialog.OnRender(0.0f);
    End();
    return context_->Pixel(32, 16) & 0x00FFFFFF;
  }

  CountedPtr<TextureDeviceCache> cache_;
  qv::DxutFrameworkState saved_;
};

TEST_F(GuiSkinTest, TheSkinIsFoundByBaseNameAndFollowsACacheSwitch) {
  // The skin under a lower-case file name with another extension, not in slot 0.
  TextureData first;
  first.AddTexture(SolidEntry("grass0", 0xFF00FF00));
  first.AddTexture(SolidEntry("textures/dxutcontrols.png", 0xFFFF0000));
  NewCache(first);
  ASSERT_EQ(cache_->FindTexture("UI\\DXUTControls.dds"), 1);

  CDXUTDialog dialog;
  dialog.AddButton(1, u"", 0, 0, 64, 32);
  ASSERT_EQ(qv::DxutState().frameworkObjects.onCreateDevice(device_), S_OK);
  ASSERT_EQ(qv::DxutState().frameworkObjects.onResetDevice(device_), S_OK);
  qv::DxutState().deviceObjectsCreated = true;
  qv::DxutState().deviceObjectsReset = true;
  EXPECT_EQ(dialog.GetTexture(0)->TextureIndex, 1u);
  EXPECT_EQ(dialog.GetTexture(0)->dwWidth, 64u);
  // Red skin times the button's face colour (alpha 200) over black.
  EXPECT_TRUE(qv::test::Near(ButtonColour(dialog), 0x00C80000, 3)) << qv::test::Hex(ButtonColour(dialog));

  // A scenario switch: release, new cache (the old one is destroyed), rebuild.
  DXUTReleaseFrameworkDeviceObjects();
  TextureData second;
  second.AddTexture(SolidEntry("rock0", 0xFF808080));
  second.AddTexture(SolidEntry("blend00", 0xFF808080));
  second.AddTexture(SolidEntry("DXUTCONTROLS", 0xFF0000FF));
  NewCache(second);
  EXPECT_EQ(DXUTRecreateFrameworkDeviceObjects(), S_OK);
  EXPECT_EQ(dialog.GetTexture(0)->TextureIndex, 2u);
  EXPECT_TRUE(qv::test::Near(ButtonColour(dialog), 0x000000C8, 3)) << qv::test::Hex(ButtonColour(dialog));
}

TEST_F(GuiSkinTest, ALibraryWithoutTheSkinDrawsWithTextureZero) {
  TextureData library;
  library.AddTexture(SolidEntry("grass0", 0xFF00FF00));
  NewCache(library);
  CDXUTDialog dialog;
  dialog.AddButton(1, u"", 0, 0, 64, 32);
  ASSERT_EQ(qv::DxutState().frameworkObjects.onCreateDevice(device_), S_OK);
  ASSERT_EQ(qv::DxutState().frameworkObjects.onResetDevice(device_), S_OK);
  EXPECT_EQ(dialog.GetTexture(0)->TextureIndex, 0u);
  EXPECT_TRUE(qv::test::Near(ButtonColour(dialog), 0x0000C800, 3)) << qv::test::Hex(ButtonColour(dialog));
}

}  // namespace
