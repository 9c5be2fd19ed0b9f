// The dialogs on the real framework (SDL's offscreen driver): their resources follow the
// framework's device events after the application's, and the settings dialog is drawn over the
// frame while shown.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/dxut/dxut_settings_dialog.h"

namespace {

struct Run {
  int frames = 0;
  bool managerReadyAtFirstFrame = false;
  bool appSawManagerDeviceAtCreate = true;
  bool settingsDrawn = false;
};

Run g_run;

HRESULT OnCreated(IDirect3DDevice9*, const D3DSURFACE_DESC*, void*) {
  // The application is told first: the dialogs' resources are not made yet.
  g_run.appSawManagerDeviceAtCreate = DXUTGetGlobalDialogResourceManager()->GetD3DDevice() != nullptr;
  return S_OK;
}

void OnFrameMove(IDirect3DDevice9*, double, float, void*) {
  if (++g_run.frames == 3) DXUTShutdown(0);
}

void OnFrameRender(IDirect3DDevice9* device, double, float, void*) {
  CDXUTDialogResourceManager* manager = DXUTGetGlobalDialogResourceManager();
  if (g_run.frames == 1) {
    g_run.managerReadyAtFirstFrame = manager->GetD3DDevice() == device && manager->m_pSprite != nullptr;
    DXUTSetShowSettingsDialog(true);
  }
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  if (g_run.frames == 2) g_run.settingsDrawn = DXUTGetShowSettingsDialog();
}

TEST(DialogFramework, ResourcesFollowTheFrameworksDeviceEvents) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  CDXUTDialog dialog;  // registers the dialogs' resources with the framework
  dialog.AddButton(1, u"OK", 10, 10, 100, 24);
  DXUTSetCallbackDeviceCreated(OnCreated);
  DXUTSetCallbackFrameMove(OnFrameMove);
  DXUTSetCallbackFrameRender(OnFrameRender);
  ASSERT_EQ(DXUTInit(false, false, false), S_OK);
  ASSERT_EQ(DXUTCreateWindow(u"dialogs"), S_OK);
  ASSERT_EQ(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 640, 480), S_OK);
  EXPECT_FALSE(g_run.appSawManagerDeviceAtCreate);
  EXPECT_EQ(DXUTGetGlobalDialogResourceManager()->GetD3DDevice(), DXUTGetD3DDevice());
  EXPECT_NE(dialog.GetFont(0)->pFont, nullptr);

  EXPECT_EQ(DXUTMainLoop(), S_OK);
  EXPECT_EQ(g_run.frames, 3);
  EXPECT_TRUE(g_run.managerReadyAtFirstFrame);
  EXPECT_TRUE(g_run.settingsDrawn);

  // Shutdown sent destroyed: nothing of the dialogs holds the device any more.
  CDXUTDialogResourceManager* manager = DXUTGetGlobalDialogResourceManager();
  EXPECT_EQ(manager->GetD3DDevice(), nullptr);
  EXPECT_EQ(manager->m_pSprite, nullptr);
  EXPECT_EQ(dialog.GetFont(0)->pFont, nullptr);
  DXUTSetShowSettingsDialog(false);
  DXUTSetCallbackDeviceCreated(nullptr);
  DXUTSetCallbackFrameMove(nullptr);
  DXUTSetCallbackFrameRender(nullptr);
}

}  // namespace
