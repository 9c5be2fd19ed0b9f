#include "app/agent_boxes.h"

#include "foundation/profiler.h"
#include "graphics/device_object.h"
#include "graphics/model_object.h"
#include "graphics/resources/grid_data.h"
#include "graphics/resources/model_library.h"
#include "graphics/scene_graph.h"
#include "graphics/sg_object_node.h"
#include "pathfinding/simulation/agent.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace qv {

void UpdateAgentBoxes(DynArray<BoxNodePair>& boxes, const SimulationManager& simulation, const BoxGround& ground) {
  const float c = ground.CellSize();
  for (int i = 0; i < boxes.Count(); ++i) {
    BoxNodePair& pair = boxes[i];
    if (!pair.node || !pair.box) continue;
    const Agent* object = simulation.FindObject(static_cast<uint32_t>(pair.node->id));
    if (!object || object->m_nState == kAgentRemoved) {
      pair.box->SetHidden(true);
      continue;
    }
    // The first tile of the footprint, where the machine has the object now (between cells
    // while it walks), not the middle of the footprint.
    const float r = object->m_movement.rowPosition;
    const float k = object->m_movement.columnPosition;
    const float s = static_cast<float>(object->m_nAgentSize);
    float g = 0.0f;
    {
      ProfileScope groundDetection(Profiler::kGroundDetection);
      g = ground.GetGroundHeight(k * c + c / 2.0f, r * c + c / 2.0f);
    }
    const bool immobile = object->m_fAgentVelocity == 0.0f;
    const float height = immobile ? kImmobileBoxHeight : kAgentBoxHeight;
    pair.box->SetBaseColour(immobile ? kImmobileBoxColour : kAgentBoxColour);
    pair.box->SetBounds(D3DXVECTOR3(k * c + kBoxMargin * c, g, r * c + kBoxMargin * c),
                        D3DXVECTOR3(k * c + s - kBoxMargin * c, g + height, r * c + s - kBoxMargin * c));
  }
}

ModelObject* CreateAgentModels(const ChunkedArray<CountedPtr<Model>>& models, SimulationManager& simulation,
                               const GridData& terrainGrid, DeviceObjectList& objects, SceneGraph& scene,
                               DynArray<BoxNodePair>& boxes) {
  ModelObject* modelObject = nullptr;
  if (models.Count() > 0) {
    // Registered only: its device resources follow the device, but no node draws it.
    modelObject = new ModelObject(objects, false);
    modelObject->SetModel(models.At(models.Count() - 1));
  }

  if (simulation.ObjectCount() <= 0) return modelObject;
  // The objects stand where the load puts them whether or not the scene can show them.
  simulation.PlaceLoadedObjects();
  SGCursor cursor;
  scene.GetRootCursor(cursor);
  if (!cursor.current) return modelObject;  // a cleared scene has nowhere to put boxes
  if (SGLink* terrainLink = cursor.current->FirstChild()) cursor.current = terrainLink;

  boxes.Reserve(kLoadedBoxReserve);
  const int32_t columns = terrainGrid.NumCol;
  const int64_t cellCount = terrainGrid.CellCount();
  const uint32_t* cells = terrainGrid.Cells();
  // Objects the load put off the map, on obstructed ground or in a building, and removed
  // ones, get no box.
  for (int32_t i = 0; i < simulation.ObjectCount(); ++i) {
    Agent* object = simulation.Object(i);
    if (!object || object->m_boNotPlaced || object->m_nState == kAgentRemoved) continue;
    const int32_t tile = object->m_nTargetTile;

    BoxObject* box = new BoxObject(objects, false);
    // The terrain grid normally matches the simulation's map; a tile it does not hold stands
    // at height 0 until the first box update.
    const int32_t row = columns > 0 ? tile / columns : 0;
    const int32_t column = columns > 0 ? tile % columns : 0;
    const float h = cells && tile >= 0 && tile < cellCount
                        ? static_cast<float>(cells[tile] & 0xffu) * kInitialBoxHeightScale
                        : 0.0f;
    const float x = static_cast<float>(column);
    const float z = static_cast<float>(row);
    box->SetBounds(D3DXVECTOR3(x, h, z), D3DXVECTOR3(x + 1.0f, h + 1.0f, z + 1.0f));

    cursor.InsertSibling();
    SGObjectNode* node = new SGObjectNode(CountedPtr<DeviceObject>(box));
    node->id = static_cast<int32_t>(object->m_uObjectID);
    cursor.SetNode(CountedPtr<SGNode>(node));
    BoxNodePair pair;
    pair.box = CountedPtr<BoxObject>(box);
    pair.node = node;
    boxes.Append(pair);
  }
  return modelObject;
}

}  // namespace qv
