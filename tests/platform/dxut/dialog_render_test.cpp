// Dialogs on a device: skin nodes from the texture cache, drawing, and the release and rebuild
// of the framework's own device objects.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/dxut/dxut_settings_dialog.h"
#include "tests/platform/d3d9/device_test_fixture.h"
#include "tests/platform/dxut/dialog_test_support.h"

namespace {

using qv::dialog_test::FakeSkinCache;
using qv::dialog_test::SkinCacheScope;

// Lit ignores alpha, so opaque black, the default clear colour 0xFF000000, counts as dark.
bool Lit(uint32_t pixel) { return (pixel & 0x00FFFFFFu) != 0; }

// SetUp builds a 256 x 256 all-white skin, hands it to the fake cache, and points the framework
// state at this device. TearDown must undo all of this before the base fixture releases the
// device.
class DialogDeviceTest : public qv::test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The system-memory copy can be locked and filled. UpdateTexture then copies it into the
    // default-pool texture, which is the one used for drawing.
    ASSERT_EQ(device_->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system_, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(system_->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 256; ++y) {
      // Each row starts at pBits plus y times Pitch, because the pitch may be wider than 256 * 4
      // bytes.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch);
      // White opaque texels leave each face colour unchanged when it is multiplied by the skin.
      for (int x = 0; x < 256; ++x) row[x] = 0xFFFFFFFFu;
    }
    system_->UnlockRect(0);
    ASSERT_EQ(device_->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &deviceTexture_, nullptr), D3D_OK);
    ASSERT_EQ(device_->UpdateTexture(system_, deviceTexture_), D3D_OK);
    cache_.systemTexture = system_;
    cache_.deviceTexture = deviceTexture_;

    // The state is copied before registration. TearDown restores the device and the three flags
    // from this copy.
    savedState_ = qv::DxutState();
    qv::RegisterDialogFrameworkObjects();
    qv::DxutState().device = device_;
  }

  void TearDown() override {
    // The manager's sprite and fonts hold this device. They are dropped lost-then-destroyed so the
    // base TearDown's check that Release returns 0 can pass.
    CDXUTDialogResourceManager* manager = DXUTGetGlobalDialogResourceManager();
    manager->OnLostDevice();
    manager->OnDestroyDevice();
    if (CD3DSettingsDlg* settings = DXUTGetD3DSettingsDialog()) settings->SetActive(false);
    qv::DxutFrameworkState& state = qv::DxutState();
    state.device = savedState_.device;
    state.deviceObjectsCreated = savedState_.deviceObjectsCreated;
    state.deviceObjectsReset = savedState_.deviceObjectsReset;
    state.insideDeviceCallback = savedState_.insideDeviceCallback;
    // Both textures are released before the device, for the same reference count check.
    if (deviceTexture_) deviceTexture_->Release();
    if (system_) system_->Release();
    DeviceTest::TearDown();
  }

  // The resource manager on this device, as the framework's device events make it.
  void CreateResources() {
    // The create hook runs before the reset hook, and then the flags are set. Release and recreate
    // then treat the objects as both created and reset.
    ASSERT_EQ(qv::DxutState().frameworkObjects.onCreateDevice(device_), S_OK);
    ASSERT_EQ(qv::DxutState().frameworkObjects.onResetDevice(device_), S_OK);
    qv::DxutState().deviceObjectsCreated = true;
    qv::DxutState().deviceObjectsReset = true;
  }

  // The whole frame is read, and pixels are counted in the half-open box [x0, x1) x [y0, y1) at
  // row index y * kWidth + x.
  static int LitPixels(int x0, int y0, int x1, int y1) {
    const std::vector<uint32_t> pixels = context_->ReadPixels();
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += Lit(pixels[static_cast<size_t>(y) * qv::test::kWidth + x]) ? 1 : 0;
    return n;
  }

  IDirect3DTexture9* system_ = nullptr;
  IDirect3DTexture9* deviceTexture_ = nullptr;
  FakeSkinCache cache_;
  qv::DxutFrameworkState savedState_;
};

