// The rules of edits, loads and placement: what an edit of the terrain does to the objects,
// where a loaded object may stand, and where a new one may be put.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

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
  return m_pMap && terrain && Footprint{cell, size}.FreeOf(terrain, m_pMap->rows, m_pMap->columns, mask & ~kAgentMarks);
}

bool SimulationManager::CanStandOnLoad(const Agent& object) const { return CanStandAt(object, object.m_nTargetTile); }

bool SimulationManager::CanStandAt(const Agent& object, int32_t tile, const CoverRecord* cover) const {
  const int32_t size = object.m_nAgentSize;
  const uint32_t mask = object.m_uAgentObstructedTestMask;
  if (!TerrainAllows(tile, size, mask)) return false;
  if (object.m_fAgentVelocity == 0.0f || !(mask & kAgentObstructionBit)) return true;
  if (cover && cover->Made()) return !cover->Any(Footprint{tile, size}, CoverRecord::kBuilding);
  // A unit inside a building on the map, whichever was loaded first. A building the load
  // left off the map is nowhere: a unit may stand on its saved tile.
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    const Agent* other = m_objects.At(i).Get();
    if (other != &object && other->m_nState != kAgentRemoved && !other->m_boNotPlaced &&
        other->m_fAgentVelocity == 0.0f && Overlap(tile, size, other->m_nTargetTile, other->m_nAgentSize)) {
      return false;
    }
  }
  return true;
}

std::vector<Agent*> SimulationManager::PlaceLoadedObjects() {
  std::vector<Agent*> unplaced;
  std::vector<Agent*> misplaced;
  // What the objects on the map cover, so that a place is judged by its own cells; without
  // it (memory ran out) each place is judged against every object, as PlaceObject does.
  CoverRecord cover;
  if (m_pMap) cover.Make(m_pMap->rows, m_pMap->columns);
  const auto leaveOff = [](Agent* object, std::vector<Agent*>& list) {
    // It holds nothing off the map and stays out of the map's broadcasts and orders until
    // it is placed.
    object->ReleaseOccupancy();
    object->m_boNotPlaced = true;
    list.push_back(object);
  };
  const auto stand = [&](Agent* object) {
    object->PlaceAtTile(m_pMap, object->m_nTargetTile);
    object->ReserveTile(object->m_movement.currentCell);
  };
  // Buildings first, wherever the list has them: one that cannot stand where the file put it
  // (off the map, over terrain of its mask) stays off the map and pushes no unit away.
  // A removed object (the file's removed marker, or an edit since) stays removed.
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* object = m_objects.At(i).Get();
    if (object->m_nState == kAgentRemoved || object->m_fAgentVelocity != 0.0f) continue;
    if (!CanStandAt(*object, object->m_nTargetTile, &cover)) {
      leaveOff(object, unplaced);
      continue;
    }
    stand(object);
    cover.Mark(Footprint{object->m_nTargetTile, object->m_nAgentSize}, CoverRecord::kBuilding);
  }
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* object = m_objects.At(i).Get();
    if (object->m_nState == kAgentRemoved || object->m_fAgentVelocity == 0.0f) continue;
    if (CanStandAt(*object, object->m_nTargetTile, &cover)) {
      stand(object);
    } else {
      leaveOff(object, misplaced);
    }
  }
  PlaceMisplacedUnits(misplaced, cover, &unplaced);
  return unplaced;
}

