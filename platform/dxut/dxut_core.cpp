// Window, device life cycle and main loop over SDL2 (see dxut.h).
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/clock.h"
#include "platform/d3d9/gl_device.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_internal.h"
#include "platform/dxut/sdl_messages.h"
#include "platform/win32/message_box.h"

namespace {

template <class F>
struct Slot {
  F fn = nullptr;
  void* user = nullptr;
};

struct Framework {
  bool initialized = false;
  bool showMsgBoxOnError = true;

  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  int surfaceWidth = 0, surfaceHeight = 0;  // the window's size when SDL made it
  std::u16string title = u"Direct3D Window";

  IDirect3D9* d3d = nullptr;
  D3DCAPS9 caps{};
  DXUTDeviceSettings settings{};
  D3DSURFACE_DESC backBuffer{};

  bool windowed = true;
  bool placeCentred = false;  // no position was asked for: the window goes to the screen's middle
  int windowedWidth = 640, windowedHeight = 480;
  bool showCursorWhenFullScreen = true;
  bool clipCursorWhenFullScreen = true;
  bool forceReset = false;

  bool shutdown = false;      // DXUTShutdown ran: no more frames
  bool windowClosed = false;  // the user closed the window
  int exitCode = 0;

  uint64_t startNs = 0;
  double lastFrameTime = 0.0;

  Slot<LPDXUTCALLBACKDEVICECREATED> created;
  Slot<LPDXUTCALLBACKDEVICERESET> reset;
  Slot<LPDXUTCALLBACKDEVICELOST> lost;
  Slot<LPDXUTCALLBACKDEVICEDESTROYED> destroyed;
  Slot<LPDXUTCALLBACKFRAMEMOVE> frameMove;
  Slot<LPDXUTCALLBACKFRAMERENDER> frameRender;
  Slot<LPDXUTCALLBACKMSGPROC> msgProc;
  Slot<LPDXUTCALLBACKKEYBOARD> keyboard;

  qv::SdlMessageTranslator translator;
};

Framework g;
qv::DxutFrameworkState g_state;

HWND Hwnd() { return reinterpret_cast<HWND>(g.window); }

void ErrorBox(const std::string& what) {
  if (!g.showMsgBoxOnError) {
    std::fprintf(stderr, "%s\n", what.c_str());
    return;
  }
  const std::u16string text = qv::DxutWiden(what);
  MessageBoxW(nullptr, text.c_str(), g.title.c_str(), MB_OK | MB_ICONERROR);
}

void SwapWindow(void*) {
  if (g.window) SDL_GL_SwapWindow(g.window);
}

void CaptureMouse(HWND, bool capture) {
  if (g.window) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);  // fails harmlessly without focus
}

void ApplyCursorSettings() {
  if (!g.window) return;
  const bool full = !g.windowed;
  SDL_ShowCursor(!full || g.showCursorWhenFullScreen ? SDL_ENABLE : SDL_DISABLE);
  SDL_SetWindowGrab(g.window, full && g.clipCursorWhenFullScreen ? SDL_TRUE : SDL_FALSE);
}

// SDL's offscreen driver gives a window's GL surface the window's size at creation and never
// resizes it, while its drawable size follows the window all the same: there the window is
// made again at the device's size before it gets a context, and its surface's size is the
// back buffer's.
bool SurfaceFixedAtCreation() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "offscreen") == 0;
}

// The size the back buffer must have to fill the window. On X the server is asked: SDL takes
// a full-screen switch's size as granted, and without a window manager nothing grants it.
void DrawableSize(int* w, int* h) {
  if (SurfaceFixedAtCreation()) {
    *w = g.surfaceWidth;
    *h = g.surfaceHeight;
  } else if (!qv::DxutX11WindowSize(g.window, w, h)) {
    SDL_GL_GetDrawableSize(g.window, w, h);
  }
}

// Mouse positions come in SDL's window units; the GUI counts drawable pixels. Both sizes are
// SDL's own, so a size SDL has wrong (above) does not scale the mouse.
void UpdatePixelScale() {
  if (!g.window) return;
  int ww = 0, wh = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(g.window, &ww, &wh);
  SDL_GL_GetDrawableSize(g.window, &dw, &dh);
  if (SurfaceFixedAtCreation() || ww <= 0 || wh <= 0 || dw <= 0 || dh <= 0) {
    g.translator.SetPixelScale(1.0, 1.0);
    return;
  }
  g.translator.SetPixelScale(static_cast<double>(dw) / ww, static_cast<double>(dh) / wh);
}

