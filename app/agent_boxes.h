#pragma once
// Agent boxes: every simulation object of the demonstration (moving agent, building, tree) is
// shown as a BoxObject in a scene-graph object node whose id is the object's id. After a
// scenario load the boxes are made for the objects whose target footprint is free; once per
// frame each box is stood on the ground at its object's current position.
//
// These are the demonstration scene manager's box operations (its UpdateBoxes and
// CreateAgentModels forward here with their own fields), written over the parts they use so
// that they do not depend on the rest of the scene manager.
#include <cstdint>

#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "foundation/dyn_array.h"
#include "graphics/box_object.h"

class DeviceObjectList;
class GridData;
class Model;
class ModelObject;
class SceneGraph;
class SGObjectNode;
class SimulationManager;

// A box and the node that shows it. The node is owned by the scene graph.
struct BoxNodePair {
  CountedPtr<BoxObject> box;
  SGObjectNode* node = nullptr;
};

namespace qv {

// Box colours and heights by kind: immobile objects (velocity exactly 0) and moving agents.
constexpr uint32_t kImmobileBoxColour = 0xff808080u;
constexpr float kImmobileBoxHeight = 12.0f;
constexpr uint32_t kAgentBoxColour = 0xffffff40u;
constexpr float kAgentBoxHeight = 1.0f;
// Margin left free on each side of a box, in cells.
constexpr float kBoxMargin = 0.4f;
// Room reserved in the box list after a load, so that loading appends without reallocating.
constexpr int kLoadedBoxReserve = 4000;
// Initial box height per unit of a cell's height byte.
constexpr float kInitialBoxHeightScale = 0.125f;

// The ground the boxes stand on: the editable terrain's geometry.
class BoxGround {
 public:
  // World height of the ground at (x, z).
  virtual float GetGroundHeight(float x, float z) const = 0;
  // World size of one cell.
  virtual float CellSize() const = 0;

 protected:
  ~BoxGround() = default;
};

// A BoxGround over any terrain with GetGroundHeight(x, z) and CellSize() (the terrain geometry).
template <typename Terrain>
class TerrainBoxGround final : public BoxGround {
 public:
  explicit TerrainBoxGround(const Terrain& terrain) : terrain_(terrain) {}
  float GetGroundHeight(float x, float z) const override { return terrain_.GetGroundHeight(x, z); }
  float CellSize() const override { return terrain_.CellSize(); }

 private:
  const Terrain& terrain_;
};

// The per-frame box update, for each pair in order: a pair without a node (or box) is skipped;
// a box whose object is missing or removed is hidden for good; every other box gets its kind's
// colour and stands on the ground at the centre of the object's current (interpolated) first
// tile, a margin of 0.4 cell inside its footprint. The ground lookup is charged to the
// profiler's "Ground Detection" section. Allocates nothing.
void UpdateAgentBoxes(DynArray<BoxNodePair>& boxes, const SimulationManager& simulation, const BoxGround& ground);

// After a scenario load. When models is not empty, a ModelObject registered in objects gets the
// last model; it goes into no node (it follows the device's life cycle but is never drawn)
// and is returned (borrowed; objects holds it), else null. Then, when the simulation has
// objects, room for 4000 pairs is reserved and each object in list order whose target
// footprint is free (its obstructed test mask, on the simulation's bound map) is placed on
// its target tile, reserves it and gets a box registered in objects, with the first-frame
// bounds of a unit box on the tile at the terrain grid's height byte x 0.125, in a new object
// node (id = the object's id) linked right after the previous box, the first one after the
// root's first child (the terrain node's link). The pairs are appended to boxes. Objects
// whose footprint is not free get no box, are not placed and are marked not placed. The
// objects are placed (SimulationManager::PlaceLoadedObjects) also in a scene without a root,
// which gets no box.
ModelObject* CreateAgentModels(const ChunkedArray<CountedPtr<Model>>& models, SimulationManager& simulation,
                               const GridData& terrainGrid, DeviceObjectList& objects, SceneGraph& scene,
                               DynArray<BoxNodePair>& boxes);

}  // namespace qv
