/*
 * Routes the framework's plain callbacks to the one live AppBase and runs the window's whole life
 * from Run. The constructor makes itself the current application, and the destructor clears that
 * pointer only if it is still current. Every callback checks for a null application before
 * forwarding. Device events pass through a process-wide state counter, so create, reset, lost and
 * destroy reach the application only in the order 0→1→2→1→0. Run registers the callbacks through a
 * replaceable table of framework functions, then calls the lost, destroyed and exit operations
 * itself after the main loop.
 */
#include "app/app_base.h"

#include "platform/dxut/dxut_text_helper.h"
#include "platform/win32/message_box.h"

namespace {

// Set by the AppBase constructor and cleared by its destructor. While it is null, callbacks
// forward nothing and every device is refused.
AppBase* g_application = nullptr;
// Each device callback checks this before forwarding and advances it, so a repeated or
// out-of-order device event is dropped.
uint32_t g_deviceState = 0;
// g_framework points at this default table of the real framework functions unless SetAppFramework
// installs another; Run reads it once at its start.
const qv::AppFramework g_realFramework;
const qv::AppFramework* g_framework = &g_realFramework;

constexpr char16_t kWindowTitle[] = u"Kestrune Games (tm)";
constexpr char16_t kNoWindow[] = u"Couldn't create a window for the application.";
constexpr char16_t kNoDevice[] =
    u"No compatible DirectX device was found.\nMake sure that DirectX 9c or higher is "
    u"installed.\nCheck for the latest drivers for your video card.";

}  // namespace

namespace qv {

uint32_t AppDeviceState() { return g_deviceState; }
void SetAppDeviceState(uint32_t state) { g_deviceState = state; }

HRESULT AppOnDeviceCreated(IDirect3DDevice9*, const D3DSURFACE_DESC*, void*) {
  // Only from state 0 with an application. The state moves to 1 before OnCreateDevice runs, so a
  // failing creation still leaves it at 1 while its HRESULT goes back to the framework.
  if (g_deviceState != 0 || !g_application) return S_OK;
  g_deviceState = 1;
  return g_application->OnCreateDevice();
}

HRESULT AppOnDeviceReset(IDirect3DDevice9*, const D3DSURFACE_DESC*, void*) {
  // A failing reset stays invisible to the framework.
  if (g_deviceState == 1 && g_application) {
    // The state advances before OnResetDevice runs, and its result is ignored, so a following lost
    // event still calls OnLostDevice.
    g_deviceState = 2;
    g_application->OnResetDevice();
  }
  return S_OK;
}

void AppOnDeviceLost(void*) {
  // Only from state 2; the state drops to 1 even when no application is left to tell.
  if (g_deviceState != 2) return;
  g_deviceState = 1;
  if (g_application) g_application->OnLostDevice();
}

void AppOnDeviceDestroyed(void*) {
  // Only from state 1, so a destroy arriving while the device is reset (state 2) calls nothing; a
  // lost event must come first.
  if (g_deviceState != 1) return;
  g_deviceState = 0;
  if (g_application) g_application->OnDestroyDevice();
}

void AppOnFrameMove(IDirect3DDevice9*, double, float, void*) {
  if (g_application) g_application->OnFrameMove();
}

void AppOnFrameRender(IDirect3DDevice9*, double, float, void*) {
  if (g_application) g_application->OnFrameRender();
}

LRESULT AppOnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                     bool* noFurtherProcessing, void*) {
  // A message another handler already consumed is left alone. Otherwise the flag records whether
  // MsgProc returned non-zero, and the callback itself returns 0 in every case.
  if (*noFurtherProcessing) return 0;
  if (!g_application) {
    *noFurtherProcessing = false;
    return 0;
  }
  *noFurtherProcessing = g_application->MsgProc(window, message, wParam, lParam) != 0;
  return 0;
}

// Keys reach the application as window messages.
void AppOnKeyboard(UINT, bool, bool, void*) {}

bool AppIsDeviceAcceptable(D3DCAPS9* caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                           bool windowed, void*) {
  // Maps the application's HRESULT-style answer to the framework's bool: only 0 accepts. Note that
  // windowed moves ahead of the two formats.
  return g_application &&
         g_application->IsDeviceAcceptable(caps, windowed, adapterFormat, backBufferFormat) == 0;
}

bool AppModifyDeviceSettings(DXUTDeviceSettings* settings, const D3DCAPS9* caps, void*) {
  // The settings are accepted whether or not an application adjusted them.
  if (g_application) g_application->ModifyDeviceSettings(settings, caps);
  return true;
}

void AppOnGUIEvent(UINT event, int controlId, CDXUTControl* control, void*) {
  if (g_application) g_application->OnGUIEvent(event, controlId, control);
}

void SetAppFramework(const AppFramework* framework) {
  g_framework = framework ? framework : &g_realFramework;
}

}  // namespace qv

// A second AppBase becomes current; the earlier one's destructor then leaves the pointer alone.
AppBase::AppBase() { g_application = this; }

AppBase::~AppBase() {
  if (g_application == this) g_application = nullptr;
}

AppBase* AppBase::Current() { return g_application; }