namespace {

// The centre of a loaded unit's rings: its saved tile's row (rounded down, for a tile below
// 0) brought onto the map, and its column. A file may hold any tile.
void RingCentre(int64_t tile, int64_t rows, int64_t columns, int64_t* row, int64_t* column) {
  const int64_t saved = tile >= 0 ? tile / columns : -((-tile + columns - 1) / columns);
  *column = tile - saved * columns;
  *row = saved < 0 ? 0 : saved >= rows ? rows - 1 : saved;
}

// A unit's walk round its centre, worked out before the units are placed.
struct WalkStart {
  RingWalk::Position from;  // no place before it can be free
  bool none = false;        // no place on the map can be
  int32_t previous = -1;    // the last unit before it with the same footprint, terrain bits and centre
  bool placed = false;      // filled in as the units are placed: where its walk found its place
  RingWalk::Position found;
};

// A misplaced unit's key: units of equal size and terrain bits share a field of distances,
// and of those, units of equal centre one walk.
struct WalkKey {
  int32_t size;
  uint32_t bits;
  int64_t centre;
  int32_t index;
  bool operator<(const WalkKey& other) const {
    if (size != other.size) return size < other.size;
    if (bits != other.bits) return bits < other.bits;
    if (centre != other.centre) return centre < other.centre;
    return index < other.index;
  }
};

// Where the walk of each unit (in the list's order) may start: for each size and terrain
// bits among them, one field of distances to the nearest place such a footprint fits, taken
// at each unit's centre. Null when memory runs out (the walks then start at their centres),
// or when the program is to end meanwhile (pacer).
std::unique_ptr<WalkStart[]> WalkStarts(const std::vector<Agent*>& units, const uint32_t* terrain,
                                        const CoverRecord& cover, int32_t rows, int32_t columns, QuitPacer& pacer) {
  const size_t count = units.size();
  std::unique_ptr<WalkStart[]> starts(new (std::nothrow) WalkStart[count]);
  std::unique_ptr<WalkKey[]> keys(new (std::nothrow) WalkKey[count]);
  if (!starts || !keys || !terrain || !cover.Made()) return nullptr;
  const size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  // Bits no cell has block nothing: masks that differ only in them share a field.
  uint32_t present = 0;
  for (size_t first = 0; first < cells; first += QuitPacer::kWork) {
    if (pacer.Add(QuitPacer::kWork)) return nullptr;
    const size_t end = std::min(cells, first + QuitPacer::kWork);
    for (size_t k = first; k < end; ++k) present |= terrain[k];
  }
  for (size_t i = 0; i < count; ++i) {
    const Agent& unit = *units[i];
    int64_t row = 0;
    int64_t column = 0;
    RingCentre(unit.m_nTargetTile, rows, columns, &row, &column);
    keys[i] = WalkKey{unit.m_nAgentSize, unit.m_uAgentObstructedTestMask & ~kAgentMarks & present,
                      row * columns + column, static_cast<int32_t>(i)};
  }
  std::sort(keys.get(), keys.get() + count);
  std::unique_ptr<uint16_t[]> field(new (std::nothrow) uint16_t[cells + static_cast<size_t>(columns)]);
  for (size_t first = 0; first < count;) {
    const WalkKey& key = keys[first];
    size_t end = first;
    while (end < count && keys[end].size == key.size && keys[end].bits == key.bits) ++end;
    bool any = key.size >= 1 && key.size <= rows && key.size <= columns;
    if (field && !PlaceDistances(terrain, key.bits, cover.Cells(), CoverRecord::kObject, rows, columns, key.size,
                                 field.get(), &any, pacer)) {
      return nullptr;
    }
    for (size_t k = first; k < end; ++k) {
      WalkStart& start = starts[keys[k].index];
      start.none = !any;
      if (any && field) start.from.ring = field[keys[k].centre];
      if (k > first && keys[k - 1].centre == keys[k].centre) start.previous = keys[k - 1].index;
    }
    first = end;
  }
  return starts;
}

}  // namespace

void SimulationManager::MarkObjectsOnMap(CoverRecord& cover) const {
  // What FootprintClearOfObjects looks at: where each object on the map stands, steps to
  // next while it walks, and reserves.
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    const Agent* other = m_objects.At(i).Get();
    if (other->m_nState == kAgentRemoved || other->m_boNotPlaced) continue;
    const int32_t size = other->m_nAgentSize;
    const MovementMachine& machine = other->m_movement;
    cover.Mark(Footprint{machine.currentCell, size}, CoverRecord::kObject);
    const int32_t next = machine.nextIndex;
    if (!other->IsMovementDone() && next >= 0 && next < machine.path.count) {
      cover.Mark(Footprint{machine.path.data[next], size}, CoverRecord::kObject);
    }
    cover.Mark(Footprint{other->ReservedTile(), size}, CoverRecord::kObject);
  }
}

