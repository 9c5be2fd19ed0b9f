#pragma once
// Small pieces shared by the demonstration scene manager's input, selection, placement,
// terrain-tool and action files.
#include <cstdint>

#include "platform/d3d9/d3dx9_math.h"

class DemoSceneManager;
class SceneGraph;
class SceneManager;

namespace qv {

// Action numbers of the input mapper that the demonstration reads or raises.
enum DemoAction : int {
  kActionEscape = 1,
  kActionHelp = 2,
  kActionScrollLeft = 3,
  kActionScrollRight = 4,
  kActionScrollForward = 5,
  kActionScrollBack = 6,
  kActionAlignCamera = 13,
  kActionResetCamera = 14,
  kActionUndo = 16,
  kActionRedo = 17,
  kActionMetrics = 18,
  kActionWireframe = 19,
  kActionNormals = 21,
  kActionNextDiagnostic = 23,
  kActionCameraHeight = 25,
  kActionLeftPress = 30,
  kActionLeftDrag = 31,
  kActionLeftRelease = 32,
  kActionCtrlLeftPress = 33,
  kActionCtrlLeftDrag = 34,
  kActionCtrlLeftRelease = 35,
  kActionRightPress = 36,
  kActionRightDrag = 37,
  kActionRightRelease = 38,
  kActionStartDemo = 39,
  kActionStopDemo = 40,
  kActionHideGui = 41,
  kActionNextScenario = 42,
  kActionExperiment = 43,
  kActionTimingTest = 44,
  kActionWebPage = 45,
  kActionPanelKeyX = 46,
  kActionPanelKeyS = 47,
  kActionPanelKeyG = 48,
  kActionFractal = 49,
  kActionSmooth = 50,
  kActionFlatten = 51,
  kActionMaze = 52,
  kActionHeightAdjust = 53,
  kActionTextureMap = 54,
  kActionClearCommands = 55,
  kActionDelete = 56,
  kActionDeleteAll = 57,
  kActionAgentVelocity = 58,
  kActionCaptureKey = 59,
  kActionDeleteKey = 60,
  kActionModifyKey = 61,
  kActionFirstKey = 62,
  kActionNextKey = 63,
  kActionPrevKey = 64,
  kActionLastKey = 65,
  kActionAddText = 66,
  kActionDeleteText = 67,
  kActionFirstText = 68,
  kActionNextText = 69,
  kActionPrevText = 70,
  kActionSave = 71,
};

// Node flag bits the selection tools give the object nodes.
constexpr uint32_t kNodeSelected = 4;
constexpr uint32_t kNodeInCtrlRect = 8;
constexpr uint32_t kNodeMoveTarget = 16;

// A float truncated toward zero, saturated to the int range; NaN gives 0. Settings read from
// scenario files may hold any float, and a plain conversion of an out-of-range value is
// undefined.
int32_t TruncateToInt(float value);

// Picks the terrain along the segment from start to end (terrain nodes only, no node flags
// changed). The scene's last hit is cleared first, so true and the scene's hit fields mean
// this pick hit, never an earlier one.
bool PickTerrainSegment(SceneGraph& scene, const D3DXVECTOR3& start, const D3DXVECTOR3& end);
// The same under a screen point, through the scene manager's camera.
bool PickTerrainAt(SceneManager& scene, const D3DXVECTOR2& point);

// The right-button part of the action handler: target rectangle and, on a click that hits
// the terrain, the movement order.
void RunMoveOrder(DemoSceneManager& scene);

}  // namespace qv
