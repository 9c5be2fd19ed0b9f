#pragma once
// Our window, device life cycle and main loop over SDL2 and the GL device.
//
// Implemented:
//   [x] the eight callback registrations (device created/reset/lost/destroyed, frame move,
//       frame render, window message, keyboard)
//   [x] DXUTInit, DXUTSetCursorSettings, DXUTCreateWindow, DXUTCreateDevice (acceptance asked
//       per adapter/back-buffer format pair, modify asked once), DXUTMainLoop, DXUTShutdown,
//       DXUTGetExitCode, DXUTToggleFullScreen (desktop full screen), DXUTIsWindowed, DXUTGetHWND
//   [x] DXUTGetD3DDevice, DXUTGetD3DObject, DXUTGetDeviceCaps, DXUTGetBackBufferSurfaceDesc
//   [x] DXUTGetFrameStats, DXUTGetDeviceStats, DXUTGetTime
//   [x] the framework state the dialogs need (qv::DxutState) and a slot for the framework's
//       own device objects, called after the application's callbacks
//   [ ] dialogs, the settings dialog, built-in hot keys, command-line parsing, multiple
//       adapters, exclusive full-screen modes, lost devices (a GL device is never lost)
//
// Window messages reach the message callback with their Win32 meaning (platform/dxut/
// sdl_messages.h); GetKeyState answers from the key table as of the message being handled.
// Everything runs on the thread that calls DXUTMainLoop.
#include "platform/d3d9/d3d9.h"
#include "platform/win32/win_user.h"

// Framework failures.
constexpr HRESULT DXUTERR_NODIRECT3D = static_cast<HRESULT>(0x80040901u);
constexpr HRESULT DXUTERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x80040902u);
constexpr HRESULT DXUTERR_CREATINGDEVICE = static_cast<HRESULT>(0x80040905u);
constexpr HRESULT DXUTERR_RESETTINGDEVICE = static_cast<HRESULT>(0x80040906u);
constexpr HRESULT DXUTERR_CREATINGDEVICEOBJECTS = static_cast<HRESULT>(0x80040907u);
constexpr HRESULT DXUTERR_RESETTINGDEVICEOBJECTS = static_cast<HRESULT>(0x80040908u);

struct DXUTDeviceSettings {
  UINT AdapterOrdinal;
  D3DDEVTYPE DeviceType;
  D3DFORMAT AdapterFormat;
  DWORD BehaviorFlags;  // D3DCREATE_*
  D3DPRESENT_PARAMETERS pp;
};

using LPDXUTCALLBACKISDEVICEACCEPTABLE = bool (*)(D3DCAPS9* caps, D3DFORMAT adapterFormat,
                                                  D3DFORMAT backBufferFormat, bool windowed,
                                                  void* userContext);
// The result is not looked at.
using LPDXUTCALLBACKMODIFYDEVICESETTINGS = bool (*)(DXUTDeviceSettings* settings,
                                                    const D3DCAPS9* caps, void* userContext);
using LPDXUTCALLBACKDEVICECREATED = HRESULT (*)(IDirect3DDevice9* device,
                                                const D3DSURFACE_DESC* backBuffer,
                                                void* userContext);
using LPDXUTCALLBACKDEVICERESET = HRESULT (*)(IDirect3DDevice9* device,
                                              const D3DSURFACE_DESC* backBuffer,
                                              void* userContext);
using LPDXUTCALLBACKDEVICELOST = void (*)(void* userContext);
using LPDXUTCALLBACKDEVICEDESTROYED = void (*)(void* userContext);
// time: seconds since DXUTInit; elapsed: seconds since the previous frame.
using LPDXUTCALLBACKFRAMEMOVE = void (*)(IDirect3DDevice9* device, double time, float elapsed,
                                         void* userContext);
using LPDXUTCALLBACKFRAMERENDER = void (*)(IDirect3DDevice9* device, double time, float elapsed,
                                           void* userContext);
// Setting *noFurtherProcessing keeps the framework from handling the message (e.g. WM_CLOSE).
using LPDXUTCALLBACKMSGPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam, bool* noFurtherProcessing,
                                          void* userContext);
// Key messages the message callback did not consume: (virtual key, down, Alt held).
using LPDXUTCALLBACKKEYBOARD = void (*)(UINT virtualKey, bool keyDown, bool altDown,
                                        void* userContext);

void DXUTSetCallbackDeviceCreated(LPDXUTCALLBACKDEVICECREATED callback, void* userContext = nullptr);
void DXUTSetCallbackDeviceReset(LPDXUTCALLBACKDEVICERESET callback, void* userContext = nullptr);
void DXUTSetCallbackDeviceLost(LPDXUTCALLBACKDEVICELOST callback, void* userContext = nullptr);
void DXUTSetCallbackDeviceDestroyed(LPDXUTCALLBACKDEVICEDESTROYED callback, void* userContext = nullptr);
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE callback, void* userContext = nullptr);
void DXUTSetCallbackFrameRender(LPDXUTCALLBACKFRAMERENDER callback, void* userContext = nullptr);
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC callback, void* userContext = nullptr);
void DXUTSetCallbackKeyboard(LPDXUTCALLBACKKEYBOARD callback, void* userContext = nullptr);

// Cursor in full screen: shown or hidden, confined to the window or free.
void DXUTSetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen);