bool MakeWindow(int x, int y, int w, int h, Uint32 flags) {
  g.window = SDL_CreateWindow(qv::DxutNarrow(g.title.c_str()).c_str(), x, y, w, h,
                              flags | SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!g.window) return false;
  SDL_GetWindowSize(g.window, &g.surfaceWidth, &g.surfaceHeight);
  g.translator.Reset();
  g.translator.SetWindowId(SDL_GetWindowID(g.window));
  UpdatePixelScale();
  return true;
}

// The still hidden window, context-less, again at its current size, place and mode.
bool RemakeWindowAtItsSize() {
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(g.window, &x, &y);
  SDL_GetWindowSize(g.window, &w, &h);
  if (w == g.surfaceWidth && h == g.surfaceHeight) return true;
  const Uint32 flags = SDL_GetWindowFlags(g.window) & (SDL_WINDOW_RESIZABLE | SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_DestroyWindow(g.window);
  g.window = nullptr;
  g.translator.SetWindowId(0);
  return MakeWindow(x, y, w, h, flags);
}

// SDL centred the window on the size it was made with; centred again at the size it has now.
// A window larger than the screen starts at its top left, so its title and controls show.
void CentreWindow() {
  int w = 0, h = 0;
  SDL_GetWindowSize(g.window, &w, &h);
  SDL_Rect bounds{};
  const int display = SDL_GetWindowDisplayIndex(g.window);
  if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return;
  const int x = bounds.x + (w < bounds.w ? (bounds.w - w) / 2 : 0);
  const int y = bounds.y + (h < bounds.h ? (bounds.h - h) / 2 : 0);
  SDL_SetWindowPosition(g.window, x, y);
}

void UpdateClientOrigin() {
  int x = 0, y = 0;
  if (g.window) SDL_GetWindowPosition(g.window, &x, &y);
  g.translator.SetClientOrigin(x, y);
}

// ---- Device events, application first, then the framework's own objects ----

HRESULT SendCreated() {
  IDirect3DDevice9* device = g_state.device;
  HRESULT hr = S_OK;
  if (g.created.fn) {
    g_state.insideDeviceCallback = true;
    hr = g.created.fn(device, &g.backBuffer, g.created.user);
    g_state.insideDeviceCallback = false;
  }
  if (FAILED(hr)) return hr;
  g_state.deviceObjectsCreated = true;
  if (g_state.frameworkObjects.onCreateDevice &&
      FAILED(g_state.frameworkObjects.onCreateDevice(device))) {
    return DXUTERR_CREATINGDEVICEOBJECTS;
  }
  return S_OK;
}

HRESULT SendReset() {
  IDirect3DDevice9* device = g_state.device;
  HRESULT hr = S_OK;
  if (g.reset.fn) {
    g_state.insideDeviceCallback = true;
    hr = g.reset.fn(device, &g.backBuffer, g.reset.user);
    g_state.insideDeviceCallback = false;
  }
  if (FAILED(hr)) return hr;
  g_state.deviceObjectsReset = true;
  if (g_state.frameworkObjects.onResetDevice &&
      FAILED(g_state.frameworkObjects.onResetDevice(device))) {
    return DXUTERR_RESETTINGDEVICEOBJECTS;
  }
  return S_OK;
}

void SendLost() {
  if (!g_state.deviceObjectsReset) return;
  if (g.lost.fn) {
    g_state.insideDeviceCallback = true;
    g.lost.fn(g.lost.user);
    g_state.insideDeviceCallback = false;
  }
  if (g_state.frameworkObjects.onLostDevice) g_state.frameworkObjects.onLostDevice();
  g_state.deviceObjectsReset = false;
}

void SendDestroyed() {
  if (!g_state.deviceObjectsCreated) return;
  if (g.destroyed.fn) {
    g_state.insideDeviceCallback = true;
    g.destroyed.fn(g.destroyed.user);
    g_state.insideDeviceCallback = false;
  }
  if (g_state.frameworkObjects.onDestroyDevice) g_state.frameworkObjects.onDestroyDevice();
  g_state.deviceObjectsCreated = false;
}

// Lost and destroyed first, then the device, the Direct3D object and the GL context.
void ReleaseDevice() {
  if (g.window && g.context) SDL_GL_MakeCurrent(g.window, g.context);
  SendLost();
  SendDestroyed();
  if (g_state.device) {
    qv::SetPresentHook(nullptr, nullptr);
    const ULONG left = g_state.device->Release();
    if (left != 0) std::fprintf(stderr, "DXUT: the device still had %u references at release\n", left);
    g_state.device = nullptr;
  }
  if (g.d3d) {
    g.d3d->Release();
    g.d3d = nullptr;
  }
  if (g.context) {
    SDL_GL_MakeCurrent(g.window, nullptr);
    SDL_GL_DeleteContext(g.context);
    g.context = nullptr;
  }
}

void DestroyWindow() {
  if (!g.window) return;
  if (GetCapture()) ReleaseCapture();
  SDL_DestroyWindow(g.window);
  g.window = nullptr;
  g.translator.SetWindowId(0);
  g.translator.Reset();
}

// At process exit: the device, context and window go; SDL video and the GL library stay
// loaded until the process ends (unloading Mesa's driver at exit strands its allocations).
void CleanupAtExit() {
  if (!qv::DxutInOwnProcess()) return;  // a box's process, forked with our exit handlers
  DXUTShutdown(g.exitCode);
  qv::SetMessageBoxDisplay(nullptr);
  qv::SetCaptureHook(nullptr);
}

bool StartVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // A click that activates the window is also delivered, as Win32 does.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Signals are the program's (qv::DxutCatchEndSignals), and a closed window sends WM_CLOSE
  // once: no SDL_QUIT after it, which would come as a second WM_CLOSE.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  qv::DxutWatchDisplayLoss();
  // One load of the GL library for the whole process: destroying the window (DXUTShutdown)
  // then does not unload the driver, and a later window finds it loaded.
  SDL_GL_LoadLibrary(nullptr);
  return true;
}