TEST_F(DialogDeviceTest, ADialogWithAButtonAndAStaticDrawsWhereTheyAre) {
  SkinCacheScope scope(&cache_);
  CDXUTDialog dialog;
  dialog.SetLocation(100, 100);
  dialog.SetSize(300, 200);
  dialog.AddButton(1, u"OK", 10, 10, 128, 24);
  dialog.AddStatic(2, u"Hello there", 10, 60, 200, 24);
  CreateResources();

  Begin();
  EXPECT_EQ(dialog.OnRender(0.016f), S_OK);
  End();

  // The button's face covers its rectangle (skin texels times the face colour).
  EXPECT_EQ(LitPixels(112, 112, 236, 132), 124 * 20);
  // The static's text lights some of its pixels, not all.
  const int text = LitPixels(110, 160, 310, 184);
  // Text lights some pixels of its 200 x 24 box, but not all of them.
  EXPECT_GT(text, 30);
  EXPECT_LT(text, 200 * 24);
  // Nothing outside the controls (the dialog has no background colour).
  EXPECT_EQ(LitPixels(100, 140, 400, 158), 0);
  // This region lies above and left of the dialog.
  EXPECT_EQ(LitPixels(0, 0, 100, 100), 0);
  // Drawing asked the cache for its device texture at least once.
  EXPECT_GT(cache_.deviceTextureCalls, 0);
}

// The dialog at (50, 40), sized 100 x 60, covers x 50..149 and y 40..99. So (148, 98) is inside,
// and (151, 50) and (60, 101) are outside.
TEST_F(DialogDeviceTest, BackgroundColoursFillTheDialog) {
  SkinCacheScope scope(&cache_);
  CDXUTDialog dialog;
  dialog.SetLocation(50, 40);
  dialog.SetSize(100, 60);
  dialog.SetBackgroundColors(0xFF0000FF);
  CreateResources();
  Begin();
  dialog.OnRender(0.0f);
  End();
  EXPECT_TRUE(qv::test::Near(context_->Pixel(60, 50) & 0x00FFFFFF, 0x000000FF));
  EXPECT_TRUE(qv::test::Near(context_->Pixel(148, 98) & 0x00FFFFFF, 0x000000FF));
  EXPECT_FALSE(Lit(context_->Pixel(151, 50)));
  EXPECT_FALSE(Lit(context_->Pixel(60, 101)));

  // Half-transparent black darkens what lies below by half.
  dialog.SetBackgroundColors(0x80000000);
  // Alpha 0x80 is about 0.5, so each channel of 0x6080A0 is roughly halved: 0x60 to 0x30, 0x80 to
  // 0x40, 0xA0 to 0x50.
  Begin(0xFF6080A0);
  dialog.OnRender(0.0f);
  End();
  EXPECT_TRUE(qv::test::Near(context_->Pixel(60, 50) & 0x00FFFFFF, 0x00304050, 3)) << qv::test::Hex(context_->Pixel(60, 50));
  // (200, 50) is outside the dialog and keeps the clear colour.
  EXPECT_TRUE(qv::test::Near(context_->Pixel(200, 50) & 0x00FFFFFF, 0x006080A0, 1));
}

