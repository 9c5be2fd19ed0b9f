// The demonstration scene manager's input step: GUI events into tools, settings and actions;
// screen-edge scrolling, the escape rules and the editor-panel key sequence; the action
// handler and the current tool; the view switches; the camera kept above the ground.
#include <cmath>

#include "app/demo_application.h"
#include "app/demo_scene_manager.h"
#include "app/demo_tool_support.h"
#include "app/editable_terrain.h"
#include "app/gui_manager.h"
#include "graphics/rts_camera_controller.h"
#include "graphics/sg_basic_nodes.h"
#include "graphics/sg_switch_node.h"
#include "platform/dxut/dxut.h"

namespace {

// Pixels from the window's edge within which the mouse scrolls the camera.
constexpr float kScrollMargin = 10.0f;
// A camera closer than this to the ground is put back kGroundClearance above it.
constexpr float kGroundTouch = 0.1f;
constexpr float kGroundClearance = 0.11f;
// "Demo Speed" wheel step and its range.
constexpr int kDemoSpeedStep = 5;
constexpr int kDemoSpeedMin = 1;
constexpr int kDemoSpeedMax = 100;

// GUI control ids read or written here.
enum Control : int {
  kAddNoise = 108,
  kBrushSize = 109,
  kAgentVelocity = 113,
  kFractalRange = 114,
  kFractalRoughness = 115,
  kFractalDecay = 116,
  kHeightAdjustSlider = 117,
  kScale = 118,
  kTargetGroupTight = 121,
  kInternalPathMode = 122,
  kCollisionA = 124,
  kCollisionB = 125,
  kPathMetricsA = 126,
  kPathMetricsB = 127,
  kDiagnostics = 128,
  kRealTimeDiagnostics = 129,
  kScenarioInterval = 134,
  kDemoTextEdit = 143,
  kDemoSpeed = 158,
  kCameraSpeed = 161,
};

bool IsToolId(int id) { return (id >= 50 && id <= 59) || (id >= 110 && id <= 112); }

// The overlay toggle shows the tile overlays while either diagnostics flag is on.
void ShowOverlaysForDiagnostics(SceneGraph& scene, const SimulationManager& simulation) {
  if (SGToggleNode* toggle = scene.OverlayToggle()) {
    toggle->SetVisible(simulation.Diagnostics || simulation.RealTimeDiagnostics);
  }
}

// The actions that change the terrain outside a stroke.
bool TerrainEditRaised(const bool* actions) {
  for (const int action : {qv::kActionFractal, qv::kActionSmooth, qv::kActionMaze, qv::kActionFlatten,
                           qv::kActionHeightAdjust, qv::kActionTextureMap, qv::kActionUndo, qv::kActionRedo}) {
    if (actions[action]) return true;
  }
  return false;
}

}  // namespace

