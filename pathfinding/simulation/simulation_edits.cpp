// The rules of edits, loads and placement: what an edit of the terrain does to the objects,
// where a loaded object may stand, and where a new one may be put.
#include <cstring>

#include "pathfinding/core/core_state.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

// The holds and reservations of agents never count as the terrain's obstruction.
constexpr uint32_t kAgentMarks = kAgentReservationBit | kAgentOccupyBit;

// The four flag bits of a cell (rough, obstructed, occupied, reserved): a new object needs
// a footprint free of all of them.
constexpr uint32_t kPlacementTestMask = 0xf0000000u;

}  // namespace

// ---- Edits ----

bool SimulationManager::UpdateMapCells(int32_t rows, int32_t columns, const uint32_t* cells) {
  // The caller's grid must be the one the map was made from: a copy of another size
  // would run past the map's cells.
  if (!m_pMap || !cells || rows != m_pMap->rows || columns != m_pMap->columns) return false;
  // Every cell becomes the new terrain plus the counted marks: nothing to put back.
  m_marks.UpdateTerrain(cells);
  return ::SetMap(m_pMap) != 0;
}

SimulationManager::EditResult SimulationManager::ApplyTerrainEdit(int32_t rows, int32_t columns,
                                                                  const uint32_t* cells) {
  EditResult result;
  result.updated = UpdateMapCells(rows, columns, cells);
  RemoveObstructedAgents(&result.removed);
  ReplanAcrossNewObstruction(&result.replanned);
  ReserveAllTargets();
  return result;
}

void SimulationManager::RemoveObstructedAgents(std::vector<Agent*>* removed) {
  if (!EditMayObstruct()) return;
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* agent = m_objects.At(i).Get();
    if (agent->m_nState == kAgentRemoved || agent->m_boNotPlaced) continue;
    if (NewlyObstructed(*agent, agent->m_movement.currentCell) || NewlyObstructed(*agent, agent->m_nTargetTile)) {
      agent->RemoveFromMap();
      if (removed) removed->push_back(agent);
    }
  }
}

bool SimulationManager::EditMayObstruct() const {
  if (!m_pMap || !m_marks.Terrain()) return false;
  // An edit that added no bit of any object's obstruction mask to any cell (heights,
  // textures) obstructs nobody.
  uint32_t masks = 0;
  for (int32_t i = 0; i < m_objects.Count(); ++i) masks |= m_objects.At(i)->m_uAgentObstructedTestMask;
  return (m_marks.AddedTerrainBits() & masks & ~kAgentMarks) != 0;
}

bool SimulationManager::NewlyObstructed(const Agent& agent, int32_t cell) const {
  // Only the terrain's own bits count: the holds and reservations of agents (its own
  // included) never push it off the map. A large unit may stand partly over rough ground
  // on its machine's one-cell-wide way; ground that was blocked before the refresh is not
  // the refresh's doing.
  const uint32_t terrainMask = agent.m_uAgentObstructedTestMask & ~kAgentMarks;
  const int32_t rows = m_pMap->rows;
  const int32_t columns = m_pMap->columns;
  if (cell < 0 || int64_t{cell} >= int64_t{rows} * columns) return false;
  const uint32_t* now = m_marks.Terrain();
  const uint32_t* before = m_marks.TerrainBefore();
  return Footprint{cell, agent.m_nAgentSize}.AnyCell(rows, columns,
                                                    [&](int32_t k) { return (now[k] & ~before[k] & terrainMask) != 0; });
}

void SimulationManager::ReplanAcross(int32_t cell, int32_t size) {
  if (!FootprintOnMap(cell, size)) return;
  ReplanWalkers([&](const Agent& agent, int32_t step) { return Overlap(cell, size, step, agent.m_nAgentSize); },
                nullptr);
}

void SimulationManager::ReplanAcrossNewObstruction(std::vector<Agent*>* sent) {
  // No walker's way needs a look when the edit put no new obstruction anywhere.
  if (!EditMayObstruct()) return;
  ReplanWalkers([&](const Agent& agent, int32_t step) { return NewlyObstructed(agent, step); }, sent);
}

