// Terrain tools: brush strokes of the left button over the editable terrain, the height-band
// texture list, and the commit that brings the level's grid and the simulation in step with
// the terrain after every edit.
#include <algorithm>
#include <cmath>

#include "app/demo_application.h"
#include "app/demo_scene_manager.h"
#include "app/demo_tool_support.h"
#include "app/editable_terrain.h"
#include "app/gui_manager.h"
#include "foundation/shared_string.h"
#include "graphics/texture_device_cache.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

// The "HEX Obstruction" edit box: the bits the "Obstruction" tool paints.
constexpr int kObstructionHexControl = 60;

// The height-band textures, lowest band first.
constexpr const char* kHeightBandNames[] = {
    "grass0", "grass1", "grass2", "grass3", "grass4", "grass5", "dirt0",  "dirt1",  "dirt2",  "dirt3",  "dirt4",  "dirt5",
    "rough0", "rough1", "rough2", "rough3", "rough4", "rough5", "rock0",  "rock1",  "rock2",  "rock3",  "rock4",  "rock5"};
constexpr const char* kRockNames[] = {"rock0", "rock1", "rock2", "rock3", "rock4", "rock5"};
constexpr const char* kPassableNames[] = {"grass0", "grass1", "grass2", "grass3", "grass4", "grass5",
                                          "dirt0",  "dirt1",  "dirt2",  "dirt3",  "dirt4",  "dirt5"};
constexpr const char* kObstructedNames[] = {"rough0", "rough1", "rough2", "rough3", "rough4", "rough5", "rock0"};

// The index of the first name the cache holds, else 0.
template <size_t N>
int32_t FirstTextureFound(const TextureDeviceCache* cache, const char* const (&names)[N]) {
  if (!cache) return 0;
  for (const char* name : names) {
    const int index = cache->FindTexture(SharedString(name));
    if (index >= 0) return index;
  }
  return 0;
}

// The stroke edit type of a terrain tool (7 for any other id: no edit).
int32_t EditTypeOf(int tool) {
  switch (tool) {
    case 52:
    case 53:
    case 54:
      return EditableTerrain::kEditHeightsAndTexture;
    case 59:
      return EditableTerrain::kEditObstruction;
    case 110:
      return EditableTerrain::kEditTexture;
    case 111:
    case 112:
      return EditableTerrain::kEditHeights;
    default:
      return EditableTerrain::kEditNone;
  }
}

// Where a drag sample off the terrain counts: the cell where the pick ray comes down to the
// ground's level at the stroke's last cell, beyond the grid's edge in all but odd views. False
// when the stroke has no last cell or the ray does not come down to that level in front of
// the camera (the pointer is over the sky).
bool CellAtGroundLevel(SceneManager& scene, const EditableTerrain& terrain, const D3DXVECTOR2& position,
                       int32_t& row, int32_t& column) {
  int32_t lastRow = 0;
  int32_t lastColumn = 0;
  if (!terrain.GetStrokeCell(lastRow, lastColumn)) return false;
  const TerrainGeometry& grid = terrain.GetEditGrid();
  const float size = grid.CellSize();
  const float level = grid.GetGroundHeight((static_cast<float>(lastColumn) + 0.5f) * size,
                                           (static_cast<float>(lastRow) + 0.5f) * size);
  PickRay ray;
  scene.GetCamera().GetPickRay(position, ray);
  const D3DXVECTOR3 d = ray.farPoint - ray.nearPoint;
  if (!(d.y < 0.0f)) return false;
  const float t = (level - ray.nearPoint.y) / d.y;
  if (!(t > 0.0f)) return false;
  const double r = std::floor(static_cast<double>(ray.nearPoint.z + t * d.z) * grid.InverseCellSize());
  const double c = std::floor(static_cast<double>(ray.nearPoint.x + t * d.x) * grid.InverseCellSize());
  if (!std::isfinite(r) || !std::isfinite(c)) return false;
  row = static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
  column = static_cast<int32_t>(std::clamp(c, -2147483648.0, 2147483647.0));
  return true;
}

// Brush 1, 2 or 3 by the "Brush Size" setting.
int32_t SizeBrush(float brushSize) {
  if (brushSize <= 1.0f) return 1;
  if (brushSize <= 2.0f) return 2;
  return 3;
}

}  // namespace