void DemoSceneManager::HandleInput(qv::GraphicsHost* application) {
  InputMapper* mapper = GetInputMapper().Get();
  if (!mapper || !m_pLevel || !m_pGui || !m_pCamera) {
    // Nothing loaded yet: only the camera reads its input.
    SceneManager::HandleCameraInput(application);
    return;
  }
  bool* actions = mapper->m_boActionFlags;

  ProcessGuiEvents();

  // Screen-edge scrolling, as the arrow keys would.
  const D3DXVECTOR2& cursor = mapper->CursorPosition();
  if (cursor.x >= 0.0f) {
    const D3DSURFACE_DESC* backBuffer = DXUTGetBackBufferSurfaceDesc();
    const float width = backBuffer ? static_cast<float>(backBuffer->Width) : 0.0f;
    const float height = backBuffer ? static_cast<float>(backBuffer->Height) : 0.0f;
    if (cursor.x < kScrollMargin) actions[qv::kActionScrollLeft] = true;
    if (cursor.x > width - kScrollMargin) actions[qv::kActionScrollRight] = true;
    if (cursor.y < kScrollMargin) actions[qv::kActionScrollForward] = true;
    if (cursor.y > height - kScrollMargin) actions[qv::kActionScrollBack] = true;
  }

  if (actions[qv::kActionHelp]) m_pGui->m_boHelpShown = !m_pGui->m_boHelpShown;
  if (actions[qv::kActionEscape]) HandleEscape(application);

  // ctrl+X, ctrl+S, ctrl+G inverts the editor panels; other input never resets the sequence.
  switch (EditorPanelSequence) {
    case 0:
      if (actions[qv::kActionPanelKeyX]) EditorPanelSequence = 1;
      break;
    case 1:
      if (actions[qv::kActionPanelKeyS]) EditorPanelSequence = 2;
      break;
    case 2:
      if (actions[qv::kActionPanelKeyG]) {
        EditorPanelsHidden = !EditorPanelsHidden;
        EditorPanelSequence = 0;
      }
      break;
    default:
      EditorPanelSequence = 0;
      break;
  }

  // An open stroke is committed when its tool stops running (another tool chosen, the
  // demonstration started) and before another edit or an undo takes the terrain: its undo
  // record must hold the cells as they were before the stroke and nothing else.
  if (m_boDemoRunning || m_nTool != m_nStrokeTool || TerrainEditRaised(actions)) EndTerrainStroke();

  if (m_boDemoRunning) {
    // A left click stops the demonstration (and shows the GUI), a right click moves on to the
    // next scenario, the wheel steps the demonstration's speed. No tool runs.
    if (actions[qv::kActionLeftRelease]) HandleEscape(application);
    if (actions[qv::kActionRightRelease]) actions[qv::kActionNextScenario] = true;
    D3DXVECTOR2 position, delta;
    if (mapper->QueryAction(qv::kActionCameraHeight, &position, &delta)) {
      int speed = m_pGui->GetSliderValue(kDemoSpeed);
      if (delta.y > 0.0f) speed += kDemoSpeedStep;
      if (delta.y < 0.0f) speed -= kDemoSpeedStep;
      if (speed >= kDemoSpeedMin && speed <= kDemoSpeedMax) {
        m_pLevel->GetCinematicData().m_Path.m_fCameraSpeed = static_cast<float>(speed);
        SyncControls();
      }
    }
    HandleActions(application);
  } else {
    HandleActions(application);
    switch (m_nTool) {
      case 50:
      case 51:
        RunSelectTool();
        break;
      case 52:
      case 53:
      case 54:
      case 59:
      case 110:
      case 111:
      case 112:
        RunTerrainTool(application);
        break;
      case 55:
      case 56:
      case 57:
      case 58:
        RunPlacementTool();
        break;
      default:
        break;
    }
  }

  ApplyViewActions(application);

  // Keep the camera above the ground: a camera nearly touching the terrain straight below it
  // is stopped vertically and put just above it.
  CameraMotion& motion = m_pCamera->Motion();
  const D3DXVECTOR3 eye(motion.X.value, motion.Y.value, motion.Z.value);
  SceneGraph& scene = GetSceneGraph();
  if (qv::PickTerrainSegment(scene, eye, D3DXVECTOR3(eye.x, -eye.y, eye.z))) {
    const D3DXVECTOR3 d(scene.hitPoint.x - eye.x, scene.hitPoint.y - eye.y, scene.hitPoint.z - eye.z);
    if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < kGroundTouch) {
      motion.Y.acceleration = 0.0f;
      motion.Y.velocity = 0.0f;
      motion.Y.value = scene.hitPoint.y + kGroundClearance;
    }
  }

  SceneManager::HandleCameraInput(application);
}