template <typename Blocked>
void SimulationManager::ReplanWalkers(Blocked blocked, std::vector<Agent*>* sent) {
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* agent = m_objects.At(i).Get();
    if (agent->m_nState == kAgentRemoved || agent->m_boNotPlaced || agent->m_fAgentVelocity == 0.0f ||
        agent->IsMovementDone()) {
      continue;
    }
    const IntArray& path = agent->m_movement.path;
    const int32_t next = agent->m_movement.nextIndex;
    bool across = false;
    for (int32_t k = next; !across && k >= 0 && k < path.count; ++k) across = blocked(*agent, path.data[k]);
    if (!across) continue;
    // Short of half way to a cell blocked now, it does not finish the step onto it.
    if (next >= 0 && next < path.count && blocked(*agent, path.data[next])) agent->TurnBack();
    if (agent->m_boPathWanted) continue;  // its search to come looks at the map as it is
    // Stopped on the cell it approaches (or back where it stands), it searches again for its
    // target, as after a new order (older orders first).
    agent->SetPathRequest(kCommandMove, agent->m_nTargetTile, m_uCommandCounter);
    m_requestQueue.Push(agent->m_uObjectID, m_uCommandCounter);
    if (sent) sent->push_back(agent);
  }
}

// ---- Loads ----

bool SimulationManager::TerrainAllows(int32_t cell, int32_t size, uint32_t mask) const {
  const uint32_t* terrain = m_marks.Terrain();
  if (!FootprintOnMap(cell, size) || !terrain) return false;
  const uint32_t terrainMask = mask & ~kAgentMarks;
  return !Footprint{cell, size}.AnyCell(m_pMap->rows, m_pMap->columns,
                                        [&](int32_t k) { return (terrain[k] & terrainMask) != 0; });
}

bool SimulationManager::CanStandOnLoad(const Agent& object) const { return CanStandAt(object, object.m_nTargetTile); }

bool SimulationManager::CanStandAt(const Agent& object, int32_t tile) const {
  const int32_t size = object.m_nAgentSize;
  const uint32_t mask = object.m_uAgentObstructedTestMask;
  if (!TerrainAllows(tile, size, mask)) return false;
  if (object.m_fAgentVelocity == 0.0f || !(mask & kAgentObstructionBit)) return true;
  // A unit inside a building, whichever was loaded first.
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    const Agent* other = m_objects.At(i).Get();
    if (other != &object && other->m_nState != kAgentRemoved && other->m_fAgentVelocity == 0.0f &&
        Overlap(tile, size, other->m_nTargetTile, other->m_nAgentSize)) {
      return false;
    }
  }
  return true;
}

std::vector<Agent*> SimulationManager::PlaceLoadedObjects() {
  std::vector<Agent*> unplaced;
  std::vector<Agent*> misplaced;
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* object = m_objects.At(i).Get();
    // A removed object (the file's removed marker, or an edit since) stays removed.
    if (object->m_nState == kAgentRemoved) continue;
    if (!CanStandOnLoad(*object)) {
      // Off the map, on obstructed ground or in a building: it holds nothing there and stays
      // out of the map's broadcasts and orders until it is placed.
      object->ReleaseOccupancy();
      object->m_boNotPlaced = true;
      (object->m_fAgentVelocity != 0.0f ? misplaced : unplaced).push_back(object);
      continue;
    }
    object->PlaceAtTile(m_pMap, object->m_nTargetTile);
    object->ReserveTile(object->m_movement.currentCell);
  }
  // A unit goes to the nearest free place instead, once every object that can stand where
  // the file put it has taken its place: never onto one of them, nor onto a unit moved
  // before it.
  for (Agent* unit : misplaced) {
    const int32_t place = NearestFreePlace(*unit);
    if (place < 0) {
      unplaced.push_back(unit);
      continue;
    }
    unit->OccupyTile(place);
    unit->PlaceAtTile(m_pMap, place);
    unit->ReserveTile(place);
  }
  return unplaced;
}

