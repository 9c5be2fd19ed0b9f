#pragma once
// The demonstration's scene manager: the engine's scene manager plus everything the user works
// with in the scene. It owns the editable terrain (first child of the scene root), the GUI
// manager's node (last child), one box per simulation object, the command the selection tools
// assemble, the current tool and the tool parameters.
//
// Its operations are spread over several files by concern: construction, scene building and
// the level hand-over here; the frame update in demo_frame_update.cpp; input and GUI events,
// selection, placement, terrain tools and the action handler in their own files.
//
// Every operation except construction expects the load sequence to have run (SetLevel through
// Level::BindToScene, SetInputMapper, SetCamera, BindTerrainToSimulation, CreateAgentModels):
// level, camera and GUI manager are then present.
#include <cstdint>

#include "app/agent_boxes.h"
#include "app/scenario/level.h"
#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "foundation/dyn_array.h"
#include "graphics/scene_manager.h"
#include "graphics/view_frustum.h"
#include "pathfinding/simulation/command.h"

class Agent;
class EditableTerrain;
class GuiManager;
class Model;
class RtsCamera;
class SGNode;
namespace qv {
class TerrainOverlayTarget;
}

// Set at the start of the process; the first GUI-event pass consumes it and starts the
// self-running demonstration with the GUI hidden. Later scene managers do not see it set.
extern uint8_t DemoAutoStart;
// State (0, 1, 2) of the key sequence ctrl+X, ctrl+S, ctrl+G that inverts EditorPanelsHidden;
// process-wide, so it survives scenario switches.
extern int EditorPanelSequence;

class DemoSceneManager : public SceneManager, public qv::LevelScene {
 public:
  // Tool ids (the tool radio buttons).
  static constexpr int kToolTestMovement = 50;
  static constexpr int kToolRecordCommands = 51;

  // The base scene, a new editable terrain in the device-object list, then BuildScene.
  DemoSceneManager();
  // The command, the camera, the models, the boxes (the nodes belong to the scene graph) and
  // the terrain go, then the base scene manager. The GUI manager goes with the device-object
  // list and the scene graph.
  ~DemoSceneManager() override;

  // ---- Scene manager operations this class replaces ----
  // HighCameraFlag from the camera's height, then the base frame render.
  void OnFrameRender(qv::GraphicsHost* application) override;
  // Settings into the GUI on the first call; statistics panel; input, clock and camera;
  // the demonstration's playback while it runs; the simulation; the boxes.
  void OnFrameMove(qv::GraphicsHost* application) override;
  // The scene manager's input slot: HandleInput.
  void HandleCameraInput(qv::GraphicsHost* application) override { HandleInput(application); }
  // Terrain node before every root child, GUI manager's node after all; tile overlays and
  // the profiler overlay hidden.
  void BuildScene() override;
  void SetInputMapper(CountedPtr<InputMapper> mapper) override;
  // The editable terrain's wireframe flag.
  bool IsWireframe() override;
  void ToggleWireframe() override;
  // Inverts the flag and rebuilds the normal lines of the terrain as it is now (red rays of
  // length 1, one per mesh vertex) when the flag is set.
  void ToggleNormals() override;

  // ---- The level hand-over (qv::LevelScene) ----
  // Remembers the level; no reference.
  void SetLevel(Level* level) override;
  // The edit grid becomes a copy of grid, all of it marked dirty.
  void SetTerrainGrid(const GridData& grid) override;
  // Appended to m_Models with a reference; held, never drawn.
  void AddModel(CountedPtr<Model> model) override;
  // The terrain's grid (dimensions, maximum height, cells) into grid.
  void CopyTerrainGridTo(GridData& grid) override;

  // The camera becomes both the scene's camera controller and m_pCamera.
  void SetCamera(RtsCamera* camera);
  // The terrain's cells become the level simulation's map, with the terrain for overlays.
  // False when the map could not be made (see SimulationManager::SetMap).
  bool BindTerrainToSimulation();
  // After a load: the last model's undrawn model object, then a box per placeable object.
  void CreateAgentModels();
  // Every box on the ground at its object's current position (last step of the frame move).
  void UpdateBoxes();
  // The statistics panel's texts from the simulation's path statistics.
  void ShowPathStatistics();

  // ---- Input handling and GUI events (demo_input_handling.cpp) ----
  void HandleInput(qv::GraphicsHost* application);
  void ProcessGuiEvents();
  void HandleEscape(qv::GraphicsHost* application);
  void ApplyViewActions(qv::GraphicsHost* application);
  void SyncControls();

  // ---- Selection, picking and movement orders (demo_selection.cpp) ----
  void PickInRect(uint32_t mask);
  void RunSelectTool();
  void CollectObjects(ChunkedArray<CountedPtr<SGNode>>& nodes, ChunkedArray<CountedPtr<Agent>>& objects);
  void RemoveObjectsFromMap(ChunkedArray<CountedPtr<Agent>>& objects);

  // ---- Placement tools (demo_placement.cpp) ----
  void RunPlacementTool();
  void PlaceSmallUnit(int32_t tile);
  void PlaceMediumUnit(int32_t tile);
  void PlaceBuilding(int32_t tile);
  void PlaceTree(int32_t tile);

  // ---- Terrain tools (demo_terrain_tools.cpp) ----
  void RunTerrainTool(qv::GraphicsHost* application);
  // The one commit of an open stroke: its undo record, texture-by-height for the tools that
  // use it, then CommitTerrainEdit. Nothing when no stroke is open.
  void EndTerrainStroke();
  void UpdateHeightBandTextures(qv::GraphicsHost* application);
  void RefreshSimulationMap();
  void CommitTerrainEdit();

  // ---- Action handler (demo_action_handler.cpp) ----
  void HandleActions(qv::GraphicsHost* application);

  EditableTerrain* GetTerrain() const { return m_pTerrain.Get(); }
  GuiManager* GetGui() const { return m_pGui; }
  Level* GetLevel() const { return m_pLevel; }
  RtsCamera* GetRtsCamera() const { return m_pCamera.Get(); }

  // The fields, in their documented order.
  bool m_boFirstFrameDone = false;
  CountedPtr<EditableTerrain> m_pTerrain;
  DynArray<BoxNodePair> m_Boxes;
  ChunkedArray<CountedPtr<Model>> m_Models{32};
  GuiManager* m_pGui = nullptr;  // the device-object list and the scene graph hold it
  int m_nTool = kToolTestMovement;
  bool m_boStrokeActive = false;
  bool m_boDemoRunning = false;
  Level* m_pLevel = nullptr;  // not owned; outlives this scene manager
  float m_fFractalRange = 256.0f;
  bool m_boFractalAdd = false;
  float m_fFractalRoughness = 1.0f;
  float m_fFractalDecay = 0.5f;
  float m_fScale = 4.0f;
  float m_fHeightAdjust = -16.0f;
  float m_fBrushSize = 2.0f;
  float m_fNewAgentVelocity = 1.0f;
  CountedPtr<RtsCamera> m_pCamera;
  float m_SelStart[2] = {0.0f, 0.0f};
  float m_SelEnd[2] = {0.0f, 0.0f};
  Frustum m_SelVolume{};
  Command m_Command;

 private:
  // The simulation's way to the terrain's overlays; detached when this scene manager goes.
  CountedPtr<qv::TerrainOverlayTarget> m_pOverlayTarget;
  // The tool that began the open stroke.
  int m_nStrokeTool = 0;
};