void DemoSceneManager::ProcessGuiEvents() {
  InputMapper* mapper = GetInputMapper().Get();
  if (!mapper || !m_pGui || !m_pLevel) return;
  bool* actions = mapper->m_boActionFlags;

  // Once per process: the program opens in the self-running demonstration, GUI hidden.
  if (DemoAutoStart) {
    actions[qv::kActionStartDemo] = true;
    actions[qv::kActionHideGui] = true;
    DemoAutoStart = 0;
  }

  GuiManager& gui = *m_pGui;
  SimulationManager& simulation = m_pLevel->GetSimulationManager();
  CinematicData& cinematic = m_pLevel->GetCinematicData();
  int32_t id = 0;
  while (gui.PopEvent(&id)) {
    if (IsToolId(id)) {
      m_nTool = id;
      continue;
    }
    switch (id) {
      case 94: actions[qv::kActionTextureMap] = true; break;
      case 95: actions[qv::kActionFractal] = true; break;
      case 96: actions[qv::kActionSmooth] = true; break;
      case 97: actions[qv::kActionFlatten] = true; break;
      case 98:
        actions[qv::kActionFlatten] = true;
        actions[qv::kActionTextureMap] = true;
        break;
      case 99:
        m_fHeightAdjust = 32.0f;
        actions[qv::kActionHeightAdjust] = true;
        actions[qv::kActionTextureMap] = true;
        break;
      case 100:
        actions[qv::kActionMaze] = true;
        actions[qv::kActionTextureMap] = true;
        break;
      case 101: actions[qv::kActionHeightAdjust] = true; break;
      case 102: actions[qv::kActionUndo] = true; break;
      case 103: actions[qv::kActionRedo] = true; break;
      case 104: actions[qv::kActionWebPage] = true; break;
      case 105: actions[qv::kActionHelp] = true; break;
      case 106: gui.m_boHelpShown = false; break;
      case 107:
        m_nTool = kToolTestMovement;
        actions[qv::kActionExperiment] = true;
        break;
      case kAddNoise: m_boFractalAdd = gui.GetCheckBoxChecked(id); break;
      case kBrushSize: m_fBrushSize = static_cast<float>(gui.GetSliderValue(id)); break;
      case kAgentVelocity:
        m_fNewAgentVelocity = static_cast<float>(gui.GetSliderValue(id));
        actions[qv::kActionAgentVelocity] = true;
        break;
      case kFractalRange: m_fFractalRange = static_cast<float>(gui.GetSliderValue(id)); break;
      case kFractalRoughness: m_fFractalRoughness = static_cast<float>(gui.GetSliderValue(id)) * 0.01f; break;
      case kFractalDecay: m_fFractalDecay = static_cast<float>(gui.GetSliderValue(id)) * 0.01f; break;
      case kHeightAdjustSlider: m_fHeightAdjust = static_cast<float>(gui.GetSliderValue(id)); break;
      case kScale: m_fScale = static_cast<float>(gui.GetSliderValue(id)); break;
      case 119: actions[qv::kActionAlignCamera] = true; break;
      case 120: actions[qv::kActionResetCamera] = true; break;
      case kTargetGroupTight: simulation.TargetGroupType = gui.GetCheckBoxChecked(id) ? 1 : 0; break;
      case kInternalPathMode: simulation.InternalPathMode = gui.GetCheckBoxChecked(id); break;
      case 123: actions[qv::kActionMetrics] = true; break;
      case kCollisionA:
      case kCollisionB: {
        const bool on = gui.GetCheckBoxChecked(id);
        simulation.SetCollisionDetect(on);
        gui.SetCheckBoxChecked(id == kCollisionA ? kCollisionB : kCollisionA, on);
        break;
      }
      case kPathMetricsA:
      case kPathMetricsB: {
        const bool on = gui.GetCheckBoxChecked(id);
        gui.m_boStatisticsShown = on;
        gui.SetCheckBoxChecked(id == kPathMetricsA ? kPathMetricsB : kPathMetricsA, on);
        break;
      }
      case kDiagnostics:
        simulation.Diagnostics = gui.GetCheckBoxChecked(id);
        ShowOverlaysForDiagnostics(GetSceneGraph(), simulation);
        break;
      case kRealTimeDiagnostics:
        simulation.RealTimeDiagnostics = gui.GetCheckBoxChecked(id);
        ShowOverlaysForDiagnostics(GetSceneGraph(), simulation);
        break;
      case 130: actions[qv::kActionWireframe] = true; break;
      case 131: actions[qv::kActionNormals] = true; break;
      case 132: actions[qv::kActionNextDiagnostic] = true; break;
      case 133: actions[qv::kActionNextScenario] = true; break;
      case kScenarioInterval: cinematic.m_fScenarioInterval = static_cast<float>(gui.GetSliderValue(id)); break;
      case 135: actions[qv::kActionTimingTest] = true; break;
      case 136: actions[qv::kActionEscape] = true; break;
      case 137: actions[qv::kActionStartDemo] = true; break;
      case 138:
        actions[qv::kActionStartDemo] = true;
        actions[qv::kActionHideGui] = true;
        break;
      case 139: actions[qv::kActionStopDemo] = true; break;
      case 140: actions[qv::kActionHideGui] = true; break;
      case 141: actions[qv::kActionDeleteAll] = true; break;
      case 142: actions[qv::kActionClearCommands] = true; break;
      case kDemoTextEdit: {
        const bool on = gui.GetCheckBoxChecked(id);
        cinematic.SetTextEditing(on, gui.GetCinematicGui());
        gui.m_boTextEditing = on;
        break;
      }
      case 144: actions[qv::kActionAddText] = true; break;
      case 145: actions[qv::kActionDeleteText] = true; break;
      case 146: actions[qv::kActionFirstText] = true; break;
      case 147: actions[qv::kActionNextText] = true; break;
      case 148: actions[qv::kActionPrevText] = true; break;
      case 153: actions[qv::kActionCaptureKey] = true; break;
      case 154: actions[qv::kActionModifyKey] = true; break;
      case 155: actions[qv::kActionDeleteKey] = true; break;
      case 156: actions[qv::kActionNextKey] = true; break;
      case 157: actions[qv::kActionPrevKey] = true; break;
      case kDemoSpeed: {
        const int value = gui.GetSliderValue(id);
        if (value > 0) {
          cinematic.m_Path.m_fCameraSpeed = static_cast<float>(value);
          simulation.SimulationSpeed = static_cast<float>(value);
        }
        break;
      }
      case 159: actions[qv::kActionSave] = true; break;
      case kCameraSpeed: {
        const int value = gui.GetSliderValue(id);
        if (value > 0) m_pCamera->Motion().Speed = static_cast<float>(value);
        break;
      }
      case 162: actions[qv::kActionFirstKey] = true; break;
      case 163: actions[qv::kActionLastKey] = true; break;
      default: break;  // ids without an effect here are dropped
    }
  }
}

