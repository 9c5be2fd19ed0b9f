#include "app/demo_application.h"

#include "app/demo_scene_manager.h"
#include "app/editable_terrain.h"
#include "app/gui_manager.h"
#include "foundation/path_name.h"
#include "foundation/profiler.h"
#include "foundation/quit_request.h"
#include "graphics/font_cache.h"
#include "graphics/input_mapper.h"
#include "graphics/rts_camera_controller.h"
#include "graphics/technique_cache.h"
#include "graphics/texture_device_cache.h"
#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_gui.h"
#include "platform/win32/message_box.h"
#include "platform/win32/win_user.h"

namespace {

// Modifier masks of the bindings.
constexpr uint32_t kShift = InputMapper::kShift;
constexpr uint32_t kCtrl = InputMapper::kCtrl;
constexpr uint32_t kLeft = InputMapper::kLeft;
constexpr uint32_t kRight = InputMapper::kRight;

// Trigger modes.
constexpr uint32_t kKeyPressed = 0;
constexpr uint32_t kKeyReleased = 1;
constexpr uint32_t kKeyHeld = 2;
constexpr uint32_t kButtonPressed = 3;
constexpr uint32_t kButtonReleased = 4;
constexpr uint32_t kDrag = 5;
constexpr uint32_t kWheel = 6;

constexpr uint32_t kActionEscape = 1;

struct BindingRow {
  uint32_t action;
  uint32_t mode;
  uint32_t key;
  uint32_t mask;
  float scale;
};

// Actions 3 to 12 drive the camera; the rest are the scene manager's.
constexpr BindingRow kBindings[DemoApplication::kBindingCount] = {
    {1, kKeyReleased, VK_ESCAPE, 0, 1.0f},
    {2, kKeyPressed, VK_F1, 0, 1.0f},
    {3, kKeyHeld, VK_LEFT, 0, 1.0f},
    {4, kKeyHeld, VK_RIGHT, 0, 1.0f},
    {5, kKeyHeld, VK_UP, 0, 1.0f},
    {6, kKeyHeld, VK_DOWN, 0, 1.0f},
    {7, kKeyHeld, VK_PRIOR, 0, 1.0f},
    {8, kKeyHeld, VK_NEXT, 0, 1.0f},
    {9, kKeyHeld, VK_END, 0, 1.0f},
    {10, kKeyHeld, VK_HOME, 0, 1.0f},
    {11, kKeyHeld, VK_LEFT, kShift, 1.0f},
    {12, kKeyHeld, VK_RIGHT, kShift, 1.0f},
    {5, kKeyHeld, 'W', 0, 1.0f},
    {6, kKeyHeld, 'S', 0, 1.0f},
    {11, kKeyHeld, 'A', 0, 1.0f},
    {12, kKeyHeld, 'D', 0, 1.0f},
    {25, kDrag, 0, kShift | kRight, 1.0f},
    {25, kWheel, 0, 0, 4.0f},
    {16, kKeyPressed, 'Z', kCtrl, 1.0f},
    {17, kKeyPressed, 'Y', kCtrl, 1.0f},
    {30, kButtonPressed, 0, kLeft, 1.0f},
    {31, kDrag, 0, kLeft, 1.0f},
    {32, kButtonReleased, 0, kLeft, 1.0f},
    {33, kButtonPressed, 0, kCtrl | kLeft, 1.0f},
    {34, kDrag, 0, kCtrl | kLeft, 1.0f},
    {35, kButtonReleased, 0, kCtrl | kLeft, 1.0f},
    {36, kButtonPressed, 0, kRight, 1.0f},
    {37, kDrag, 0, kRight, 1.0f},
    {38, kButtonReleased, 0, kRight, 1.0f},
    {56, kKeyPressed, VK_DELETE, 0, 1.0f},
    {46, kKeyPressed, 'X', kCtrl, 1.0f},
    {47, kKeyPressed, 'S', kCtrl, 1.0f},
    {48, kKeyPressed, 'G', kCtrl, 1.0f},
};

void ShowFailure(const char16_t* text) { MessageBoxW(nullptr, text, nullptr, MB_OK); }

// The token kinds of the command line.
enum class TokenState { kBetween, kPlain, kQuoted };

bool IsBlank(char c) { return static_cast<signed char>(c) <= 32; }

}  // namespace