int AppBase::Run() {
  // Callbacks are registered before Init and before the window and device exist, so the first
  // device-created event already reaches AppOnDeviceCreated.
  const qv::AppFramework& fw = *g_framework;
  fw.setCallbackDeviceCreated(qv::AppOnDeviceCreated, nullptr);
  fw.setCallbackDeviceReset(qv::AppOnDeviceReset, nullptr);
  fw.setCallbackDeviceLost(qv::AppOnDeviceLost, nullptr);
  fw.setCallbackDeviceDestroyed(qv::AppOnDeviceDestroyed, nullptr);
  fw.setCallbackMsgProc(qv::AppOnMessage, nullptr);
  fw.setCallbackKeyboard(qv::AppOnKeyboard, nullptr);
  fw.setCallbackFrameRender(qv::AppOnFrameRender, nullptr);
  fw.setCallbackFrameMove(qv::AppOnFrameMove, nullptr);
  fw.setCursorSettings(true, true);
  Init();
  fw.init(false, false, true);  // no command line, no built-in hot keys, error boxes on
  // A window failure shows both notices and returns 1; a device failure shows only the device
  // notice and returns 2.
  if (FAILED(fw.createWindow(kWindowTitle, nullptr, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT))) {
    MessageBoxW(nullptr, kNoWindow, u"Warning", MB_OK);
    MessageBoxW(nullptr, kNoDevice, u"Warning", MB_OK);
    return kExitWindowFailed;
  }
  if (FAILED(fw.createDevice(D3DADAPTER_DEFAULT, true, 1024, 768, qv::AppIsDeviceAcceptable,
                             qv::AppModifyDeviceSettings, nullptr))) {
    MessageBoxW(nullptr, kNoDevice, u"Warning", MB_OK);
    return kExitDeviceFailed;
  }
  fw.mainLoop(nullptr);
  // Direct calls, outside the device-state cycle: after a DXUTShutdown the callbacks have
  // already run these, so they must find nothing left to release.
  OnLostDevice();
  OnDestroyDevice();
  Exit();
  // The process exit code is the framework's; Exit's result is discarded.
  return fw.getExitCode();
}

LRESULT AppBase::MsgProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

void AppBase::OnGUIEvent(UINT, int, CDXUTControl*) {}

HRESULT AppBase::Init() { return S_OK; }

HRESULT AppBase::OnCreateDevice() {
  return D3DXCreateFontW(DXUTGetD3DDevice(), 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, u"Arial", &m_pStatisticsFont);
}

HRESULT AppBase::OnResetDevice() {
  if (m_pStatisticsFont) m_pStatisticsFont->OnResetDevice();
  // The sprite's creation result is not checked; RenderText tests both pointers before drawing.
  D3DXCreateSprite(DXUTGetD3DDevice(), &m_pStatisticsSprite);
  return S_OK;
}

HRESULT AppBase::OnFrameMove() { return S_OK; }

HRESULT AppBase::OnFrameRender() { return S_OK; }

HRESULT AppBase::OnLostDevice() {
  if (m_pStatisticsFont) m_pStatisticsFont->OnLostDevice();
  // Both pointers are nulled after release so that the direct calls at the end of Run find nothing
  // to release twice.
  if (m_pStatisticsSprite) m_pStatisticsSprite->Release();
  m_pStatisticsSprite = nullptr;
  return S_OK;
}

HRESULT AppBase::OnDestroyDevice() {
  if (m_pStatisticsFont) m_pStatisticsFont->Release();
  m_pStatisticsFont = nullptr;
  return S_OK;
}

HRESULT AppBase::Exit() { return S_OK; }

void AppBase::RenderText() {
  if (!m_boStatisticsText || !m_pStatisticsFont || !m_pStatisticsSprite) return;
  CDXUTTextHelper text(m_pStatisticsFont, m_pStatisticsSprite, 15);
  text.Begin();
  text.SetForegroundColor(D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
  text.SetInsertionPos(170, 5);
  text.DrawTextLine(DXUTGetFrameStats());
  text.DrawTextLine(DXUTGetDeviceStats());
  text.End();
}

HRESULT AppBase::IsDeviceAcceptable(D3DCAPS9* caps, bool, D3DFORMAT adapterFormat,
                                    D3DFORMAT backBufferFormat) {
  IDirect3D9* d3d = DXUTGetD3DObject();
  // The back-buffer format must allow post-pixel-shader blending as a texture on this adapter, and
  // both shader models must be at least 1.1.
  if (!d3d || FAILED(d3d->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType, adapterFormat,
                                            D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                            D3DRTYPE_TEXTURE, backBufferFormat))) {
    return E_FAIL;
  }
  if (caps->VertexShaderVersion < D3DVS_VERSION(1, 1)) return E_FAIL;
  if (caps->PixelShaderVersion < D3DPS_VERSION(1, 1)) return E_FAIL;
  return S_OK;
}

void AppBase::ModifyDeviceSettings(DXUTDeviceSettings* settings, const D3DCAPS9* caps) {
  // Hardware vertex processing needs both transform-and-lighting hardware and vertex shader 1.1,
  // and a pure device is added only on top of that. Example: transform-and-lighting hardware with
  // vertex shader 1.0 falls back to software processing.
  const bool hardware = (caps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                        caps->VertexShaderVersion >= D3DVS_VERSION(1, 1);
  settings->BehaviorFlags =
      hardware ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  if (hardware && (caps->DevCaps & D3DDEVCAPS_PUREDEVICE)) settings->BehaviorFlags |= D3DCREATE_PUREDEVICE;
}

void AppBase::ToggleFullScreen() { DXUTToggleFullScreen(); }
