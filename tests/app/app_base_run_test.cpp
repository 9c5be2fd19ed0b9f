// AppBase::Run on the real framework and GL device, headless through SDL's offscreen driver.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>


#include "app/app_base.h"

namespace {

// Draws only the statistics text and asks the framework to shut down with code 4 on its third
// frame move. The flags record whether the base class had made the font by creation and the sprite
// by reset.
class RealApp : public AppBase {
 public:
  int frames = 0;
  int quitAt = 3;
  bool fontAfterCreate = false;
  bool spriteAfterReset = false;
  int renders = 0;

  HRESULT OnCreateDevice() override {
    const HRESULT hr = AppBase::OnCreateDevice();
    fontAfterCreate = m_pStatisticsFont != nullptr;
    return hr;
  }
  HRESULT OnResetDevice() override {
    const HRESULT hr = AppBase::OnResetDevice();
    spriteAfterReset = m_pStatisticsSprite != nullptr;
    return hr;
  }
  HRESULT OnFrameMove() override {
    m_boStatisticsText = true;
    // The shutdown comes from inside the move, so that frame is never rendered and renders stops
    // at 2.
    if (++frames == quitAt) DXUTShutdown(4);
    return S_OK;
  }
  HRESULT OnFrameRender() override {
    ++renders;
    IDirect3DDevice9* device = DXUTGetD3DDevice();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
    device->BeginScene();
    RenderText();
    device->EndScene();
    return S_OK;
  }
  TextureDeviceCache* GetTextureDeviceCache() override { return nullptr; }
  TechniqueCache* GetTechniqueCache() override { return nullptr; }
  FontCache* GetFontCache() override { return nullptr; }
  EffectData* GetEffectData() override { return nullptr; }
};

TEST(AppBaseRun, QuitThroughShutdownOnTheRealFramework) {
  // The offscreen driver lets the window and device be made with no display.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  // Created acts only from state 0, so a state left over from an earlier test would block the
  // whole run.
  qv::SetAppDeviceState(0);
  RealApp app;
  EXPECT_EQ(app.Run(), 4);
  EXPECT_TRUE(app.fontAfterCreate);
  EXPECT_TRUE(app.spriteAfterReset);
  EXPECT_EQ(app.frames, 3);
  EXPECT_EQ(app.renders, 2);  // no frame is rendered after the shutdown
  // After the run, the base class has released both the font and the sprite, the device is gone
  // and the state is back to 0.
  EXPECT_EQ(app.m_pStatisticsFont, nullptr);
  EXPECT_EQ(app.m_pStatisticsSprite, nullptr);
  EXPECT_EQ(qv::AppDeviceState(), 0u);
  EXPECT_EQ(DXUTGetD3DDevice(), nullptr);
  // The back buffer keeps the 1024 x 768 size that Run asks for.
  const D3DSURFACE_DESC* bb = DXUTGetBackBufferSurfaceDesc();
  EXPECT_EQ(bb->Width, 1024u);
  EXPECT_EQ(bb->Height, 768u);
}

}  // namespace