int32_t SimulationManager::NearestFreePlace(const Agent& unit) const {
  if (!m_pMap) return -1;
  const int64_t rows = m_pMap->rows;
  const int64_t columns = m_pMap->columns;
  // The saved tile's row (rounded down, for a tile below 0) and column, the row brought onto
  // the map: a file may hold any tile.
  const int64_t tile = unit.m_nTargetTile;
  const int64_t saved = tile >= 0 ? tile / columns : -((-tile + columns - 1) / columns);
  const int64_t column = tile - saved * columns;
  const int64_t row = saved < 0 ? 0 : saved >= rows ? rows - 1 : saved;
  auto free = [&](int64_t r, int64_t c) {
    if (r < 0 || r >= rows || c < 0 || c >= columns) return false;
    const int32_t cell = static_cast<int32_t>(r * columns + c);
    return CanStandAt(unit, cell) && FootprintClearOfObjects(cell, unit.m_nAgentSize);
  };
  // Square rings round it, nearest first; on each ring the cells fewest diagonal steps from
  // its middles first (straight neighbours before corners), each group from the top clockwise.
  const int64_t reach = rows > columns ? rows : columns;
  for (int64_t k = 0; k <= reach; ++k) {
    for (int64_t l = 0; l <= k; ++l) {
      const int64_t offsets[8][2] = {{-k, -l}, {-k, l}, {-l, k}, {l, k}, {k, l}, {k, -l}, {l, -k}, {-l, -k}};
      for (const auto& offset : offsets) {
        if (free(row + offset[0], column + offset[1])) return static_cast<int32_t>((row + offset[0]) * columns + column + offset[1]);
      }
    }
  }
  return -1;
}

// ---- Placement ----

bool SimulationManager::FootprintClearOfObjects(int32_t cell, int32_t size) const {
  if (!FootprintOnMap(cell, size)) return false;
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    const Agent* other = m_objects.At(i).Get();
    if (other->m_nState == kAgentRemoved || other->m_boNotPlaced) continue;
    if (OverPlaceOf(*other, cell, size) || Overlap(cell, size, other->ReservedTile(), other->m_nAgentSize)) {
      return false;
    }
  }
  return true;
}

Agent* SimulationManager::PlaceObject(int32_t tile, int32_t size, ObjectKind kind, float velocity) {
  if (!m_pMap || size < 1) return nullptr;
  const Footprint footprint{tile, size};
  const uint32_t* cells = m_pMap->cells;
  if (!FootprintOnMap(tile, size) ||
      footprint.AnyCell(m_pMap->rows, m_pMap->columns, [&](int32_t k) { return (cells[k] & kPlacementTestMask) != 0; })) {
    return nullptr;
  }
  // The flag bits show only the cell each unit holds, and no reservation with collision
  // detection on: the objects themselves say where they stand and what they reserve.
  if (!FootprintClearOfObjects(tile, size)) return nullptr;

  Agent* agent = CreateAgent();
  if (!agent) return nullptr;
  agent->m_uAgentObstructedTestMask = kAgentDefaultTestMask;
  agent->m_nAgentSize = size;
  agent->m_fAgentVelocity = kind == ObjectKind::kUnit ? velocity : 0.0f;
  agent->PlaceAtTile(m_pMap, tile);
  agent->m_movement.heading = 0.0f;
  // Through the collision setting, which new agents already had: the mask placed would
  // otherwise keep its reservation bit with collision detection on. An immobile object
  // keeps its obstruction bit in both settings.
  agent->SetReservedMask(kAgentDefaultReservedMask);
  agent->SetCollisionDetect(m_boCollisionDetect);
  agent->ReserveTile(agent->m_nTargetTile);
  if (kind == ObjectKind::kUnit) {
    agent->OccupyTile(agent->m_nTargetTile);
    WantRegionsOf(*agent);
  } else {
    ReplanAcross(tile, size);  // no unit walks through it
  }
  return agent;
}
