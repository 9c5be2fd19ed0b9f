// A small program on the framework: it logs the window messages and device events it gets,
// one line each on stdout, so that a script can drive it (xdotool under Xvfb) or let it drive
// itself (--scripted, events pushed in-process; for SDL's offscreen driver) and check the log.
//
// Options: --scripted, --timeout <seconds> (ends with exit code 9 when reached).
// Keys: Q calls DXUTShutdown(5); F11 toggles full screen. The first WM_CLOSE is consumed
// in scripted mode (the window stays), any later one closes the window.
#include <SDL2/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3dx9_font.h"
#include "platform/d3d9/d3dx9_sprite.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_text_helper.h"
#include "platform/win32/message_box.h"

namespace {

bool g_scripted = false;
double g_timeout = 25.0;
int g_frames = 0;
int g_closes = 0;
bool g_shutdownCalled = false;
ID3DXFont* g_font = nullptr;
ID3DXSprite* g_sprite = nullptr;

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vprintf(fmt, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
}

int Held(int vk) { return GetKeyState(vk) < 0 ? 1 : 0; }

HRESULT OnCreated(IDirect3DDevice9* device, const D3DSURFACE_DESC* bb, void*) {
  Log("created %ux%u", bb->Width, bb->Height);
  return D3DXCreateFontW(device, 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, 0, u"Arial", &g_font);
}

HRESULT OnReset(IDirect3DDevice9* device, const D3DSURFACE_DESC* bb, void*) {
  Log("reset %ux%u", bb->Width, bb->Height);
  if (g_font) g_font->OnResetDevice();
  return D3DXCreateSprite(device, &g_sprite);
}

void OnLost(void*) {
  Log("lost");
  if (g_font) g_font->OnLostDevice();
  if (g_sprite) g_sprite->Release();
  g_sprite = nullptr;
}

void OnDestroyed(void*) {
  Log("destroyed");
  if (g_font) g_font->Release();
  g_font = nullptr;
}

// Events the scripted run feeds itself, by frame number.
void PushKey(bool down, SDL_Keycode sym, SDL_Scancode sc, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(DXUTGetHWND()));
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  SDL_PushEvent(&e);
}

// A button event at SDL time `ms`: added as it is (SDL_PushEvent would stamp it with the time
// it is pushed), so that a double click is one whatever time the frames between take.
void PushButton(bool down, int x, int y, Uint32 ms) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.timestamp = ms;
  e.button.windowID = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(DXUTGetHWND()));
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  SDL_PeepEvents(&e, 1, SDL_ADDEVENT, 0, 0);
}
Uint32 g_clickMs = 0;  // the first press of the double click