void DemoSceneManager::RunTerrainTool(qv::GraphicsHost* application) {
  InputMapper* mapper = GetInputMapper().Get();
  if (!mapper || !m_pTerrain) return;
  const bool* actions = mapper->m_boActionFlags;
  EditableTerrain& terrain = *m_pTerrain;
  TerrainEditGrid& grid = terrain.GetTerrainEditGrid();
  SceneGraph& scene = GetSceneGraph();
  const int32_t editType = EditTypeOf(m_nTool);
  D3DXVECTOR2 position, delta;

  if (actions[qv::kActionLeftPress]) {
    // A stroke still open is committed before a new one takes its snapshot.
    EndTerrainStroke();
    const int32_t sizeBrush = SizeBrush(m_fBrushSize);
    mapper->QueryAction(qv::kActionLeftPress, &position, &delta);
    // Only a press that hits the terrain begins a stroke (an earlier hit is no place to start).
    if (qv::PickTerrainAt(*this, position)) {
      m_boStrokeActive = true;
      m_nStrokeTool = m_nTool;
      TextureDeviceCache* cache = application ? application->GetTextureDeviceCache() : nullptr;
      int32_t paint = cache ? cache->GetPaintTexture() : -1;
      switch (m_nTool) {
        case 52:
          grid.SetCurrentBrush(2);
          grid.SetRaise(true);
          paint = FirstTextureFound(cache, kRockNames);
          break;
        case 53:
          grid.SetCurrentBrush(4);
          grid.SetRaise(false);
          paint = FirstTextureFound(cache, kPassableNames);
          break;
        case 54:
          grid.SetCurrentBrush(4);
          grid.SetRaise(true);
          paint = FirstTextureFound(cache, kObstructedNames);
          break;
        case 59:
          grid.SetCurrentBrush(0);
          grid.SetObstructionValue(m_pGui ? m_pGui->GetControlText(kObstructionHexControl).ParseHex() : 0u);
          break;
        case 110: {
          grid.SetCurrentBrush(sizeBrush);
          const int64_t cell = scene.hitTile;
          if (grid.Cells() && cell >= 0 && cell < grid.CellCount()) {
            paint = static_cast<int32_t>((grid.Cells()[cell] & qv::kCellTextureMask) >> qv::kCellTextureShift);
          }
          break;
        }
        case 111:
          grid.SetCurrentBrush(sizeBrush);
          grid.SetRaise(false);
          break;
        case 112:
          grid.SetCurrentBrush(sizeBrush);
          grid.SetRaise(true);
          break;
        default:
          break;
      }
      if (cache) cache->SetPaintTexture(paint);
      // A cache that never had a paint texture chosen (-1) leaves the terrain's own.
      if (paint >= 0) grid.SetPaintTexture(static_cast<uint32_t>(paint));
      UpdateHeightBandTextures(application);
      terrain.BeginStroke(editType, scene.hitRow, scene.hitColumn);
    }
  }

  if (actions[qv::kActionLeftDrag] && m_boStrokeActive) {
    mapper->QueryAction(qv::kActionLeftDrag, &position, &delta);
    int32_t row = 0;
    int32_t column = 0;
    if (qv::PickTerrainAt(*this, position)) {
      terrain.ContinueStroke(editType, scene.hitRow, scene.hitColumn);
    } else if (CellAtGroundLevel(*this, terrain, position, row, column)) {
      // Off the terrain the stroke follows the pointer at the ground's level: it runs on to
      // the edge and comes back in from there.
      terrain.ContinueStroke(editType, row, column);
    } else {
      terrain.LiftStroke();
    }
  }

  // The release ends the stroke, and so does a left button found up: the mapper reports no
  // release when another button was pressed in between, nor one the GUI took.
  const DemoApplication* demo = DemoApplication::FromHost(application);
  const bool leftUp = demo && !demo->IsLeftButtonDown();
  if (actions[qv::kActionLeftRelease] || leftUp) EndTerrainStroke();
}

void DemoSceneManager::EndTerrainStroke() {
  if (!m_boStrokeActive) return;
  m_boStrokeActive = false;
  if (!m_pTerrain) return;
  m_pTerrain->CommitStroke(EditTypeOf(m_nStrokeTool));
  if (m_nStrokeTool == 53 || m_nStrokeTool == 54 || m_nStrokeTool == 59) m_pTerrain->TextureByHeight();
  CommitTerrainEdit();
}

void DemoSceneManager::UpdateHeightBandTextures(qv::GraphicsHost* application) {
  if (!m_pTerrain) return;
  HeightBandTextureList& bands = m_pTerrain->GetTerrainEditGrid().HeightBandTextures();
  bands.SetCount(0);
  TextureDeviceCache* cache = application ? application->GetTextureDeviceCache() : nullptr;
  if (!cache) return;
  for (const char* name : kHeightBandNames) {
    const int index = cache->FindTexture(SharedString(name));
    if (index >= 0) bands.Append(static_cast<uint32_t>(index));
  }
}

void DemoSceneManager::RefreshSimulationMap() {
  if (!m_pLevel || !m_pTerrain) return;
  const TerrainGeometry& grid = m_pTerrain->GetEditGrid();
  SimulationManager& simulation = m_pLevel->GetSimulationManager();
  // Removed objects' boxes hide on the next box update.
  simulation.ApplyTerrainEdit(grid.NumRow, grid.NumCol, grid.Cells());
}

void DemoSceneManager::CommitTerrainEdit() {
  if (!m_pLevel) return;
  m_pLevel->CopyGridFromScene(this);
  m_pLevel->UpdateRoughFlags(this);
  RefreshSimulationMap();
}