const D3DFORMAT kBackBufferFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10,
                                        D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};

// ---- Messages and frames ----

void Dispatch(const qv::WindowMessage& m) {
  bool noFurtherProcessing = false;
  if (g_state.frameworkObjects.msgProc &&
      g_state.frameworkObjects.msgProc(Hwnd(), m.message, m.wParam, m.lParam)) {
    return;
  }
  if (g.msgProc.fn) {
    g.msgProc.fn(Hwnd(), m.message, m.wParam, m.lParam, &noFurtherProcessing, g.msgProc.user);
  }
  if (noFurtherProcessing || g.shutdown) return;
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (g.keyboard.fn) {
        const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
        g.keyboard.fn(static_cast<UINT>(m.wParam), down, GetKeyState(VK_MENU) < 0, g.keyboard.user);
      }
      break;
    case WM_CLOSE:
      // The device lives on until DXUTShutdown (or process exit) releases it.
      g.windowClosed = true;
      if (g.window) SDL_HideWindow(g.window);
      break;
    default:
      break;
  }
}

void HandleEvent(const SDL_Event& e) {
  if (e.type == SDL_WINDOWEVENT && g.window && e.window.windowID == SDL_GetWindowID(g.window)) {
    if (e.window.event == SDL_WINDOWEVENT_MOVED) UpdateClientOrigin();
    UpdatePixelScale();  // a resize or another screen may change it
  }
  qv::WindowMessage messages[qv::SdlMessageTranslator::kMaxMessages];
  const int n = g.translator.Translate(e, messages);
  for (int i = 0; i < n && !g.shutdown; ++i) Dispatch(messages[i]);
}

// Lost, Reset with the new size, reset. A failure ends the loop with exit code 1.
void ResetDevice(int width, int height) {
  SendLost();
  g.settings.pp.BackBufferWidth = static_cast<UINT>(width);
  g.settings.pp.BackBufferHeight = static_cast<UINT>(height);
  g.settings.pp.Windowed = g.windowed ? TRUE : FALSE;
  HRESULT hr = g_state.device->Reset(&g.settings.pp);
  if (FAILED(hr)) {
    ErrorBox("Could not reset the device (a default-pool resource may still exist).");
    DXUTShutdown(1);
    return;
  }
  g.backBuffer.Width = static_cast<UINT>(width);
  g.backBuffer.Height = static_cast<UINT>(height);
  hr = SendReset();
  if (FAILED(hr)) {
    ErrorBox("Could not reset the device objects.");
    DXUTShutdown(1);
  }
}

