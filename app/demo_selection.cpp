// Selection of agents with the left button ("Test Movement", "Record Commands"), the target
// rectangle and movement order of the right button, and the picks they share.
#include <cmath>
#include <limits>

#include "app/demo_scene_manager.h"
#include "app/demo_tool_support.h"
#include "app/gui_manager.h"
#include "graphics/camera.h"
#include "graphics/sg_switch_node.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

// A press and release at most this far apart (pixels) are a click, which picks the terrain.
constexpr float kClickDiagonal = 3.0f;

D3DXVECTOR2 ActionPosition(InputMapper& mapper, int action) {
  D3DXVECTOR2 position, delta;
  mapper.QueryAction(static_cast<uint32_t>(action), &position, &delta);
  return position;
}

void ShowRect(DemoSceneManager& scene) {
  scene.ShowSelectionRect(scene.m_SelStart[0], scene.m_SelStart[1], scene.m_SelEnd[0], scene.m_SelEnd[1]);
}

void StartRect(DemoSceneManager& scene, const D3DXVECTOR2& position) {
  scene.m_SelStart[0] = scene.m_SelEnd[0] = position.x;
  scene.m_SelStart[1] = scene.m_SelEnd[1] = position.y;
}

void EndRect(DemoSceneManager& scene, const D3DXVECTOR2& position) {
  scene.m_SelEnd[0] = position.x;
  scene.m_SelEnd[1] = position.y;
}

}  // namespace

