/*
 * Builds and tears down the demonstration scene and hands terrain data between level, terrain and
 * simulation. The constructor creates the editable terrain, lays out the scene graph with the
 * terrain first and the GUI node last, and registers the GUI render callback through the file-wide
 * scene pointer. The level hand-over methods copy grids into and out of the terrain's edit grid.
 * BindTerrainToSimulation then gives the simulation that grid and an overlay target, and box
 * creation and updates are handed to shared helpers over m_Boxes.
 */
#include "app/demo_scene_manager.h"

#include "app/demo_terrain_normals.h"
#include "app/editable_terrain.h"
#include "app/gui_manager.h"
#include "foundation/profiler.h"
#include "graphics/rts_camera_controller.h"
#include "graphics/scene_traversal.h"
#include "graphics/sg_basic_nodes.h"
#include "graphics/sg_object_node.h"
#include "graphics/sg_terrain_node.h"
#include "graphics/terrain_overlay_target.h"
#include "pathfinding/simulation/statistics_panel.h"

uint8_t DemoAutoStart = 1;
int EditorPanelSequence = 0;

namespace {

// The scene manager whose GUI the render traversal draws last. A switch builds the new scene
// manager before the old one goes, so the newest one is the one shown.
DemoSceneManager* g_guiScene = nullptr;

// With no registered scene or GUI manager it reports true and draws nothing; otherwise the GUI
// manager's own result is returned.
bool RenderSceneGui(qv::GraphicsHost* application) {
  if (!g_guiScene || !g_guiScene->m_pGui) return true;
  return g_guiScene->m_pGui->RenderGui(application);
}

}  // namespace

DemoSceneManager::DemoSceneManager() {
  // The list holds the terrain's first reference; the handle adds the second.
  m_pTerrain = CountedPtr<EditableTerrain>(new EditableTerrain(GetDeviceObjects(), false));
  BuildScene();
  // Registering last means the newest scene manager replaces any earlier one's GUI.
  g_guiScene = this;
  qv::SetSceneGuiRender(RenderSceneGui);
}

DemoSceneManager::~DemoSceneManager() {
  // Only the registered scene clears the callback: a newer scene manager already replaced
  // g_guiScene, and clearing here would drop its GUI.
  if (g_guiScene == this) {
    g_guiScene = nullptr;
    qv::SetSceneGuiRender(nullptr);
  }
  // A simulation that outlives this scene must not keep the terrain alive for its overlays.
  if (m_pOverlayTarget) m_pOverlayTarget->Detach();
  m_pOverlayTarget.Release();
  m_Command.m_sources.Clear();
  m_Command.m_targets.Clear();
  m_pCamera.Release();
  m_Models.Clear();
  m_Boxes.Free();
  m_pTerrain.Release();
}

void DemoSceneManager::BuildScene() {
  SceneGraph& scene = GetSceneGraph();
  SGCursor cursor;
  scene.GetRootCursor(cursor);
  // Prepending makes the terrain the root's first child; placement relies on FirstChild being the
  // terrain link.
  cursor.PrependChild();
  cursor.SetNode(CountedPtr<SGNode>(new SGTerrainNode(CountedPtr<TerrainRenderer>(m_pTerrain.Get()))));

  // The cursor is fetched at the root again so AppendChild puts the GUI node after the terrain, as
  // the root's last child.
  scene.GetRootCursor(cursor);
  cursor.AppendChild();
  // m_pGui stays a raw pointer; the node's CountedPtr holds the reference that keeps it.
  m_pGui = new GuiManager(GetDeviceObjects(), false);
  cursor.SetNode(CountedPtr<SGNode>(new SGObjectNode(CountedPtr<DeviceObject>(m_pGui))));

  if (SGToggleNode* overlays = scene.OverlayToggle()) overlays->SetVisible(false);
  SceneManager::ShowDiagnostics(false);
}

void DemoSceneManager::SetInputMapper(CountedPtr<InputMapper> mapper) {
  SceneManager::SetInputMapper(std::move(mapper));
}

bool DemoSceneManager::IsWireframe() { return m_pTerrain && m_pTerrain->IsWireframe(); }

void DemoSceneManager::ToggleWireframe() {
  if (m_pTerrain) m_pTerrain->ToggleWireframe();
}

void DemoSceneManager::ToggleNormals() {
  SceneManager::ToggleNormals();
  // Runs after the base toggle so IsShowingNormals reads the new state.
  if (LineRenderer* lines = GetLineRenderer(); lines && m_pTerrain) {
    qv::ShowTerrainNormals(*lines, m_pTerrain->GetEditGrid(), m_pTerrain->HeightsDirty(), IsShowingNormals());
  }
}

void DemoSceneManager::SetLevel(Level* level) { m_pLevel = level; }

void DemoSceneManager::SetTerrainGrid(const GridData& grid) {
  if (!m_pTerrain) return;
  TerrainGeometry& target = m_pTerrain->GetEditGrid();
  grid.CopyTo(target);
  TileRect whole;
  // The copy may change any cell, so the whole grid is marked dirty.
  whole.SetWholeGrid(target);
  m_pTerrain->MarkDirty(whole);
}

void DemoSceneManager::AddModel(CountedPtr<Model> model) { m_Models.Append(std::move(model)); }

void DemoSceneManager::CopyTerrainGridTo(GridData& grid) {
  if (m_pTerrain) m_pTerrain->GetEditGrid().CopyTo(grid);
}

void DemoSceneManager::SetCamera(RtsCamera* camera) {
  SetCameraController(camera);
  m_pCamera.Reset(camera);
}

bool DemoSceneManager::BindTerrainToSimulation() {
  if (!m_pLevel || !m_pTerrain) return false;
  // An earlier target is detached first so only the new one reaches the terrain.
  if (m_pOverlayTarget) m_pOverlayTarget->Detach();
  m_pOverlayTarget = CountedPtr<qv::TerrainOverlayTarget>::Create(CountedPtr<TerrainRenderer>(m_pTerrain.Get()));
  const TerrainGeometry& grid = m_pTerrain->GetEditGrid();
  // The simulation gets the edit grid's rows, columns and cells; its success flag is returned
  // unchanged.
  return m_pLevel->GetSimulationManager().SetMap(grid.NumRow, grid.NumCol, grid.Cells(),
                                                 CountedPtr<qv::TileOverlayTarget>(m_pOverlayTarget));
}

void DemoSceneManager::CreateAgentModels() {
  if (!m_pLevel || !m_pTerrain) return;
  qv::CreateAgentModels(m_Models, m_pLevel->GetSimulationManager(), m_pTerrain->GetEditGrid(), GetDeviceObjects(),
                        GetSceneGraph(), m_Boxes);
}

void DemoSceneManager::UpdateBoxes() {
  if (!m_pLevel || !m_pTerrain) return;
  // Boxes are grounded on the edit grid's current heights.
  const qv::TerrainBoxGround<TerrainGeometry> ground(m_pTerrain->GetEditGrid());
  qv::UpdateAgentBoxes(m_Boxes, m_pLevel->GetSimulationManager(), ground);
}

void DemoSceneManager::ShowPathStatistics() {
  if (!m_pLevel || !m_pGui) return;
  const qv::StatisticsPanelTexts texts = qv::FormatPathStatistics(m_pLevel->GetSimulationManager().Statistics());
  // Each formatted text goes to the control named by its id.
  for (const qv::StatisticsPanelText& entry : texts) m_pGui->SetControlText(entry.controlId, entry.text);
}