void PushScripted(int frame) {
  const Uint32 window = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(DXUTGetHWND()));
  SDL_Event e{};
  switch (frame) {
    case 2:
      e.type = SDL_MOUSEMOTION;
      e.motion.windowID = window;
      e.motion.x = 100;
      e.motion.y = 120;
      SDL_PushEvent(&e);
      PushKey(true, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
      PushKey(true, SDLK_a, SDL_SCANCODE_A);
      e = SDL_Event{};
      e.type = SDL_TEXTINPUT;
      e.text.windowID = window;
      std::strcpy(e.text.text, "A");
      SDL_PushEvent(&e);
      break;
    case 3:  // the key is held across frames and repeats
      PushKey(true, SDLK_a, SDL_SCANCODE_A, true);
      break;
    case 5:
      PushKey(false, SDLK_a, SDL_SCANCODE_A);
      PushKey(false, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
      PushKey(true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
      PushKey(false, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
      break;
    case 6:
      g_clickMs = SDL_GetTicks();
      PushButton(true, 200, 150, g_clickMs);
      break;
    case 7:  // a double click: the second press 100 ms after the first
      PushButton(false, 200, 150, g_clickMs + 50);
      PushButton(true, 200, 150, g_clickMs + 100);
      PushButton(false, 200, 150, g_clickMs + 150);
      break;
    case 8:
      e.type = SDL_MOUSEWHEEL;
      e.wheel.windowID = window;
      e.wheel.y = 1;
      SDL_PushEvent(&e);
      e.wheel.y = -2;
      SDL_PushEvent(&e);
      break;
    case 9:
      e.type = SDL_WINDOWEVENT;
      e.window.windowID = window;
      e.window.event = SDL_WINDOWEVENT_LEAVE;
      SDL_PushEvent(&e);
      e.window.event = SDL_WINDOWEVENT_CLOSE;  // consumed by the message callback
      SDL_PushEvent(&e);
      break;
    case 10:
      PushKey(true, SDLK_F11, SDL_SCANCODE_F11);
      PushKey(false, SDLK_F11, SDL_SCANCODE_F11);
      break;
    case 14:
      PushKey(true, SDLK_F11, SDL_SCANCODE_F11);
      PushKey(false, SDLK_F11, SDL_SCANCODE_F11);
      break;
    case 18:
      PushKey(true, SDLK_q, SDL_SCANCODE_Q);
      break;
    default:
      break;
  }
}

LRESULT OnMessage(HWND, UINT msg, WPARAM w, LPARAM l, bool* noFurther, void*) {
  const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      Log("%s vk=%02X rep=%d shift=%d ctrl=%d alt=%d", msg == WM_KEYDOWN ? "WM_KEYDOWN" : "WM_SYSKEYDOWN",
          static_cast<unsigned>(w), (l >> 30) & 1 ? 1 : 0, Held(VK_SHIFT), Held(VK_CONTROL), Held(VK_MENU));
      if (w == 'Q' && msg == WM_KEYDOWN) {
        g_shutdownCalled = true;
        DXUTShutdown(5);
        Log("shutdown returned device=%d", DXUTGetD3DDevice() ? 1 : 0);
      }
      if (w == VK_F11) Log("toggle %s", SUCCEEDED(DXUTToggleFullScreen()) ? "ok" : "failed");
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      Log("%s vk=%02X shift=%d", msg == WM_KEYUP ? "WM_KEYUP" : "WM_SYSKEYUP", static_cast<unsigned>(w), Held(VK_SHIFT));
      break;
    case WM_CHAR:
      Log("WM_CHAR ch=%02X", static_cast<unsigned>(w));
      break;
    case WM_MOUSEMOVE:
      Log("WM_MOUSEMOVE x=%d y=%d mk=%02X", x, y, static_cast<unsigned>(w));
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
      const char* name = msg == WM_LBUTTONDOWN   ? "WM_LBUTTONDOWN"
                         : msg == WM_LBUTTONUP   ? "WM_LBUTTONUP"
                         : msg == WM_LBUTTONDBLCLK ? "WM_LBUTTONDBLCLK"
                         : msg == WM_RBUTTONDOWN ? "WM_RBUTTONDOWN"
                                                 : "WM_RBUTTONUP";
      Log("%s x=%d y=%d mk=%02X", name, x, y, static_cast<unsigned>(w));
      break;
    }
    case WM_MOUSEWHEEL:
      Log("WM_MOUSEWHEEL delta=%d mk=%02X", GET_WHEEL_DELTA_WPARAM(w), GET_KEYSTATE_WPARAM(w));
      break;
    case WM_MOUSELEAVE:
      Log("WM_MOUSELEAVE");
      break;
    case WM_CLOSE:
      ++g_closes;
      Log("WM_CLOSE");
      if (g_scripted && g_closes == 1) {
        *noFurther = true;
        Log("close consumed");
      }
      break;
    default:
      break;
  }
  return 0;
}

void OnFrameMove(IDirect3DDevice9*, double time, float, void*) {
  ++g_frames;
  if (g_scripted) PushScripted(g_frames);
  if (time > g_timeout) {
    Log("timeout");
    g_shutdownCalled = true;
    DXUTShutdown(9);
  }
  SDL_Delay(2);  // spare the shared machine's cores
}

void OnFrameRender(IDirect3DDevice9* device, double, float, void*) {
  if (g_shutdownCalled) Log("render after shutdown");
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff203040, 1.0f, 0);
  device->BeginScene();
  // Something to see on a screenshot: a white triangle and a red and a green line, in pixels.
  struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
  };
  const ScreenVertex shapes[7] = {{100, 100, 0.5f, 1, 0xFFFFFFFF}, {300, 100, 0.5f, 1, 0xFFFFFFFF},
                                  {100, 300, 0.5f, 1, 0xFFFFFFFF}, {100, 400, 0.5f, 1, 0xFFFF0000},
                                  {600, 400, 0.5f, 1, 0xFFFF0000}, {700, 100, 0.5f, 1, 0xFF00FF00},
                                  {700, 600, 0.5f, 1, 0xFF00FF00}};
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  const bool shapesDrawn =
      SUCCEEDED(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, shapes, sizeof(ScreenVertex))) &&
      SUCCEEDED(device->DrawPrimitiveUP(D3DPT_LINELIST, 2, shapes + 3, sizeof(ScreenVertex)));
  CDXUTTextHelper text(g_font, g_sprite, 15);
  text.Begin();
  text.SetForegroundColor(D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
  text.SetInsertionPos(170, 5);
  const bool drawn = SUCCEEDED(text.DrawTextLine(DXUTGetFrameStats())) &&
                     SUCCEEDED(text.DrawTextLine(DXUTGetDeviceStats()));
  text.End();
  device->EndScene();
  if (g_frames == 1) Log("ready text=%d shapes=%d", drawn ? 1 : 0, shapesDrawn ? 1 : 0);
}