void CheckBackBufferSize() {
  int w = 0, h = 0;
  DrawableSize(&w, &h);
  if (w <= 0 || h <= 0) return;
  if (!g.forceReset && static_cast<UINT>(w) == g.backBuffer.Width &&
      static_cast<UINT>(h) == g.backBuffer.Height) {
    return;
  }
  g.forceReset = false;
  ResetDevice(w, h);
}

void RunFrame() {
  const double time = DXUTGetTime();
  const float elapsed = static_cast<float>(time - g.lastFrameTime);
  g.lastFrameTime = time;
  if (g.frameMove.fn) g.frameMove.fn(g_state.device, time, elapsed, g.frameMove.user);
  if (g.shutdown || g.windowClosed || !g_state.device) return;
  if (g.frameRender.fn) g.frameRender.fn(g_state.device, time, elapsed, g.frameRender.user);
  if (g.shutdown || !g_state.device) return;
  if (g_state.frameworkObjects.renderOverlay) g_state.frameworkObjects.renderOverlay(g_state.device, elapsed);
  g_state.device->Present(nullptr, nullptr, nullptr, nullptr);
  qv::DxutCountFrame();
}

}  // namespace

// ---- Registration and start ----

void DXUTSetCallbackDeviceCreated(LPDXUTCALLBACKDEVICECREATED cb, void* user) { g.created = {cb, user}; }
void DXUTSetCallbackDeviceReset(LPDXUTCALLBACKDEVICERESET cb, void* user) { g.reset = {cb, user}; }
void DXUTSetCallbackDeviceLost(LPDXUTCALLBACKDEVICELOST cb, void* user) { g.lost = {cb, user}; }
void DXUTSetCallbackDeviceDestroyed(LPDXUTCALLBACKDEVICEDESTROYED cb, void* user) { g.destroyed = {cb, user}; }
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE cb, void* user) { g.frameMove = {cb, user}; }
void DXUTSetCallbackFrameRender(LPDXUTCALLBACKFRAMERENDER cb, void* user) { g.frameRender = {cb, user}; }
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC cb, void* user) { g.msgProc = {cb, user}; }
void DXUTSetCallbackKeyboard(LPDXUTCALLBACKKEYBOARD cb, void* user) { g.keyboard = {cb, user}; }

void DXUTSetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen) {
  g.showCursorWhenFullScreen = showCursorWhenFullScreen;
  g.clipCursorWhenFullScreen = clipCursorWhenFullScreen;
  ApplyCursorSettings();
}

HRESULT DXUTInit(bool /*parseCommandLine*/, bool /*handleDefaultHotkeys*/, bool showMsgBoxOnError) {
  g.showMsgBoxOnError = showMsgBoxOnError;
  if (!g.initialized) {
    g.initialized = true;
    g.startNs = qv::MonotonicNanoseconds();
    qv::DxutNoteOwnProcess();
    qv::SetMessageBoxDisplay(qv::DxutShowMessageBox);
    qv::SetCaptureHook(CaptureMouse);
    std::atexit(CleanupAtExit);
  }
  if (!StartVideo()) {
    ErrorBox(std::string("Could not start the video system: ") + SDL_GetError());
    return DXUTERR_NODIRECT3D;
  }
  return S_OK;
}

HRESULT DXUTCreateWindow(LPCWSTR windowTitle, HINSTANCE, HICON, HMENU, int x, int y) {
  if (g.window) return S_OK;
  if (!g.initialized) DXUTInit();
  if (windowTitle) g.title = windowTitle;
  if (!StartVideo()) {
    ErrorBox(std::string("Could not create the window: ") + SDL_GetError());
    return E_FAIL;
  }
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  const int px = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
  const int py = y == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
  if (!MakeWindow(px, py, 640, 480, SDL_WINDOW_RESIZABLE)) {
    ErrorBox(std::string("Could not create the window: ") + SDL_GetError());
    return E_FAIL;
  }
  g.placeCentred = x == CW_USEDEFAULT || y == CW_USEDEFAULT;
  g.windowed = true;
  g.shutdown = false;
  g.windowClosed = false;
  g.exitCode = 0;
  return S_OK;
}

