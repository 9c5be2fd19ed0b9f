// The action handler: the actions set in this frame, tested in one fixed order; several may run
// in one frame. Demonstration start and stop, scenario switches, whole-map terrain operations
// with the commit after each, camera keys and caption texts, saving, the timing test, the web
// page, and last the right-button movement order.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "app/demo_action_handler.h"
#include "app/demo_application.h"
#include "app/demo_scene_manager.h"
#include "app/demo_tool_support.h"
#include "app/editable_terrain.h"
#include "app/gui_manager.h"
#include "graphics/rts_camera_controller.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/simulation_manager.h"

extern char** environ;

namespace qv {

// A reserved name: the program ships without a real maker's site.
const char kMakerWebPageAddress[] = "https://www.kestrune-games.example/";

namespace {

WebPageOpener g_opener = nullptr;

}  // namespace

void OpenWebPage(const char* address) {
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(address), nullptr};
  pid_t pid = 0;
  // No shell: the address is one argument whatever it holds.
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return;
  // Each opener is waited for on a thread of its own, so none is left a zombie however
  // quickly the button is pressed again; only this child is waited for (SDL waits for the
  // processes of its own boxes).
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void SetWebPageOpener(WebPageOpener opener) { g_opener = opener; }

}  // namespace qv

namespace {

// GUI control whose text is the timing files' name prefix: the title's second line, the
// full path of the current scenario file.
constexpr int kScenarioPathControl = 93;

}  // namespace

void DemoSceneManager::HandleActions(qv::GraphicsHost* application) {
  InputMapper* mapper = GetInputMapper().Get();
  if (!mapper || !m_pLevel || !m_pGui || !m_pCamera || !m_pTerrain) return;
  const bool* actions = mapper->m_boActionFlags;
  CinematicData& cinematic = m_pLevel->GetCinematicData();
  SimulationManager& simulation = m_pLevel->GetSimulationManager();
  CameraMotion& camera = m_pCamera->Motion();
  qv::CinematicGui* cinematicGui = m_pGui->GetCinematicGui();
  EditableTerrain& terrain = *m_pTerrain;
  DemoApplication* demo = DemoApplication::FromHost(application);

  if (actions[qv::kActionTimingTest]) cinematic.RunTimingTest(m_pGui->GetControlText(kScenarioPathControl), simulation);
  if (actions[qv::kActionStartDemo]) {
    m_boDemoRunning = true;
    cinematic.StartPlayback(cinematicGui);
  }
  if (actions[qv::kActionNextScenario] && demo) demo->RequestSwitch(false);
  if (actions[qv::kActionHideGui]) m_pGui->m_boGuiVisible = false;
  if (actions[qv::kActionStopDemo]) {
    m_boDemoRunning = false;
    if (cinematic.GetKeyCount() > 0) {
      cinematic.FirstKey(camera);
      SyncControls();
    }
  }
  if (actions[qv::kActionWebPage]) {
    if (qv::g_opener) {
      qv::g_opener(qv::kMakerWebPageAddress);
    } else {
      qv::OpenWebPage(qv::kMakerWebPageAddress);
    }
  }

  // Whole-map operations: the height bands first, the commit after each. Several may run in
  // one frame ("All Passable" flattens, then textures by height).
  if (actions[qv::kActionFractal]) {
    UpdateHeightBandTextures(application);
    terrain.GenerateFractal(m_fFractalRange, m_fFractalRoughness, m_fFractalDecay, m_boFractalAdd);
    CommitTerrainEdit();
  }
  if (actions[qv::kActionSmooth]) {
    UpdateHeightBandTextures(application);
    terrain.SmoothHeights(qv::TruncateToInt(m_fScale));
    CommitTerrainEdit();
  }
  if (actions[qv::kActionMaze]) {
    UpdateHeightBandTextures(application);
    terrain.GenerateMaze(qv::TruncateToInt(m_fScale));
    CommitTerrainEdit();
  }
  if (actions[qv::kActionFlatten]) {
    UpdateHeightBandTextures(application);
    terrain.Flatten(0.0f);
    CommitTerrainEdit();
  }
  if (actions[qv::kActionHeightAdjust]) {
    UpdateHeightBandTextures(application);
    terrain.AddToAll(m_fHeightAdjust);
    CommitTerrainEdit();
  }
  if (actions[qv::kActionTextureMap]) {
    UpdateHeightBandTextures(application);
    terrain.TextureByHeight();
    CommitTerrainEdit();
  }

  if (actions[qv::kActionClearCommands]) cinematic.ClearCommands();
  if (actions[qv::kActionCaptureKey]) cinematic.CaptureKey(camera);
  if (actions[qv::kActionModifyKey]) cinematic.ModifyKey(camera);
  if (actions[qv::kActionDeleteKey]) {
    cinematic.DeleteKey(camera);
    SyncControls();
  }
  if (actions[qv::kActionFirstKey] && cinematic.GetKeyCount() > 0) {
    cinematic.FirstKey(camera);
    SyncControls();
  }
  if (actions[qv::kActionLastKey] && cinematic.GetKeyCount() > 0) {
    cinematic.LastKey(camera);
    SyncControls();
  }
  if (actions[qv::kActionNextKey] && cinematic.GetKeyCount() > 0) {
    cinematic.NextKey(camera);
    SyncControls();
  }
  if (actions[qv::kActionPrevKey] && cinematic.GetKeyCount() > 0) {
    cinematic.PrevKey(camera);
    SyncControls();
  }
  if (actions[qv::kActionAddText]) cinematic.AddText(cinematicGui);
  if (actions[qv::kActionDeleteText]) cinematic.DeleteText(cinematicGui);
  if (actions[qv::kActionFirstText]) cinematic.FirstText(cinematicGui);
  if (actions[qv::kActionNextText]) cinematic.NextText(cinematicGui);
  if (actions[qv::kActionPrevText]) cinematic.PrevText(cinematicGui);

  if (actions[qv::kActionAgentVelocity]) {
    // The velocity slider re-speeds the selected units; buildings leave the selection.
    m_Command.m_command = kCommandMove;
    m_Command.FilterSources();
    for (int i = 0; i < m_Command.m_sources.Count(); ++i) {
      if (Agent* source = m_Command.m_sources.At(i).Get()) source->m_fAgentVelocity = m_fNewAgentVelocity;
    }
  }
  if (actions[qv::kActionSave]) {
    if (demo) {
      demo->GetScenarioFiles().SaveLevel();
    } else {
      qv::SaveLevelShowingFailure(*m_pLevel);
    }
  }
  if (actions[qv::kActionExperiment] && demo) demo->RequestSwitch(true);
  // Undo and redo: the same three steps as every commit, without the height-band refresh.
  if (actions[qv::kActionUndo]) {
    terrain.Undo();
    CommitTerrainEdit();
  }
  if (actions[qv::kActionRedo]) {
    terrain.Redo();
    CommitTerrainEdit();
  }

  qv::RunMoveOrder(*this);
}