void ParseCommandLine(const SharedString& text, ChunkedArray<SharedString>& switches,
                      ChunkedArray<SharedString>& words) {
  const char* p = text.CStr();
  const int length = text.Length();
  TokenState state = TokenState::kBetween;
  int start = 0;  // first character of the current token's text
  auto finishPlain = [&](int end) {
    if (p[start] == '-' || p[start] == '/') {
      switches.Append(SharedString(p + start + 1, end - start - 1));
    } else {
      words.Append(SharedString(p + start, end - start));
    }
  };
  for (int i = 0; i < length; ++i) {
    const char c = p[i];
    switch (state) {
      case TokenState::kBetween:
        if (IsBlank(c)) break;
        if (c == '"') {
          state = TokenState::kQuoted;
          start = i + 1;
        } else {
          state = TokenState::kPlain;
          start = i;
        }
        break;
      case TokenState::kPlain:
        if (IsBlank(c)) {
          finishPlain(i);
          state = TokenState::kBetween;
        }
        break;
      case TokenState::kQuoted:
        if (c == '"') {
          words.Append(SharedString(p + start, i - start));
          state = TokenState::kBetween;
        }
        break;
    }
  }
  if (state == TokenState::kPlain) finishPlain(length);
  if (state == TokenState::kQuoted) words.Append(SharedString(p + start, length - start));
}

DemoApplication::DemoApplication()
    : m_pTechniqueCache(CountedPtr<TechniqueCache>::Create()),
      m_pFontCache(CountedPtr<FontCache>::Create()),
      m_pCamera(CountedPtr<RtsCamera>::Create()),
      m_pInputMapper(CountedPtr<InputMapper>::Create()) {
  CreateSceneObjects();
  m_pInputMapper->Reset();
  AddBindings();
  m_ScenarioFiles.StartUp();
}

DemoApplication::~DemoApplication() {
  ReleaseSceneObjects();
  m_pInputMapper.Release();
  m_pCamera.Release();
  m_pSceneManager.Release();
  m_pFontCache.Release();
  m_pTechniqueCache.Release();
  m_pTextureDeviceCache.Release();
  m_Words.Clear();
  m_Switches.Clear();
}

DemoApplication* DemoApplication::Current() { return dynamic_cast<DemoApplication*>(AppBase::Current()); }

DemoApplication* DemoApplication::FromHost(qv::GraphicsHost* host) {
  if (auto* app = dynamic_cast<DemoApplication*>(host)) return app;
  return Current();
}

void DemoApplication::AddBindings() {
  for (const BindingRow& row : kBindings) m_pInputMapper->AddBinding(row.action, row.mode, row.key, row.mask, row.scale);
}

void DemoApplication::CreateSceneObjects() {
  // Each new object exists before the old one goes.
  m_pTextureDeviceCache = CountedPtr<TextureDeviceCache>::Create();
  m_pSceneManager = CountedPtr<DemoSceneManager>::Create();
  m_pSceneManager->SetInputMapper(m_pInputMapper);
}

void DemoApplication::ReleaseSceneObjects() {
  m_pSceneManager.Release();
  m_pTextureDeviceCache.Release();
}

bool DemoApplication::SaveForQuit(bool refusable) {
  if (!m_pSceneManager || !IsScenarioLoaded() || !IsUserScenario()) return true;
  // Nothing of a level not yet shown can have changed, and writing a large map would hold up
  // the end that was asked for.
  if (qv::QuitRequested() && !m_boLevelShown) return true;
  // The file holds what the terrain shows.
  m_pSceneManager->EndTerrainStroke();
  if (refusable) return m_ScenarioFiles.SaveForQuit();
  m_ScenarioFiles.SaveUnlessDamaged(qv::kEndedUnsavedText);
  return true;
}

LRESULT DemoApplication::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The window's close button quits as Escape does, from whatever state: the framework closes
  // the window unless the quit is refused (consumed). The end of the session (a signal) saves
  // without asking; the framework then ends the loop.
  if (message == WM_CLOSE) return SaveForQuit(true) ? 0 : 1;
  if (message == WM_ENDSESSION) {
    if (wParam) SaveForQuit(false);
    return 0;
  }
  // Every mouse message tells the left button's state, whoever takes the message: a release
  // the GUI takes, or one the input mapper reports as no action because another button was
  // pressed in between, still ends a terrain stroke.
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    m_boLeftButtonDown = true;
  } else if (message == WM_LBUTTONUP) {
    m_boLeftButtonDown = false;
  } else if (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) {
    m_boLeftButtonDown = (GET_KEYSTATE_WPARAM(wParam) & MK_LBUTTON) != 0;
  }
  GuiManager* gui = m_pSceneManager ? m_pSceneManager->GetGui() : nullptr;
  if (gui && gui->MsgProc(window, message, wParam, lParam)) return 1;
  if (m_pInputMapper) m_pInputMapper->HandleMessage(window, message, wParam, lParam);
  return 0;
}

void DemoApplication::OnGUIEvent(UINT event, int controlId, CDXUTControl* control) {
  GuiManager* gui = m_pSceneManager ? m_pSceneManager->GetGui() : nullptr;
  if (gui) gui->OnGUIEvent(event, controlId, control);
}