HRESULT DXUTCreateDevice(UINT adapter, bool windowed, int width, int height,
                         LPDXUTCALLBACKISDEVICEACCEPTABLE isDeviceAcceptable,
                         LPDXUTCALLBACKMODIFYDEVICESETTINGS modifyDeviceSettings, void* user) {
  if (g_state.device) return S_OK;
  if (!g.window) {
    const HRESULT hr = DXUTCreateWindow();
    if (FAILED(hr)) return hr;
  }
  if (width <= 0 || height <= 0) {
    width = 640;
    height = 480;
  }
  SDL_SetWindowSize(g.window, width, height);
  g.windowedWidth = width;
  g.windowedHeight = height;
  g.windowed = true;
  if (!windowed && SDL_SetWindowFullscreen(g.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
    g.windowed = false;
  }

  g.d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!g.d3d || FAILED(g.d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &g.caps))) {
    ErrorBox("Could not start the graphics device layer.");
    ReleaseDevice();
    return DXUTERR_NODIRECT3D;
  }

  // Every format pair the device supports goes to the acceptance callback; the first
  // accepted pair in order of preference is used.
  D3DDISPLAYMODE mode{};
  const D3DFORMAT adapterFormat =
      SUCCEEDED(g.d3d->GetAdapterDisplayMode(adapter, &mode)) && mode.Format != D3DFMT_UNKNOWN
          ? mode.Format
          : D3DFMT_X8R8G8B8;
  D3DFORMAT chosen = D3DFMT_UNKNOWN;
  for (D3DFORMAT bb : kBackBufferFormats) {
    if (FAILED(g.d3d->CheckDeviceType(adapter, D3DDEVTYPE_HAL, adapterFormat, bb, g.windowed))) continue;
    D3DCAPS9 caps = g.caps;
    const bool accepted = !isDeviceAcceptable || isDeviceAcceptable(&caps, adapterFormat, bb, g.windowed, user);
    if (accepted && chosen == D3DFMT_UNKNOWN) chosen = bb;
  }
  if (chosen == D3DFMT_UNKNOWN) {
    ErrorBox("No compatible graphics device format was found.");
    ReleaseDevice();
    return DXUTERR_NOCOMPATIBLEDEVICES;
  }

  DXUTDeviceSettings& s = g.settings;
  s = DXUTDeviceSettings{};
  s.AdapterOrdinal = adapter;
  s.DeviceType = D3DDEVTYPE_HAL;
  s.AdapterFormat = adapterFormat;
  s.BehaviorFlags = (g.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                       : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  s.pp.BackBufferWidth = static_cast<UINT>(width);
  s.pp.BackBufferHeight = static_cast<UINT>(height);
  s.pp.BackBufferFormat = chosen;
  s.pp.BackBufferCount = 1;
  s.pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  s.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  s.pp.hDeviceWindow = Hwnd();
  s.pp.Windowed = g.windowed ? TRUE : FALSE;
  s.pp.EnableAutoDepthStencil = TRUE;
  s.pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  s.pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  if (modifyDeviceSettings) modifyDeviceSettings(&s, &g.caps, user);

  // The back buffer is the window's drawable; a changed size in the settings moves the window.
  if (g.windowed && s.pp.BackBufferWidth > 0 && s.pp.BackBufferHeight > 0 &&
      (static_cast<int>(s.pp.BackBufferWidth) != width || static_cast<int>(s.pp.BackBufferHeight) != height)) {
    SDL_SetWindowSize(g.window, static_cast<int>(s.pp.BackBufferWidth), static_cast<int>(s.pp.BackBufferHeight));
    SDL_GetWindowSize(g.window, &g.windowedWidth, &g.windowedHeight);
  }
  if (g.windowed && g.placeCentred) CentreWindow();
  // The context comes once the window has its size: some drivers size its surface only once.
  if (SurfaceFixedAtCreation() && !RemakeWindowAtItsSize()) {
    ErrorBox(std::string("Could not create the window: ") + SDL_GetError());
    ReleaseDevice();
    return DXUTERR_CREATINGDEVICE;
  }
  g.context = SDL_GL_CreateContext(g.window);
  if (!g.context) {
    ErrorBox(std::string("Could not create an OpenGL 3.3 core context: ") + SDL_GetError());
    ReleaseDevice();
    return DXUTERR_CREATINGDEVICE;
  }
  SDL_GL_MakeCurrent(g.window, g.context);
  int dw = 0, dh = 0;
  DrawableSize(&dw, &dh);
  s.pp.BackBufferWidth = static_cast<UINT>(dw > 0 ? dw : width);
  s.pp.BackBufferHeight = static_cast<UINT>(dh > 0 ? dh : height);
  SDL_GL_SetSwapInterval(s.pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);

  IDirect3DDevice9* device = nullptr;
  HRESULT hr = g.d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, Hwnd(), s.BehaviorFlags, &s.pp, &device);
  if (FAILED(hr) || !device) {
    ErrorBox("Could not create the graphics device.");
    ReleaseDevice();
    return DXUTERR_CREATINGDEVICE;
  }
  g_state.device = device;
  qv::SetPresentHook(SwapWindow, nullptr);
  g.backBuffer = D3DSURFACE_DESC{};
  g.backBuffer.Format = s.pp.BackBufferFormat;
  g.backBuffer.Type = D3DRTYPE_SURFACE;
  g.backBuffer.Usage = D3DUSAGE_RENDERTARGET;
  g.backBuffer.Pool = D3DPOOL_DEFAULT;
  g.backBuffer.Width = s.pp.BackBufferWidth;
  g.backBuffer.Height = s.pp.BackBufferHeight;
  qv::DxutDeviceCreated(s);

  SDL_ShowWindow(g.window);
  UpdateClientOrigin();
  ApplyCursorSettings();
  qv::DxutWindowShown();

  hr = SendCreated();
  if (FAILED(hr)) {
    ReleaseDevice();
    return hr == DXUTERR_CREATINGDEVICEOBJECTS ? hr : DXUTERR_CREATINGDEVICEOBJECTS;
  }
  hr = SendReset();
  if (FAILED(hr)) {
    ReleaseDevice();
    return DXUTERR_RESETTINGDEVICEOBJECTS;
  }
  g.lastFrameTime = DXUTGetTime();
  return S_OK;
}