template <typename Free>
int32_t SimulationManager::WalkRings(const Agent& unit, RingWalk::Position from, Free free, int64_t work,
                                     QuitPacer& pacer, RingWalk::Position* found) const {
  if (!m_pMap) return -1;
  const int64_t columns = m_pMap->columns;
  int64_t row = 0;
  int64_t column = 0;
  RingCentre(unit.m_nTargetTile, m_pMap->rows, columns, &row, &column);
  RingWalk walk(m_pMap->rows, columns, row, column, from);
  int64_t steps = 0;
  int64_t r = 0;
  int64_t c = 0;
  while (walk.Next(&r, &c)) {
    // Steps over cells off the map count too: a walk along a long thin map takes many.
    if (pacer.Add(walk.Steps() - steps + work)) return -1;
    steps = walk.Steps();
    const int32_t cell = static_cast<int32_t>(r * columns + c);
    if (free(cell)) {
      if (found) *found = walk.At();
      return cell;
    }
  }
  return -1;
}

int32_t SimulationManager::NearestFreePlace(const Agent& unit) const {
  QuitPacer pacer;
  return NearestFreePlace(unit, pacer);
}

int32_t SimulationManager::NearestFreePlace(const Agent& unit, QuitPacer& pacer) const {
  // Each cell looked at goes through every object.
  const int64_t work = int64_t{1} + m_objects.Count();
  return WalkRings(
      unit, RingWalk::Position{},
      [&](int32_t cell) { return CanStandAt(unit, cell) && FootprintClearOfObjects(cell, unit.m_nAgentSize); }, work,
      pacer, nullptr);
}

void SimulationManager::PlaceMisplacedUnits(const std::vector<Agent*>& units, CoverRecord& cover,
                                            std::vector<Agent*>* unplaced) {
  if (units.empty()) return;
  // A load whose end is asked for meanwhile is given up: the units not placed by then stay
  // off the map, as those with no free place do.
  QuitPacer pacer;
  if (!m_pMap || pacer.Ask()) {
    unplaced->insert(unplaced->end(), units.begin(), units.end());
    return;
  }
  const int32_t rows = m_pMap->rows;
  const int32_t columns = m_pMap->columns;
  std::unique_ptr<WalkStart[]> starts;
  if (cover.Made()) {
    MarkObjectsOnMap(cover);
    starts = WalkStarts(units, m_marks.Terrain(), cover, rows, columns, pacer);
  }
  for (size_t i = 0; i < units.size(); ++i) {
    Agent* unit = units[i];
    const int32_t size = unit->m_nAgentSize;
    const uint32_t mask = unit->m_uAgentObstructedTestMask;
    int32_t place = -1;
    if (pacer.Quit() || size < 1 || size > rows || size > columns) {
      // Given up, or a footprint no place of the map takes.
    } else if (!cover.Made()) {
      place = NearestFreePlace(*unit, pacer);
    } else {
      WalkStart* start = starts ? &starts[i] : nullptr;
      RingWalk::Position from;
      bool none = false;
      if (start) {
        from = start->from;
        none = start->none;
        // The unit before it with the same walk found every place before its own taken:
        // they are taken still. None found by it: none for this one either.
        if (start->previous >= 0) {
          const WalkStart& before = starts[start->previous];
          if (!before.placed) none = true;
          if (from < before.found) from = before.found;
        }
      }
      if (!none) {
        // A place is looked at over its footprint.
        const int64_t work = std::min(int64_t{size} * size, QuitPacer::kWork);
        RingWalk::Position found;
        place = WalkRings(
            *unit, from,
            [&](int32_t cell) {
              return TerrainAllows(cell, size, mask) && !cover.Any(Footprint{cell, size}, CoverRecord::kObject);
            },
            work, pacer, &found);
        if (place >= 0 && start) {
          start->placed = true;
          start->found = found;
        }
      }
    }
    if (place < 0) {
      unplaced->push_back(unit);
      continue;
    }
    unit->OccupyTile(place);
    unit->PlaceAtTile(m_pMap, place);
    unit->ReserveTile(place);
    // Never onto a unit moved before it.
    cover.Mark(Footprint{place, size}, CoverRecord::kObject);
  }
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
  if (!Footprint{tile, size}.FreeOf(m_pMap->cells, m_pMap->rows, m_pMap->columns, kPlacementTestMask)) return nullptr;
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
