#pragma once
// The demonstration application: the one application object. Before any window exists it
// builds the caches, the camera, the input mapper and the scene objects, binds the keys and
// mouse buttons, lists the scenario files and loads the first one. It routes window messages
// and GUI events, fans the device events out in a fixed order and serves scenario switches at
// the start of a frame.
#include <cstdint>

#include "app/app_base.h"
#include "app/scenario/level.h"
#include "app/scenario/scenario_files.h"
#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "foundation/shared_string.h"

class DemoSceneManager;
class FontCache;
class InputMapper;
class RtsCamera;
class TechniqueCache;
class TextureDeviceCache;

// Splits text into tokens: blanks (bytes that are 32 or less as signed 8-bit values, so every
// byte from 0x80 up too) separate plain tokens; a double quote between tokens starts a quoted
// token that runs to the next double quote. A plain token led by '-' or '/' goes to switches
// without that character; every other token, and every quoted one, goes to words.
void ParseCommandLine(const SharedString& text, ChunkedArray<SharedString>& switches,
                      ChunkedArray<SharedString>& words);

class DemoApplication : public AppBase, public qv::ScenarioHost {
 public:
  static constexpr int kBindingCount = 33;
  // Exit status when a scenario switch finds no level loaded at all (the program ends).
  static constexpr int kExitSwitchFailed = 3;
  // The title dialog's second line: the full path of the current scenario file.
  static constexpr int kScenarioPathControl = 93;

  DemoApplication();
  ~DemoApplication() override;

  // The application object when it is the demonstration (null otherwise).
  static DemoApplication* Current();
  // The application argument of the engine's operations as the demonstration.
  static DemoApplication* FromHost(qv::GraphicsHost* host);

  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnGUIEvent(UINT event, int controlId, CDXUTControl* control) override;
  HRESULT Init() override;
  HRESULT OnCreateDevice() override;
  HRESULT OnResetDevice() override;
  HRESULT OnFrameMove() override;
  HRESULT OnFrameRender() override;
  HRESULT OnLostDevice() override;
  HRESULT OnDestroyDevice() override;
  HRESULT Exit() override;
  HRESULT IsDeviceAcceptable(D3DCAPS9* caps, bool windowed, D3DFORMAT adapterFormat,
                             D3DFORMAT backBufferFormat) override;
  TextureDeviceCache* GetTextureDeviceCache() override;
  TechniqueCache* GetTechniqueCache() override;
  FontCache* GetFontCache() override;
  EffectData* GetEffectData() override;

  // A new texture device cache (the current one from now on) and a new scene manager replace
  // the held ones; the scene manager gets the input mapper.
  void CreateSceneObjects() override;
  // The scene manager, then the texture device cache; both become null.
  void ReleaseSceneObjects();

  // Scenario files (see qv::ScenarioFiles).
  void ScanScenarioFiles() { m_ScenarioFiles.ScanScenarioFiles(); }
  bool LoadLevel(SharedString name) { return m_ScenarioFiles.LoadLevel(name); }
  bool SwitchLevel(SharedString name) { return m_ScenarioFiles.SwitchLevel(name); }
  bool NextLevel(bool toUserScenario, bool* switched = nullptr) {
    return m_ScenarioFiles.NextLevel(toUserScenario, switched);
  }
  bool IsUserScenario() const { return m_ScenarioFiles.IsUserScenario(); }
  bool IsScenarioLoaded() const { return m_ScenarioFiles.IsScenarioLoaded(); }

  // The one quit, whichever way it was asked for (Escape, the window's close button, the end of
  // the session): the user scenario, when current, is saved first (an open terrain stroke
  // committed; a damaged one is never saved over). With `refusable` a person can answer: a
  // failed save refuses the quit once (false, the box says so; see ScenarioFiles::SaveForQuit).
  // Otherwise the failure is shown and the quit goes ahead. An end asked for (a signal) before
  // the level loaded last was first shown cut its loading short: nothing is saved. True: the
  // program may end.
  bool SaveForQuit(bool refusable);

  // Asks for a switch at the start of the next frame: the next scenario, or with
  // toUserScenario the user scenario ("Experiment").
  void RequestSwitch(bool toUserScenario) {
    m_boSwitchRequested = true;
    if (toUserScenario) m_boSwitchToUserScenario = true;
  }

  DemoLevel& GetLevel() { return m_Level; }
  DemoSceneManager* GetSceneManager() const { return m_pSceneManager.Get(); }
  RtsCamera* GetCamera() const { return m_pCamera.Get(); }
  InputMapper* GetInputMapper() const { return m_pInputMapper.Get(); }
  qv::ScenarioFiles& GetScenarioFiles() { return m_ScenarioFiles; }
  // The left button as the last mouse message reported it.
  bool IsLeftButtonDown() const { return m_boLeftButtonDown; }

  // qv::ScenarioHost
  const CameraMotion* GetCameraMotion() override;
  qv::LevelScene* GetLevelScene() override;
  bool OnLevelLoaded() override;
  void ReleaseForSwitch() override;
  void RestoreAfterSwitch() override;

  bool m_boSwitchRequested = false;
  bool m_boSwitchToUserScenario = false;
  ChunkedArray<SharedString> m_Switches{32};
  ChunkedArray<SharedString> m_Words{32};

 private:
  // The 33 bindings of the program's keys and mouse buttons.
  void AddBindings();
  // After a device reset or a frame, where the terrain is built: a level not yet shown whose
  // terrain could not be made for lack of memory is told and left for the next scenario.
  void CheckTerrainBuild();

  CountedPtr<TextureDeviceCache> m_pTextureDeviceCache;
  CountedPtr<TechniqueCache> m_pTechniqueCache;
  CountedPtr<FontCache> m_pFontCache;
  DemoLevel m_Level;
  CountedPtr<DemoSceneManager> m_pSceneManager;
  CountedPtr<RtsCamera> m_pCamera;
  CountedPtr<InputMapper> m_pInputMapper;
  // The scenario list, current scenario, loaded flag and current file name.
  qv::ScenarioFiles m_ScenarioFiles{m_Level, *this};
  bool m_boLeftButtonDown = false;
  // A frame has shown the level loaded last, its terrain built with no end asked for meanwhile.
  bool m_boLevelShown = false;
  // The level loaded last was refused for a terrain that could not be made.
  bool m_boMapRefused = false;
};