// The terrain's wireframe switch leaves its fill mode set for whatever draws next: a panel
// (background, control faces and text) looks the same over it, and the mode is left as found.
TEST_F(DialogDeviceTest, PanelsDrawFilledWhateverFillModeWasLeftSet) {
  SkinCacheScope scope(&cache_);
  CDXUTDialog dialog;
  dialog.SetLocation(40, 30);
  dialog.SetSize(300, 200);
  dialog.SetBackgroundColors(0xC0204080);
  dialog.AddButton(1, u"OK", 10, 10, 128, 24);
  dialog.AddStatic(2, u"Hello there", 10, 60, 200, 24);
  CreateResources();
  // Each frame sets the fill mode, renders the dialog, checks the mode was left as set, and
  // returns the read pixels.
  auto frame = [&](DWORD fill) {
    device_->SetRenderState(D3DRS_FILLMODE, fill);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    Begin(0xFF102030);
    EXPECT_EQ(dialog.OnRender(0.0f), S_OK);
    End();
    DWORD after = 0;
    device_->GetRenderState(D3DRS_FILLMODE, &after);
    EXPECT_EQ(after, fill);
    return context_->ReadPixels();
  };
  // Alpha 0xC0 is about 0.753. Over 0x102030 this gives 32 * 0.753 + 16 * 0.247 = 28 (0x1C), then
  // 0x38 and 0x6C. Dialog point (260, 170) lies clear of both controls.
  const std::vector<uint32_t> solid = frame(D3DFILL_SOLID);
  // The background's inside is its blend over the clear colour, not the clear colour.
  EXPECT_TRUE(qv::test::Near(context_->Pixel(300, 200) & 0x00FFFFFF, 0x001C386C, 3)) << qv::test::Hex(context_->Pixel(300, 200));
  for (const DWORD fill : {DWORD{D3DFILL_WIREFRAME}, DWORD{D3DFILL_POINT}}) {
    const std::vector<uint32_t> other = frame(fill);
    ASSERT_EQ(other.size(), solid.size());
    int differing = 0;
    // Wireframe and point modes must match the solid frame pixel for pixel.
    for (size_t i = 0; i < solid.size(); ++i) differing += other[i] != solid[i] ? 1 : 0;
    EXPECT_EQ(differing, 0) << "fill mode " << fill;
  }
}

TEST_F(DialogDeviceTest, WithoutATextureCacheNoControlSpriteIsDrawn) {
  SkinCacheScope scope(nullptr);
  CDXUTDialog dialog;
  dialog.AddButton(1, u"", 10, 10, 128, 24);
  CreateResources();
  CDXUTElement* element = dialog.GetControl(1)->GetElement(0);
  RECT rc{10, 10, 138, 34};
  Begin();
  // The sprite is begun by hand because DrawSprite is called outside OnRender.
  DXUTGetGlobalDialogResourceManager()->m_pSprite->Begin(0);
  // With no cache, the sprite draw fails, and the render below lights nothing.
  EXPECT_EQ(dialog.DrawSprite(element, &rc), E_FAIL);
  DXUTGetGlobalDialogResourceManager()->m_pSprite->End();
  dialog.OnRender(0.0f);
  End();
  EXPECT_EQ(LitPixels(0, 0, 200, 60), 0);
}