void DemoSceneManager::HandleEscape(qv::GraphicsHost* application) {
  InputMapper* mapper = GetInputMapper().Get();
  if (!mapper || !m_pGui) return;
  bool* actions = mapper->m_boActionFlags;

  DemoApplication* demo = DemoApplication::FromHost(application);
  const bool quitting = actions[qv::kActionEscape] && m_pGui->m_boGuiVisible && !m_boDemoRunning;
  if (demo && m_pLevel && quitting) {
    // The program's one quit; it stays open when its save failed.
    if (!demo->SaveForQuit(true)) actions[qv::kActionEscape] = false;
  } else if (demo && m_pLevel && demo->IsUserScenario()) {
    // The file holds what the terrain shows: an open stroke is committed first.
    EndTerrainStroke();
    demo->GetScenarioFiles().SaveUnlessDamaged();
  }
  // The escape that shows the GUI or stops the demonstration does not quit.
  if (!m_pGui->m_boGuiVisible) {
    m_pGui->m_boGuiVisible = true;
    actions[qv::kActionEscape] = false;
  }
  if (m_boDemoRunning) {
    actions[qv::kActionEscape] = false;
    actions[qv::kActionStopDemo] = true;
  }
}

void DemoSceneManager::ApplyViewActions(qv::GraphicsHost* application) {
  InputMapper* mapper = GetInputMapper().Get();
  if (!mapper) return;
  const bool* actions = mapper->m_boActionFlags;

  if (actions[qv::kActionNextDiagnostic]) {
    if (SGSwitchNode* overlays = GetSceneGraph().OverlaySwitch()) overlays->SelectNext();
  }
  if (actions[qv::kActionMetrics]) {
    ToggleDiagnostics();
    if (AppBase* app = dynamic_cast<AppBase*>(application)) app->m_boStatisticsText = !app->m_boStatisticsText;
  }
  if (actions[qv::kActionWireframe]) ToggleWireframe();
  if (actions[qv::kActionNormals]) ToggleNormals();
}

void DemoSceneManager::SyncControls() {
  if (!m_pGui || !m_pLevel || !m_pCamera) return;
  GuiManager& gui = *m_pGui;
  const CinematicData& cinematic = m_pLevel->GetCinematicData();
  const SimulationManager& simulation = m_pLevel->GetSimulationManager();
  using qv::TruncateToInt;

  gui.SetSliderValue(kCameraSpeed, TruncateToInt(m_pCamera->Motion().Speed));
  gui.SetSliderValue(kDemoSpeed, TruncateToInt(cinematic.m_Path.m_fCameraSpeed));
  gui.SetRadioButtonChecked(m_nTool);
  gui.SetSliderValue(kScenarioInterval, TruncateToInt(cinematic.m_fScenarioInterval));
  gui.SetSliderValue(kFractalRange, TruncateToInt(m_fFractalRange));
  gui.SetSliderValue(kFractalRoughness, TruncateToInt(m_fFractalRoughness * 100.0f));
  gui.SetSliderValue(kFractalDecay, TruncateToInt(m_fFractalDecay * 100.0f));
  gui.SetSliderValue(kHeightAdjustSlider, TruncateToInt(m_fHeightAdjust));
  gui.SetSliderValue(kScale, TruncateToInt(m_fScale));
  gui.SetCheckBoxChecked(kAddNoise, m_boFractalAdd);
  gui.SetSliderValue(kBrushSize, TruncateToInt(m_fBrushSize));
  gui.SetSliderValue(kAgentVelocity, TruncateToInt(m_fNewAgentVelocity));
  gui.SetCheckBoxChecked(kCollisionB, simulation.CollisionDetect());
  gui.SetCheckBoxChecked(kCollisionA, simulation.CollisionDetect());
  gui.SetCheckBoxChecked(kTargetGroupTight, simulation.TargetGroupType == 1);
  gui.SetCheckBoxChecked(kInternalPathMode, simulation.InternalPathMode);
}