HRESULT DemoApplication::Init() {
  if (m_pSceneManager) m_pSceneManager->OnInit(this);
  return S_OK;
}

HRESULT DemoApplication::IsDeviceAcceptable(D3DCAPS9* caps, bool, D3DFORMAT adapterFormat,
                                            D3DFORMAT backBufferFormat) {
  if (!(caps->RasterCaps & D3DPRASTERCAPS_FOGVERTEX)) return E_FAIL;
  if (adapterFormat != D3DFMT_A8R8G8B8 && adapterFormat != D3DFMT_X8R8G8B8) return E_FAIL;
  if (backBufferFormat != D3DFMT_A8R8G8B8) return E_FAIL;
  IDirect3D9* d3d = DXUTGetD3DObject();
  if (!d3d) return E_FAIL;
  const HRESULT hr = d3d->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType, adapterFormat,
                                            D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                            D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT DemoApplication::OnCreateDevice() {
  const D3DCAPS9* caps = DXUTGetDeviceCaps();
  if (!caps || caps->VertexShaderVersion < D3DVS_VERSION(1, 1)) {
    ShowFailure(u"No shader support on this card");
    return E_FAIL;
  }
  if (!m_pTextureDeviceCache || !m_pTextureDeviceCache->OnCreateDevice(DXUTGetD3DDevice(), m_Level.GetTextureData())) {
    ShowFailure(u"Insufficient texture support on this card");
    return E_FAIL;
  }
  if (!m_pTechniqueCache->OnCreateDevice(this)) {
    ShowFailure(u"Insufficient shader support on this card");
    return E_FAIL;
  }
  if (!m_pFontCache->OnCreateDevice(this)) {
    ShowFailure(u"Couldn't create fonts on this card");
    return E_FAIL;
  }
  if (m_pSceneManager) m_pSceneManager->OnCreateDevice(this);
  return AppBase::OnCreateDevice();
}

HRESULT DemoApplication::OnResetDevice() {
  if (!m_pTextureDeviceCache || !m_pTextureDeviceCache->OnResetDevice(DXUTGetD3DDevice(), m_Level.GetTextureData()) ||
      !m_pTechniqueCache->OnResetDevice(this) || !m_pFontCache->OnResetDevice(this)) {
    return E_FAIL;
  }
  if (m_pSceneManager) {
    m_pSceneManager->OnResetDevice(this);
    CheckTerrainBuild();
    if (GuiManager* gui = m_pSceneManager->GetGui()) {
      // A relative name is completed with the current directory.
      gui->SetControlText(kScenarioPathControl, PathName(m_ScenarioFiles.CurrentFileName()).ToString());
    }
  }
  return AppBase::OnResetDevice();
}

void DemoApplication::CheckTerrainBuild() {
  if (m_boLevelShown || m_boMapRefused || !m_pSceneManager || !IsScenarioLoaded()) return;
  const EditableTerrain* terrain = m_pSceneManager->GetTerrain();
  if (!terrain || terrain->LastBuild() != TerrainRenderer::BuildEnd::kOutOfMemory) return;
  m_boMapRefused = true;
  m_ScenarioFiles.RefuseCurrentMap();
  RequestSwitch(false);
}

HRESULT DemoApplication::OnLostDevice() {
  if (m_pSceneManager) m_pSceneManager->OnLostDevice(this);
  if (m_pTextureDeviceCache) m_pTextureDeviceCache->OnLostDevice(DXUTGetD3DDevice());
  if (m_pTechniqueCache) m_pTechniqueCache->OnLostDevice(this);
  if (m_pFontCache) m_pFontCache->OnLostDevice(this);
  return AppBase::OnLostDevice();
}

HRESULT DemoApplication::OnDestroyDevice() {
  if (m_pSceneManager) m_pSceneManager->OnDestroyDevice(this);
  // The texture device cache has nothing to do for this event.
  if (m_pTechniqueCache) m_pTechniqueCache->OnDestroyDevice(this);
  if (m_pFontCache) m_pFontCache->OnDestroyDevice(this);
  return AppBase::OnDestroyDevice();
}

HRESULT DemoApplication::Exit() {
  if (m_pSceneManager) m_pSceneManager->OnExit(this);
  // Fonts before techniques here.
  if (m_pFontCache) m_pFontCache->OnExit(this);
  if (m_pTechniqueCache) m_pTechniqueCache->OnExit(this);
  ReleaseSceneObjects();
  return S_OK;
}

HRESULT DemoApplication::OnFrameRender() {
  if (!m_pSceneManager) return S_OK;
  m_pSceneManager->OnFrameRender(this);
  // The first frame after a load builds its terrain again (the level's grid marked it dirty).
  CheckTerrainBuild();
  if (!qv::QuitRequested()) m_boLevelShown = true;
  return S_OK;
}

HRESULT DemoApplication::OnFrameMove() {
  Profiler& profiler = Profiler::Instance();
  profiler.PushSection(Profiler::kTimeUpdate);
  if (m_pSceneManager && m_pSceneManager->m_boDemoRunning && m_Level.GetCinematicData().IsScenarioIntervalOver()) {
    m_boSwitchRequested = true;
  }
  if (m_boSwitchRequested) {
    m_boSwitchRequested = false;
    const bool toUser = m_boSwitchToUserScenario;
    const bool demoRunning = m_pSceneManager && m_pSceneManager->m_boDemoRunning;
    GuiManager* oldGui = m_pSceneManager ? m_pSceneManager->GetGui() : nullptr;
    const bool guiVisible = oldGui && oldGui->m_boGuiVisible;
    bool switched = false;
    const bool levelFound = NextLevel(toUser, &switched);
    // The end was asked for while the switch loaded: nothing is saved, the program ends now.
    if (m_ScenarioFiles.LoadWasCut() || qv::QuitRequested()) {
      DXUTShutdown(0);
      profiler.PopSection();
      return S_OK;
    }
    if (!levelFound) {
      // No level at all: the program ends, and the exit status says so.
      DXUTShutdown(kExitSwitchFailed);
      profiler.PopSection();
      return E_FAIL;
    }
    m_boSwitchToUserScenario = false;
    if (!switched) {
      // No other scenario loads (each has shown why): the program stays where it was, and a
      // running demonstration starts its interval again rather than try each frame.
      if (demoRunning && m_pSceneManager) {
        GuiManager* gui = m_pSceneManager->GetGui();
        m_Level.GetCinematicData().StartPlayback(gui ? gui->GetCinematicGui() : nullptr);
      }
    } else if (m_pCamera) {
      m_Level.GetCinematicData().FirstKey(m_pCamera->Motion());
    }
    if (switched && demoRunning && m_pSceneManager) {
      m_pSceneManager->m_boDemoRunning = true;
      GuiManager* gui = m_pSceneManager->GetGui();
      if (gui) gui->m_boGuiVisible = guiVisible;
      m_Level.GetCinematicData().StartPlayback(gui ? gui->GetCinematicGui() : nullptr);
    }
  }
  m_pInputMapper->Update();
  if (m_pSceneManager) m_pSceneManager->OnFrameMove(this);
  // The escape rules clear the action when escape only stopped the demonstration or showed
  // the GUI.
  if (m_pInputMapper->m_boActionFlags[kActionEscape]) DXUTShutdown();
  profiler.PopSection();
  return S_OK;
}

TextureDeviceCache* DemoApplication::GetTextureDeviceCache() { return m_pTextureDeviceCache.Get(); }
TechniqueCache* DemoApplication::GetTechniqueCache() { return m_pTechniqueCache.Get(); }
FontCache* DemoApplication::GetFontCache() { return m_pFontCache.Get(); }
EffectData* DemoApplication::GetEffectData() { return &m_Level.GetEffectData(); }

const CameraMotion* DemoApplication::GetCameraMotion() { return m_pCamera ? &m_pCamera->Motion() : nullptr; }

qv::LevelScene* DemoApplication::GetLevelScene() { return m_pSceneManager.Get(); }

bool DemoApplication::OnLevelLoaded() {
  m_boLevelShown = false;
  m_boMapRefused = false;
  if (!m_pSceneManager) return true;
  m_pSceneManager->SetInputMapper(m_pInputMapper);
  m_pSceneManager->SetCamera(m_pCamera.Get());
  m_boStatisticsText = false;
  // The terrain took its copy of the level's grid, and the simulation takes one of the
  // terrain's: either may run out of memory on a large map.
  const GridData& grid = m_Level.GetGridData();
  const EditableTerrain* terrain = m_pSceneManager->GetTerrain();
  if (!terrain || !terrain->GetEditGrid().HasCells() || terrain->GetEditGrid().NumRow != grid.NumRow ||
      terrain->GetEditGrid().NumCol != grid.NumCol) {
    return false;
  }
  if (!m_pSceneManager->BindTerrainToSimulation()) return false;
  m_pSceneManager->CreateAgentModels();
  return true;
}

void DemoApplication::ReleaseForSwitch() {
  DXUTReleaseFrameworkDeviceObjects();
  OnLostDevice();
  OnDestroyDevice();
  Exit();
}

void DemoApplication::RestoreAfterSwitch() {
  Init();
  OnCreateDevice();
  OnResetDevice();
  DXUTRecreateFrameworkDeviceObjects();
}
