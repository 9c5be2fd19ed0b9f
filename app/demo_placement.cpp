// Placement tools: new units, buildings and trees on the clicked tile, each a simulation object
// holding its tiles, with a box right after the terrain node.
#include "app/demo_scene_manager.h"
#include "app/demo_tool_support.h"
#include "app/editable_terrain.h"
#include "graphics/sg_object_node.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

struct ObjectKind {
  int32_t size;
  SimulationManager::ObjectKind kind;
};

constexpr ObjectKind kSmallUnit{1, SimulationManager::ObjectKind::kUnit};
constexpr ObjectKind kMediumUnit{2, SimulationManager::ObjectKind::kUnit};
constexpr ObjectKind kBuilding{4, SimulationManager::ObjectKind::kImmobile};
constexpr ObjectKind kTree{2, SimulationManager::ObjectKind::kImmobile};

void PlaceObject(DemoSceneManager& scene, int32_t tile, const ObjectKind& kind) {
  if (!scene.m_pLevel || !scene.m_pTerrain) return;
  SimulationManager& simulation = scene.m_pLevel->GetSimulationManager();
  Agent* agent = simulation.PlaceObject(tile, kind.size, kind.kind, scene.m_fNewAgentVelocity);
  if (!agent) return;

  SGCursor cursor;
  scene.GetSceneGraph().GetRootCursor(cursor);
  if (!cursor.current) return;
  if (SGLink* terrainLink = cursor.current->FirstChild()) cursor.current = terrainLink;

  BoxNodePair pair;
  BoxObject* box = new BoxObject(scene.GetDeviceObjects(), false);
  pair.box = CountedPtr<BoxObject>(box);
  // First-frame bounds: a unit box on the tile at the cell's height byte x 0.125; the next
  // box update puts it on the ground with its real size.
  const GridData& grid = scene.m_pTerrain->GetEditGrid();
  const int32_t columns = grid.NumCol;
  const int32_t row = columns > 0 ? tile / columns : 0;
  const int32_t column = columns > 0 ? tile % columns : 0;
  const float h = grid.Cells() && tile < grid.CellCount()
                      ? static_cast<float>(grid.Cells()[tile] & 0xffu) * qv::kInitialBoxHeightScale
                      : 0.0f;
  const float x = static_cast<float>(column);
  const float z = static_cast<float>(row);
  box->SetBounds(D3DXVECTOR3(x, h, z), D3DXVECTOR3(x + 1.0f, h + 1.0f, z + 1.0f));

  // Directly after the terrain node's link: the newest object comes first.
  cursor.InsertSibling();
  SGObjectNode* node = new SGObjectNode(CountedPtr<DeviceObject>(box));
  cursor.SetNode(CountedPtr<SGNode>(node));
  pair.node = node;
  node->id = static_cast<int32_t>(agent->m_uObjectID);
  scene.m_Boxes.Append(pair);
}

}  // namespace

void DemoSceneManager::RunPlacementTool() {
  InputMapper* mapper = GetInputMapper().Get();
  if (!mapper) return;
  const bool* actions = mapper->m_boActionFlags;
  // A press, every drag event and the release each try to place: a drag lays objects along
  // its way.
  for (const int action : {qv::kActionLeftPress, qv::kActionLeftDrag, qv::kActionLeftRelease}) {
    if (!actions[action]) continue;
    D3DXVECTOR2 position, delta;
    mapper->QueryAction(static_cast<uint32_t>(action), &position, &delta);
    if (!qv::PickTerrainAt(*this, position)) continue;
    const int32_t tile = GetSceneGraph().hitTile;
    switch (m_nTool) {
      case 55: PlaceSmallUnit(tile); break;
      case 56: PlaceMediumUnit(tile); break;
      case 57: PlaceBuilding(tile); break;
      case 58: PlaceTree(tile); break;
      default: break;
    }
  }
}

void DemoSceneManager::PlaceSmallUnit(int32_t tile) { PlaceObject(*this, tile, kSmallUnit); }
void DemoSceneManager::PlaceMediumUnit(int32_t tile) { PlaceObject(*this, tile, kMediumUnit); }
void DemoSceneManager::PlaceBuilding(int32_t tile) { PlaceObject(*this, tile, kBuilding); }
void DemoSceneManager::PlaceTree(int32_t tile) { PlaceObject(*this, tile, kTree); }