TEST_F(DialogDeviceTest, SkinNodesTakeTheirIndexAndSizeFromTheCurrentCache) {
  CDXUTDialog dialog;  // registers the skin name
  CDXUTDialogResourceManager* manager = DXUTGetGlobalDialogResourceManager();
  DXUTTextureNode* node = dialog.GetTexture(0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(std::u16string(node->strFilename), u"UI\\DXUTControls.dds");
  int index = -1;
  for (int i = 0; i < manager->GetTextureCount(); ++i) {
    if (manager->GetTextureNode(i) == node) index = i;
  }
  ASSERT_GE(index, 0);

  {
    // No cache: success, index 0.
    SkinCacheScope scope(nullptr);
    // The index is preset to 9 so that the reset to 0 can be seen.
    node->TextureIndex = 9;
    EXPECT_EQ(manager->CreateTexture(index), S_OK);
    EXPECT_EQ(node->TextureIndex, 0u);
  }
  {
    // A library without the skin: success, index 0, no size.
    FakeSkinCache other;
    other.skinBaseName = u"SOMETHINGELSE";
    SkinCacheScope scope(&other);
    node->TextureIndex = 9;
    node->dwWidth = node->dwHeight = 0;
    EXPECT_EQ(manager->CreateTexture(index), S_OK);
    EXPECT_EQ(node->TextureIndex, 0u);
    EXPECT_EQ(node->dwWidth, 0u);
    // The lookup uses the node's full file name.
    ASSERT_EQ(other.lookups.size(), 1u);
    EXPECT_EQ(other.lookups[0], u"UI\\DXUTControls.dds");
  }
  {
    // Found, but its system texture is missing: E_FAIL with the index kept.
    FakeSkinCache broken;
    SkinCacheScope scope(&broken);
    EXPECT_EQ(manager->CreateTexture(index), E_FAIL);
    // A default FakeSkinCache reports the skin at index 3. The node keeps that index even though
    // creation fails.
    EXPECT_EQ(node->TextureIndex, 3u);
  }
  {
    SkinCacheScope scope(&cache_);
    cache_.skinIndex = 5;
    EXPECT_EQ(manager->CreateTexture(index), S_OK);
    EXPECT_EQ(node->TextureIndex, 5u);
    EXPECT_EQ(node->dwWidth, 256u);
    EXPECT_EQ(node->dwHeight, 256u);
  }
}

TEST_F(DialogDeviceTest, ReleaseTwiceDoesNothingTheSecondTimeAndRecreateUsesTheNewCache) {
  SkinCacheScope scope(&cache_);
  CDXUTDialog dialog;
  CreateResources();
  CDXUTDialogResourceManager* manager = DXUTGetGlobalDialogResourceManager();
  ASSERT_NE(manager->m_pSprite, nullptr);
  ASSERT_NE(dialog.GetFont(0)->pFont, nullptr);
  // Creation took the index from the current cache.
  EXPECT_EQ(dialog.GetTexture(0)->TextureIndex, 3u);

  // The release drops the sprite, the device and the fonts, and clears the reset flag.
  EXPECT_EQ(DXUTReleaseFrameworkDeviceObjects(), S_OK);
  EXPECT_EQ(manager->m_pSprite, nullptr);
  EXPECT_EQ(manager->GetD3DDevice(), nullptr);
  EXPECT_EQ(dialog.GetFont(0)->pFont, nullptr);
  EXPECT_FALSE(qv::DxutState().deviceObjectsReset);
  EXPECT_FALSE(qv::DxutState().insideDeviceCallback);
  EXPECT_EQ(dialog.GetTexture(0)->TextureIndex, 3u);  // nodes stay as they were
  // A second release also returns S_OK and changes no flag.
  EXPECT_EQ(DXUTReleaseFrameworkDeviceObjects(), S_OK);
  EXPECT_FALSE(qv::DxutState().deviceObjectsReset);

  // A new cache whose library holds the skin in another slot.
  FakeSkinCache next;
  next.skinIndex = 7;
  next.systemTexture = system_;
  next.deviceTexture = deviceTexture_;
  SkinCacheScope nextScope(&next);
  // Recreating repeats the create and reset steps. The skin lookup now goes to the new cache,
  // which holds it in slot 7.
  EXPECT_EQ(DXUTRecreateFrameworkDeviceObjects(), S_OK);
  EXPECT_TRUE(qv::DxutState().deviceObjectsReset);
  EXPECT_NE(manager->m_pSprite, nullptr);
  EXPECT_NE(dialog.GetFont(0)->pFont, nullptr);
  EXPECT_EQ(dialog.GetTexture(0)->TextureIndex, 7u);

  dialog.AddButton(1, u"", 0, 0, 50, 20);
  Begin();
  dialog.OnRender(0.0f);
  End();
  EXPECT_GT(next.deviceTextureCalls, 0);
  // The button drawn at the origin is lit, and the new cache's device texture was fetched, so
  // drawing used the new cache.
  EXPECT_GT(LitPixels(0, 0, 50, 20), 0);
}

TEST_F(DialogDeviceTest, RecreateWithoutADeviceFails) {
  qv::DxutState().device = nullptr;
  // With no device, recreating stops with this error.
  EXPECT_EQ(DXUTRecreateFrameworkDeviceObjects(), DXUTERR_RESETTINGDEVICEOBJECTS);
}

TEST_F(DialogDeviceTest, FontsAddedWhileTheDeviceLivesAreMadeAtOnceAndShared) {
  SkinCacheScope scope(&cache_);
  CreateResources();
  CDXUTDialog a, b;
  // The resources already exist, so the font is made at once.
  ASSERT_EQ(a.SetFont(1, u"Arial", 24, 400), S_OK);
  ASSERT_EQ(b.SetFont(1, u"Arial", 24, 400), S_OK);
  ASSERT_NE(a.GetFont(1), nullptr);
  EXPECT_NE(a.GetFont(1)->pFont, nullptr);
  // Two dialogs with the same description share one font node, which is separate from the default
  // font 0.
  EXPECT_EQ(a.GetFont(1), b.GetFont(1));
  EXPECT_NE(a.GetFont(1), a.GetFont(0));
}

TEST_F(DialogDeviceTest, SettingsDialogIsModalWhileShownAndClosesWithItsButton) {
  SkinCacheScope scope(&cache_);
  CDXUTDialog any;  // registers the framework objects
  CreateResources();
  const qv::DxutFrameworkObjects& hooks = qv::DxutState().frameworkObjects;
  ASSERT_NE(hooks.msgProc, nullptr);

  EXPECT_FALSE(DXUTGetShowSettingsDialog());
  // While the settings dialog is hidden, the hook passes keys on.
  EXPECT_FALSE(hooks.msgProc(nullptr, WM_KEYDOWN, 'W', 0));
  DXUTSetShowSettingsDialog(true);
  ASSERT_TRUE(DXUTGetShowSettingsDialog());
  CD3DSettingsDlg* settings = DXUTGetD3DSettingsDialog();
  ASSERT_NE(settings, nullptr);
  // While it is shown, keys and mouse moves are consumed, but WM_CLOSE still passes.
  EXPECT_TRUE(hooks.msgProc(nullptr, WM_KEYDOWN, 'W', 0));
  EXPECT_TRUE(hooks.msgProc(nullptr, WM_MOUSEMOVE, 0, 0));
  EXPECT_FALSE(hooks.msgProc(nullptr, WM_CLOSE, 0, 0));

  // Drawn over the frame.
  settings->GetDialog().SetLocation(200, 200);
  Begin();
  End();
  // After the frame is cleared to black, the overlay is drawn; more than 1000 lit pixels in its
  // rectangle show that it drew.
  hooks.renderOverlay(device_, 0.0f);
  EXPECT_GT(LitPixels(200, 200, 200 + CD3DSettingsDlg::kWidth, 200 + CD3DSettingsDlg::kHeight), 1000);

  // The close button (the caption bar is above the controls).
  CDXUTControl* close = settings->GetDialog().GetControl(CD3DSettingsDlg::kCloseButton);
  ASSERT_NE(close, nullptr);
  // The point is 5 pixels into the close button. Control y is measured below the caption bar, so
  // the caption height is added.
  const int x = 200 + close->m_x + 5;
  const int y = 200 + settings->GetDialog().GetCaptionHeight() + close->m_y + 5;
  const LPARAM at = qv::dialog_test::PointLParam(x, y);
  EXPECT_TRUE(hooks.msgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at));
  EXPECT_TRUE(hooks.msgProc(nullptr, WM_LBUTTONUP, 0, at));
  // The button closed the dialog, and keys pass on again.
  EXPECT_FALSE(DXUTGetShowSettingsDialog());
  EXPECT_FALSE(hooks.msgProc(nullptr, WM_KEYDOWN, 'W', 0));
}

}  // namespace