namespace qv {

int32_t TruncateToInt(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

bool PickTerrainSegment(SceneGraph& scene, const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
  scene.hit = false;
  scene.SetPickRay(start, end);
  scene.pickMode = SceneGraph::kPickTerrain;
  scene.Pick(SGNode::kFlagEnabled, 0);
  return scene.hit;
}

bool PickTerrainAt(SceneManager& scene, const D3DXVECTOR2& point) {
  PickRay ray;
  scene.GetCamera().GetPickRay(point, ray);
  return PickTerrainSegment(scene.GetSceneGraph(), ray.nearPoint, ray.farPoint);
}

void RunMoveOrder(DemoSceneManager& scene) {
  InputMapper* mapper = scene.GetInputMapper().Get();
  if (!mapper || !scene.m_pLevel) return;
  const bool* actions = mapper->m_boActionFlags;

  if (actions[kActionRightPress]) {
    if (scene.m_nTool != DemoSceneManager::kToolRecordCommands) scene.m_nTool = DemoSceneManager::kToolTestMovement;
    scene.SyncControls();
    StartRect(scene, ActionPosition(*mapper, kActionRightPress));
    scene.PickInRect(kNodeMoveTarget);
    ShowRect(scene);
  }
  if (actions[kActionRightDrag]) {
    EndRect(scene, ActionPosition(*mapper, kActionRightDrag));
    scene.PickInRect(kNodeMoveTarget);
    ShowRect(scene);
  }
  if (actions[kActionRightRelease]) {
    SceneGraph& graph = scene.GetSceneGraph();
    graph.hit = false;  // only this release's click may give the order
    EndRect(scene, ActionPosition(*mapper, kActionRightRelease));
    scene.PickInRect(kNodeMoveTarget);
    scene.HideSelectionRect();

    ChunkedArray<CountedPtr<SGNode>> nodes(32);
    graph.CollectNodes(SGNode::kFlagEnabled, kNodeMoveTarget, nodes);
    Command& command = scene.m_Command;
    scene.CollectObjects(nodes, command.m_targets);

    if (graph.hit) {
      command.m_uTileIDTarget = graph.hitTile;
      command.m_boTileIDValid = true;
      // The tile overlays of earlier orders go.
      if (SGSwitchNode* overlays = graph.OverlaySwitch()) overlays->Clear(scene.GetDeviceObjects());
      command.m_command = kCommandMove;
      command.FilterSources();
      if (scene.m_nTool == DemoSceneManager::kToolRecordCommands) {
        scene.m_pLevel->GetCinematicData().RecordCommand(command);
      }
      scene.m_pLevel->GetSimulationManager().ExecuteCommand(command);
    }
  }
}

}  // namespace qv

void DemoSceneManager::PickInRect(uint32_t mask) {
  SceneGraph& scene = GetSceneGraph();
  Camera& camera = GetCamera();
  const float dx = m_SelEnd[0] - m_SelStart[0];
  const float dy = m_SelEnd[1] - m_SelStart[1];
  if (std::sqrt(dx * dx + dy * dy) <= kClickDiagonal) {
    // A click: the terrain under the cursor (no node flags change in terrain mode).
    PickRay ray;
    camera.GetPickRay(D3DXVECTOR2(m_SelStart[0], m_SelStart[1]), ray);
    scene.SetPickRay(ray.nearPoint, ray.farPoint);
    scene.pickMode = SceneGraph::kPickTerrain;
    scene.Pick(SGNode::kFlagEnabled, 0);
  }
  // Every object node reached gets the mask bit when its object lies in the rectangle's
  // volume and loses it otherwise.
  camera.GetRectVolume(m_SelStart[0], m_SelStart[1], m_SelEnd[0], m_SelEnd[1], m_SelVolume);
  scene.SetPickVolume(m_SelVolume);
  scene.pickMode = SceneGraph::kPickObjects;
  scene.Pick(SGNode::kFlagEnabled, mask);
}

void DemoSceneManager::RunSelectTool() {
  InputMapper* mapper = GetInputMapper().Get();
  if (!mapper || !m_pLevel) return;
  const bool* actions = mapper->m_boActionFlags;
  SceneGraph& scene = GetSceneGraph();

  if (actions[qv::kActionLeftPress]) {
    m_Command.m_command = 0;
    m_Command.m_boTileIDValid = false;
    m_Command.m_uTileIDTarget = -1;
    m_Command.m_sources.Clear();
    m_Command.m_targets.Clear();
    StartRect(*this, ActionPosition(*mapper, qv::kActionLeftPress));
    PickInRect(qv::kNodeSelected);
    ShowRect(*this);
  }
  if (actions[qv::kActionLeftDrag]) {
    EndRect(*this, ActionPosition(*mapper, qv::kActionLeftDrag));
    PickInRect(qv::kNodeSelected);
    ShowRect(*this);
  }
  if (actions[qv::kActionLeftRelease]) {
    EndRect(*this, ActionPosition(*mapper, qv::kActionLeftRelease));
    PickInRect(qv::kNodeSelected);
    HideSelectionRect();
    ChunkedArray<CountedPtr<SGNode>> nodes(32);
    scene.CollectNodes(SGNode::kFlagEnabled, qv::kNodeSelected, nodes);
    CollectObjects(nodes, m_Command.m_sources);
  }
  if (actions[qv::kActionDelete]) RemoveObjectsFromMap(m_Command.m_sources);
  if (actions[qv::kActionDeleteAll]) m_pLevel->GetSimulationManager().RemoveAllFromMap();
  if (actions[qv::kActionCtrlLeftPress]) {
    StartRect(*this, ActionPosition(*mapper, qv::kActionCtrlLeftPress));
    PickInRect(qv::kNodeInCtrlRect);
    ShowRect(*this);
  }
  if (actions[qv::kActionCtrlLeftDrag]) {
    EndRect(*this, ActionPosition(*mapper, qv::kActionCtrlLeftDrag));
    PickInRect(qv::kNodeInCtrlRect);
    ShowRect(*this);
  }
  if (actions[qv::kActionCtrlLeftRelease]) {
    EndRect(*this, ActionPosition(*mapper, qv::kActionCtrlLeftRelease));
    PickInRect(qv::kNodeInCtrlRect);
    HideSelectionRect();
    // Nodes inside the ctrl rectangle lose that bit and have their selection inverted; the
    // command's sources wait for the next plain release.
    scene.ToggleFlags(SGNode::kFlagEnabled, qv::kNodeSelected, qv::kNodeInCtrlRect);
  }
}

void DemoSceneManager::CollectObjects(ChunkedArray<CountedPtr<SGNode>>& nodes, ChunkedArray<CountedPtr<Agent>>& objects) {
  if (objects.PageCount() > 0) objects.SetCount(0);
  if (!m_pLevel) return;
  const SimulationManager& simulation = m_pLevel->GetSimulationManager();
  for (int i = 0; i < nodes.Count(); ++i) {
    const SGNode* node = nodes.At(i).Get();
    if (!node) continue;
    if (Agent* object = simulation.FindObject(static_cast<uint32_t>(node->id))) {
      objects.Append(CountedPtr<Agent>(object));
    }
  }
}

void DemoSceneManager::RemoveObjectsFromMap(ChunkedArray<CountedPtr<Agent>>& objects) {
  for (int i = 0; i < objects.Count(); ++i) {
    Agent* object = objects.At(i).Get();
    // An object already off the map has nothing of its own there any more: vacating its old
    // cells again would clear marks another agent has made since.
    if (object && object->m_nState != kAgentRemoved) object->RemoveFromMap();
  }
}