// ---- Loop and end ----

// The session ends from outside: the application's message callback is told, and the loop
// ends however it answers.
static void EndSession() {
  Dispatch({WM_ENDSESSION, TRUE, 0});
  if (!g.shutdown) DXUTShutdown(0);
}

HRESULT DXUTMainLoop(HACCEL) {
  if (!g_state.device || !g.window) return E_FAIL;
  while (!g.shutdown && !g.windowClosed) {
    if (qv::DxutEndSignalled()) {
      EndSession();
      break;
    }
    SDL_Event e;
    while (!g.shutdown && !g.windowClosed && SDL_PollEvent(&e)) HandleEvent(e);
    if (g.shutdown || g.windowClosed) break;
    if (SDL_GetWindowFlags(g.window) & SDL_WINDOW_MINIMIZED) {
      SDL_WaitEventTimeout(nullptr, 50);  // nothing to draw
      continue;
    }
    CheckBackBufferSize();
    if (g.shutdown) break;
    UpdatePixelScale();
    RunFrame();
  }
  return S_OK;
}

void DXUTShutdown(int exitCode) {
  g.exitCode = exitCode;
  g.shutdown = true;
  ReleaseDevice();
  DestroyWindow();
}

int DXUTGetExitCode() { return g.exitCode; }

IDirect3DDevice9* DXUTGetD3DDevice() { return g_state.device; }
IDirect3D9* DXUTGetD3DObject() { return g.d3d; }
const D3DCAPS9* DXUTGetDeviceCaps() { return &g.caps; }
const D3DSURFACE_DESC* DXUTGetBackBufferSurfaceDesc() { return &g.backBuffer; }
HWND DXUTGetHWND() { return Hwnd(); }
bool DXUTIsWindowed() { return g.windowed; }

HRESULT DXUTToggleFullScreen() {
  if (!g.window || !g_state.device) return E_FAIL;
  if (g.windowed) {
    SDL_GetWindowSize(g.window, &g.windowedWidth, &g.windowedHeight);
    if (SDL_SetWindowFullscreen(g.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return E_FAIL;
    g.windowed = false;
  } else {
    SDL_SetWindowFullscreen(g.window, 0);
    SDL_SetWindowSize(g.window, g.windowedWidth, g.windowedHeight);
    g.windowed = true;
  }
  ApplyCursorSettings();
  g.forceReset = true;  // lost and reset at the start of the next frame
  return S_OK;
}

double DXUTGetTime() {
  return static_cast<double>(qv::MonotonicNanoseconds() - g.startNs) / static_cast<double>(qv::kClockFrequency);
}

namespace qv {

DxutFrameworkState& DxutState() { return g_state; }

}  // namespace qv