// Starts SDL video. Command-line parsing and the built-in hot keys are not offered (the
// flags are recorded); with showMsgBoxOnError the framework's own failures show a message
// box naming the cause. Releases everything at process exit if DXUTShutdown did not.
HRESULT DXUTInit(bool parseCommandLine = true, bool handleDefaultHotkeys = true,
                 bool showMsgBoxOnError = true);

// Creates the (hidden) window; DXUTCreateDevice sizes and shows it. The instance, icon and
// menu are ignored; x, y CW_USEDEFAULT let the window system place it.
HRESULT DXUTCreateWindow(LPCWSTR windowTitle = u"Direct3D Window", HINSTANCE instance = nullptr,
                         HICON icon = nullptr, HMENU menu = nullptr, int x = CW_USEDEFAULT,
                         int y = CW_USEDEFAULT);

// Creates the GL context and the device with a back buffer of width x height (0: 640 x 480),
// then calls created and reset. Fails (non-zero) when no format pair is accepted, the device
// cannot be made or the created/reset callback fails.
HRESULT DXUTCreateDevice(UINT adapterOrdinal = D3DADAPTER_DEFAULT, bool windowed = true,
                         int suggestedWidth = 0, int suggestedHeight = 0,
                         LPDXUTCALLBACKISDEVICEACCEPTABLE isDeviceAcceptable = nullptr,
                         LPDXUTCALLBACKMODIFYDEVICESETTINGS modifyDeviceSettings = nullptr,
                         void* userContext = nullptr);

// Per frame: every pending message (message callback first), a device reset when the window's
// drawable size changed (lost, Reset, reset; on X the size the server has), frame move, frame
// render, Present. Returns when the window has closed or DXUTShutdown ran. The accelerator
// table is ignored. An end signal (qv::DxutCatchEndSignals) is seen at the top of each pass,
// minimized too: the message callback gets WM_ENDSESSION (wParam TRUE), then the loop ends
// through DXUTShutdown(0) unless the callback ended it already.
HRESULT DXUTMainLoop(HACCEL accelerators = nullptr);

// Ends the main loop: lost and destroyed are sent, then the device, context and window go.
// No frame is rendered after it. Safe to call more than once.
void DXUTShutdown(int exitCode = 0);
int DXUTGetExitCode();

IDirect3DDevice9* DXUTGetD3DDevice();  // no reference added
IDirect3D9* DXUTGetD3DObject();        // no reference added
const D3DCAPS9* DXUTGetDeviceCaps();
const D3DSURFACE_DESC* DXUTGetBackBufferSurfaceDesc();
HWND DXUTGetHWND();
bool DXUTIsWindowed();

// Switches between the window (its previous size) and desktop full screen; the device is
// reset at the start of the next frame to the size the window really got (without a window
// manager, full screen may leave it as it was).
HRESULT DXUTToggleFullScreen();

// "<fps> fps (<width>x<height>), <format> (<depth format>)", refreshed about once a second.
LPCWSTR DXUTGetFrameStats();
// "HAL (<vertex processing>): <renderer>".
LPCWSTR DXUTGetDeviceStats();
// Seconds since DXUTInit.
double DXUTGetTime();

namespace qv {

// The framework's own device objects (the dialogs' resources), told after the application.
struct DxutFrameworkObjects {
  HRESULT (*onCreateDevice)(IDirect3DDevice9* device) = nullptr;
  HRESULT (*onResetDevice)(IDirect3DDevice9* device) = nullptr;
  void (*onLostDevice)() = nullptr;
  void (*onDestroyDevice)() = nullptr;
  // Offered every window message before the application; true keeps it from the application
  // (the settings dialog while it is shown).
  bool (*msgProc)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
  // Drawn after the application's frame render, before Present.
  void (*renderOverlay)(IDirect3DDevice9* device, float elapsed) = nullptr;
};

// Framework state read and written by the dialogs' release/recreate operations.
struct DxutFrameworkState {
  IDirect3DDevice9* device = nullptr;
  bool deviceObjectsCreated = false;  // created sent, destroyed not yet
  bool deviceObjectsReset = false;    // reset sent, lost not yet
  bool insideDeviceCallback = false;  // a device callback is running
  DxutFrameworkObjects frameworkObjects;
};
DxutFrameworkState& DxutState();

// ---- The process's end from outside, and boxes without a window (ours) ----

// From now on SIGTERM, SIGINT and SIGHUP only note that the session ends (a flag; SDL's own
// handlers stay off); the main loop reads it. In a process SDL forked to show a box they act
// as by default. Call once, early, on the main thread.
void DxutCatchEndSignals();
bool DxutEndSignalled();

// MessageBoxW's boxes go on screen from now on, before any window: a box raised before the
// window is shown is held and comes up over the window once it is. Without a display they go
// to stderr only, as always. The boxes still on screen when the process ends, however it
// ends, close with it.
void DxutStartMessageBoxes();
// For a run whose window never showed (nothing to run, or no window or device could be made):
// the held boxes come up on their own, and the call returns once every box on screen has been
// dismissed, an end signal has come or the display has gone. Returns at once when the window
// showed.
void DxutShowBoxesWithoutWindow();
// Returns once every box on screen has been dismissed, an end signal has come or the display
// has gone: for a program that ends because it has nothing left to show but its boxes.
void DxutWaitForBoxes();

}  // namespace qv
