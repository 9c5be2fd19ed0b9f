#pragma once
#include <cstdint>

#include "graphics/device_object.h"
#include "platform/d3d9/d3dx9_font.h"
#include "platform/d3d9/d3dx9_sprite.h"
#include "platform/dxut/dxut.h"

class CDXUTControl;

// The base of the application object. The framework reports messages, frames and device
// events through plain callbacks; each reaches the one current application through a
// virtual operation. A process-wide device state passes the device events on strictly in
// the cycle created (0 -> 1), reset (1 -> 2), lost (2 -> 1), destroyed (1 -> 0); any other
// event calls nothing. Run is the whole life of the window. Device objects reach the
// application's caches through the graphics host interface.
class AppBase : public qv::GraphicsHost {
 public:
  // Run's exit status when the window or the device cannot be made (never 0: scripts
  // must see the failure).
  static constexpr int kExitWindowFailed = 1;
  static constexpr int kExitDeviceFailed = 2;

  AppBase();
  virtual ~AppBase();
  AppBase(const AppBase&) = delete;
  AppBase& operator=(const AppBase&) = delete;

  // Callbacks, initialisation, framework start, window, device, main loop, then the
  // application's own lost, destroyed and exit operations; returns the exit code.
  virtual int Run();
  // Non-zero: the message was consumed and needs no further processing.
  virtual LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual void OnGUIEvent(UINT event, int controlId, CDXUTControl* control);
  virtual HRESULT Init();
  // The statistics font (Arial, 15 pixels, bold).
  virtual HRESULT OnCreateDevice();
  // Font reset and the statistics sprite.
  virtual HRESULT OnResetDevice();
  virtual HRESULT OnFrameMove();
  virtual HRESULT OnFrameRender();
  // Releases the sprite; the font is told. Safe to call again with nothing left.
  virtual HRESULT OnLostDevice();
  // Releases the font. Safe to call again with nothing left.
  virtual HRESULT OnDestroyDevice();
  virtual HRESULT Exit();
  // Frame and device statistics at (170, 5) when the flag is set and font and sprite exist.
  virtual void RenderText();
  // 0 (acceptable) or E_FAIL.
  virtual HRESULT IsDeviceAcceptable(D3DCAPS9* caps, bool windowed, D3DFORMAT adapterFormat,
                                     D3DFORMAT backBufferFormat);
  virtual void ModifyDeviceSettings(DXUTDeviceSettings* settings, const D3DCAPS9* caps);
  TextureDeviceCache* GetTextureDeviceCache() override = 0;
  TechniqueCache* GetTechniqueCache() override = 0;
  FontCache* GetFontCache() override = 0;
  EffectData* GetEffectData() override = 0;
  virtual void ToggleFullScreen();

  // The one application object; null before it is built and after it is destroyed.
  static AppBase* Current();

  bool m_boStatisticsText = false;  // draw the statistics text
  ID3DXFont* m_pStatisticsFont = nullptr;
  ID3DXSprite* m_pStatisticsSprite = nullptr;
};

namespace qv {

// The process-wide device state: 0 no device objects, 1 created, 2 reset.
uint32_t AppDeviceState();
void SetAppDeviceState(uint32_t state);  // tests only

// The framework callbacks AppBase::Run registers (exposed for tests).
HRESULT AppOnDeviceCreated(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer, void* user);
HRESULT AppOnDeviceReset(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer, void* user);
void AppOnDeviceLost(void* user);
void AppOnDeviceDestroyed(void* user);
void AppOnFrameMove(IDirect3DDevice9* device, double time, float elapsed, void* user);
void AppOnFrameRender(IDirect3DDevice9* device, double time, float elapsed, void* user);
LRESULT AppOnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                     bool* noFurtherProcessing, void* user);
void AppOnKeyboard(UINT key, bool down, bool altDown, void* user);
bool AppIsDeviceAcceptable(D3DCAPS9* caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                           bool windowed, void* user);
bool AppModifyDeviceSettings(DXUTDeviceSettings* settings, const D3DCAPS9* caps, void* user);
// Stored in every dialog of the GUI.
void AppOnGUIEvent(UINT event, int controlId, CDXUTControl* control, void* user);

// The framework operations Run uses; tests replace them with a fake.
struct AppFramework {
  void (*setCallbackDeviceCreated)(LPDXUTCALLBACKDEVICECREATED, void*) = DXUTSetCallbackDeviceCreated;
  void (*setCallbackDeviceReset)(LPDXUTCALLBACKDEVICERESET, void*) = DXUTSetCallbackDeviceReset;
  void (*setCallbackDeviceLost)(LPDXUTCALLBACKDEVICELOST, void*) = DXUTSetCallbackDeviceLost;
  void (*setCallbackDeviceDestroyed)(LPDXUTCALLBACKDEVICEDESTROYED, void*) = DXUTSetCallbackDeviceDestroyed;
  void (*setCallbackMsgProc)(LPDXUTCALLBACKMSGPROC, void*) = DXUTSetCallbackMsgProc;
  void (*setCallbackKeyboard)(LPDXUTCALLBACKKEYBOARD, void*) = DXUTSetCallbackKeyboard;
  void (*setCallbackFrameRender)(LPDXUTCALLBACKFRAMERENDER, void*) = DXUTSetCallbackFrameRender;
  void (*setCallbackFrameMove)(LPDXUTCALLBACKFRAMEMOVE, void*) = DXUTSetCallbackFrameMove;
  void (*setCursorSettings)(bool, bool) = DXUTSetCursorSettings;
  HRESULT (*init)(bool, bool, bool) = DXUTInit;
  HRESULT (*createWindow)(LPCWSTR, HINSTANCE, HICON, HMENU, int, int) = DXUTCreateWindow;
  HRESULT (*createDevice)(UINT, bool, int, int, LPDXUTCALLBACKISDEVICEACCEPTABLE,
                          LPDXUTCALLBACKMODIFYDEVICESETTINGS, void*) = DXUTCreateDevice;
  HRESULT (*mainLoop)(HACCEL) = DXUTMainLoop;
  int (*getExitCode)() = DXUTGetExitCode;
};
// nullptr restores the real framework.
void SetAppFramework(const AppFramework* framework);

}  // namespace qv