bool Acceptable(D3DCAPS9* caps, D3DFORMAT adapter, D3DFORMAT bb, bool windowed, void*) {
  Log("acceptable? adapter=%u backbuffer=%u windowed=%d", adapter, bb, windowed ? 1 : 0);
  return (caps->RasterCaps & D3DPRASTERCAPS_FOGVERTEX) && bb == D3DFMT_A8R8G8B8;
}

bool Modify(DXUTDeviceSettings* s, const D3DCAPS9*, void*) {
  Log("modify backbuffer=%u", s->pp.BackBufferFormat);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scripted") == 0) g_scripted = true;
    if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) g_timeout = std::atof(argv[++i]);
  }
  DXUTSetCallbackDeviceCreated(OnCreated);
  DXUTSetCallbackDeviceReset(OnReset);
  DXUTSetCallbackDeviceLost(OnLost);
  DXUTSetCallbackDeviceDestroyed(OnDestroyed);
  DXUTSetCallbackMsgProc(OnMessage);
  DXUTSetCallbackFrameMove(OnFrameMove);
  DXUTSetCallbackFrameRender(OnFrameRender);
  DXUTSetCursorSettings(true, true);
  DXUTInit(false, false, true);
  if (FAILED(DXUTCreateWindow(u"QV DXUT probe"))) return 20;
  if (FAILED(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 1024, 768, Acceptable, Modify))) return 21;
  const D3DCAPS9* caps = DXUTGetDeviceCaps();
  const D3DSURFACE_DESC* bb = DXUTGetBackBufferSurfaceDesc();
  Log("device=%d backbuffer=%ux%u format=%u vs=%lu.%lu ps=%lu.%lu fogvertex=%d", DXUTGetD3DDevice() ? 1 : 0,
      bb->Width, bb->Height, bb->Format, static_cast<unsigned long>(D3DSHADER_VERSION_MAJOR(caps->VertexShaderVersion)),
      static_cast<unsigned long>(D3DSHADER_VERSION_MINOR(caps->VertexShaderVersion)),
      static_cast<unsigned long>(D3DSHADER_VERSION_MAJOR(caps->PixelShaderVersion)),
      static_cast<unsigned long>(D3DSHADER_VERSION_MINOR(caps->PixelShaderVersion)),
      (caps->RasterCaps & D3DPRASTERCAPS_FOGVERTEX) ? 1 : 0);
  DXUTMainLoop();
  Log("loop ended frames=%d", g_frames);
  const int code = DXUTGetExitCode();
  Log("exit code %d", code);
  return code;
}
