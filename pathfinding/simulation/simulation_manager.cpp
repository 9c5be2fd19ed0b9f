#include "pathfinding/simulation/simulation_manager.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/profiler.h"
#include "pathfinding/core/core_state.h"

namespace {

// The f32 constant near 1 / 32767 that spreads a command's priorities over its sources.
constexpr float kPrioritySpread = 3.051851e-5f;

constexpr uint32_t kOverlayReserved = 0x80000000u;
constexpr uint32_t kOverlayOccupied = 0x40000000u;
constexpr uint32_t kOverlayRough = 0x10000000u;
constexpr int32_t kOverlayRadius = 256;
constexpr uint32_t kColourPathFound = 0xff008000u;

}  // namespace

SimulationManager::SimulationManager() : m_spareAgent(CountedPtr<Agent>::Create()) {}

SimulationManager::~SimulationManager() {
  m_spareAgent.Release();
  DisownObjects();
  DestroyMap();
  m_pTerrain.Release();
  m_objectIdMap.Clear();
  m_objects.Clear();
  m_requestQueue.FreeStorage();
}

void SimulationManager::Reset() {
  m_uCommandCounter = kFirstCommandCounter;
  m_requestQueue.FreeStorage();
  DisownObjects();
  m_objects.Clear();
  m_objectIdMap.Clear();
  m_pTerrain.Release();
  DestroyMap();
  m_statistics = PathStatistics();
}

void SimulationManager::DisownObjects() {
  // Agents may outlive the list (a command still names them): nothing of them may touch
  // the next map bound.
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* agent = m_objects.At(i).Get();
    agent->ForgetOccupancy();
    agent->ForgetReservation();
    agent->SetOwner(nullptr);
  }
}

void SimulationManager::DestroyMap() {
  // A map still bound is unbound by DestroyGrid2D, so the core never keeps a dangling map.
  DestroyGrid2D(m_pMap);
  m_pMap = nullptr;
  m_terrainCells.reset();
  m_terrainBefore.reset();
}

// ---- Marks ----

bool SimulationManager::FootprintOnMap(int32_t cell, int32_t size) const {
  if (!m_pMap || size < 1 || cell < 0) return false;
  const int64_t rows = m_pMap->rows;
  const int64_t columns = m_pMap->columns;
  if (cell >= rows * columns) return false;
  return cell / columns + size <= rows && cell % columns + size <= columns;
}

void SimulationManager::WriteMarks(const Agent& agent, int32_t cell, uint32_t size, uint32_t bits) {
  if (size > INT32_MAX || !FootprintOnMap(cell, static_cast<int32_t>(size))) return;
  // Through the core while it has this map bound, which also keeps its owner ids.
  if (qv::core::CoreMap() == m_pMap) {
    OccupyFootprint(cell, size, bits, agent.m_uObjectID);
    return;
  }
  const int32_t n = static_cast<int32_t>(size);
  MarkOverlap(cell / m_pMap->columns, cell % m_pMap->columns, n, cell, n, [bits](int32_t) { return bits; });
}

void SimulationManager::EraseMarks(const Agent& agent, int32_t cell, uint32_t size, uint32_t bits, bool restore) {
  if (size > INT32_MAX || !FootprintOnMap(cell, static_cast<int32_t>(size))) return;
  const int32_t n = static_cast<int32_t>(size);
  if (qv::core::CoreMap() == m_pMap) {
    VacateFootprint(cell, size, ~bits, agent.m_uObjectID);
  } else {
    for (int32_t r = 0; r < n; ++r) {
      uint32_t* row = m_pMap->cells + cell + static_cast<int64_t>(r) * m_pMap->columns;
      for (int32_t c = 0; c < n; ++c) row[c] &= ~bits;
    }
  }
  if (restore) RestoreMarks(agent, cell, size, bits, -1);
}

bool SimulationManager::CanStandOnLoad(const Agent& object) const {
  const int32_t tile = object.m_nTargetTile;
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

bool SimulationManager::TerrainAllows(int32_t cell, int32_t size, uint32_t mask) const {
  if (!FootprintOnMap(cell, size) || !m_terrainCells) return false;
  const uint32_t terrainMask = mask & ~(kAgentReservationBit | kAgentOccupyBit);
  for (int32_t r = 0; r < size; ++r) {
    const uint32_t* row = m_terrainCells.get() + cell + static_cast<int64_t>(r) * m_pMap->columns;
    for (int32_t c = 0; c < size; ++c) {
      if (row[c] & terrainMask) return false;
    }
  }
  return true;
}

template <typename BitsAt>
void SimulationManager::MarkOverlap(int32_t row0, int32_t col0, int32_t size, int32_t tile, int32_t tileSize,
                                    BitsAt bitsAt) const {
  const int32_t columns = m_pMap->columns;
  const int32_t r0 = tile / columns, c0 = tile % columns;
  const int32_t top = std::max(row0, r0), bottom = std::min({row0 + size, r0 + tileSize, m_pMap->rows});
  const int32_t left = std::max(col0, c0), right = std::min({col0 + size, c0 + tileSize, columns});
  for (int32_t r = top; r < bottom; ++r) {
    for (int32_t c = left; c < right; ++c) m_pMap->cells[r * columns + c] |= bitsAt(r * columns + c);
  }
}

void SimulationManager::RestoreMarks(const Agent& released, int32_t cell, uint32_t size, uint32_t bits,
                                     int32_t sharedTile) const {
  if (size > INT32_MAX || !FootprintOnMap(cell, static_cast<int32_t>(size))) return;
  const int32_t n = static_cast<int32_t>(size);
  RestoreTerrainBits(cell, n, bits);
  RestoreOtherReservations(released, cell, n, sharedTile);
}

void SimulationManager::RestoreTerrainBits(int32_t cell, int32_t size, uint32_t bits) const {
  // An immobile object's 0x20000000 may also be painted terrain.
  if (!m_terrainCells) return;
  const int32_t columns = m_pMap->columns;
  MarkOverlap(cell / columns, cell % columns, size, cell, size, [&](int32_t i) { return m_terrainCells[i] & bits; });
}

void SimulationManager::RestoreOtherReservations(const Agent& released, int32_t cell, int32_t size,
                                                 int32_t sharedTile) const {
  const int32_t columns = m_pMap->columns;
  const int32_t row = cell / columns, column = cell % columns;
  // Reservations overlap where a tight group reserves one tile for all.
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    const Agent* other = m_objects.At(i).Get();
    const int64_t tile = other->m_nReservedTile;
    // Most reservations lie in other rows: passed over without a division.
    if (tile < int64_t{row - other->m_nAgentSize + 1} * columns || tile >= int64_t{row + size} * columns) continue;
    if (other == &released || other->m_nState == kAgentRemoved || tile < 0) continue;
    // A unit already resting on the shared tile is no member on its way: it keeps it.
    if (other->m_nReservedTile == sharedTile &&
        !(other->IsMovementDone() && other->m_movement.currentCell == sharedTile)) {
      continue;
    }
    const uint32_t reserved = other->m_uAgentReservedMask;
    if (reserved != 0) {
      MarkOverlap(row, column, size, other->m_nReservedTile, other->m_nAgentSize, [reserved](int32_t) { return reserved; });
    }
  }
}

// ---- Map ----

bool SimulationManager::SetMap(int32_t rows, int32_t columns, const uint32_t* cells,
                               CountedPtr<qv::TileOverlayTarget> terrain) {
  DestroyMap();
  m_pTerrain = terrain;
  if (!cells || rows < 1 || columns < 1) return false;
  m_pMap = CreateGrid2D(rows, columns);
  if (!m_pMap) return false;
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  m_terrainCells.reset(new (std::nothrow) uint32_t[count]);
  m_terrainBefore.reset(new (std::nothrow) uint32_t[count]);
  if (!m_terrainCells || !m_terrainBefore) {
    DestroyMap();
    return false;
  }
  std::memcpy(m_pMap->cells, cells, count * sizeof(uint32_t));
  std::memcpy(m_terrainCells.get(), cells, count * sizeof(uint32_t));
  std::memcpy(m_terrainBefore.get(), cells, count * sizeof(uint32_t));
  if (!::SetMap(m_pMap)) {
    DestroyMap();
    return false;
  }
  int32_t depthLimit = 0;
  GetSearchLimits(nullptr, &depthLimit);
  SetSearchLimits(kLoadVisitedCellLimit, depthLimit);
  // Holds made on an earlier map went with it.
  for (int32_t i = 0; i < m_objects.Count(); ++i) m_objects.At(i)->ForgetOccupancy();
  OccupyAllTargets();
  return true;
}

bool SimulationManager::UpdateMapCells(int32_t rows, int32_t columns, const uint32_t* cells) {
  // The caller's grid must be the one the map was made from: a copy of another size
  // would run past the map's cells.
  if (!m_pMap || !cells || rows != m_pMap->rows || columns != m_pMap->columns) return false;
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  std::memcpy(m_pMap->cells, cells, count * sizeof(uint32_t));
  std::swap(m_terrainBefore, m_terrainCells);
  std::memcpy(m_terrainCells.get(), cells, count * sizeof(uint32_t));
  const bool bound = ::SetMap(m_pMap) != 0;
  // The copy wiped the occupancy marks; the core kept the holds of its map, so every
  // held cell gets its bit back. A failed binding lost them. The reservations went too:
  // none is let go of (which would mark others' again) until all are made anew.
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* agent = m_objects.At(i).Get();
    agent->ForgetReservation();
    if (bound) {
      agent->RestoreOccupancyMark();
    } else {
      agent->ForgetOccupancy();
    }
  }
  return bound;
}

// ---- Objects ----

Agent* SimulationManager::FindObject(uint32_t id) const {
  if (id >= static_cast<uint32_t>(m_objectIdMap.Count())) return nullptr;
  const int32_t index = m_objectIdMap.At(static_cast<int>(id));
  if (index < 0 || index >= m_objects.Count()) return nullptr;
  return m_objects.At(index).Get();
}

void SimulationManager::AddObject(Agent* agent) {
  if (!agent) return;
  const int32_t index = m_objects.Count();
  m_objects.Append(CountedPtr<Agent>(agent));
  if (m_objects.Count() != index + 1) return;
  MapObjectId(index);
  agent->SetOwner(this);
}

Agent* SimulationManager::CreateAgent() {
  ++m_statistics.agentCount;
  CountedPtr<Agent> agent = CountedPtr<Agent>::Create();
  agent->SetCollisionDetect(m_boCollisionDetect);
  AddObject(agent.Get());
  return agent.Get();
}

void SimulationManager::MapObjectId(int32_t index) {
  if (index < 0 || index >= m_objects.Count()) return;
  const uint32_t id = m_objects.At(index)->m_uObjectID;
  if (id > kMaxObjectId) return;
  const int32_t slot = static_cast<int32_t>(id);
  const int32_t count = m_objectIdMap.Count();
  if (slot >= count) {
    m_objectIdMap.Grow(slot + 1);
    if (!m_objectIdMap.IsOk() || m_objectIdMap.Capacity() < slot + 1) return;
    m_objectIdMap.SetCount(slot + 1);
    for (int32_t i = count; i <= slot; ++i) m_objectIdMap.At(i) = -1;
  }
  m_objectIdMap.At(slot) = index;
}

// ---- Broadcasts ----

void SimulationManager::RemoveAllFromMap() {
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* agent = m_objects.At(i).Get();
    if (agent->m_nState != kAgentRemoved) agent->RemoveFromMap();
  }
}

void SimulationManager::SetCollisionDetect(bool on) {
  m_boCollisionDetect = on;
  for (int32_t i = 0; i < m_objects.Count(); ++i) m_objects.At(i)->SetCollisionDetect(on);
}

void SimulationManager::RemoveObstructedAgents() {
  if (!m_pMap || !m_terrainCells || !m_terrainBefore) return;
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* agent = m_objects.At(i).Get();
    if (agent->m_nState == kAgentRemoved || agent->m_boNotPlaced) continue;
    if (NewlyObstructed(*agent, agent->m_movement.currentCell) || NewlyObstructed(*agent, agent->m_nTargetTile)) {
      agent->RemoveFromMap();
    }
  }
}

bool SimulationManager::NewlyObstructed(const Agent& agent, int32_t cell) const {
  // Only the terrain's own bits count: the holds and reservations of agents (its own
  // included) never push it off the map. A large unit may stand partly over rough ground
  // on its machine's one-cell-wide way; ground that was blocked before the refresh is not
  // the refresh's doing.
  constexpr uint32_t kAgentMarks = kAgentReservationBit | kAgentOccupyBit;
  const uint32_t terrainMask = agent.m_uAgentObstructedTestMask & ~kAgentMarks;
  const int64_t rows = m_pMap->rows;
  const int64_t columns = m_pMap->columns;
  if (cell < 0 || cell >= rows * columns) return false;
  const int64_t row = cell / columns;
  const int64_t column = cell % columns;
  for (int64_t r = row; r < row + agent.m_nAgentSize && r < rows; ++r) {
    for (int64_t c = column; c < column + agent.m_nAgentSize && c < columns; ++c) {
      const size_t k = static_cast<size_t>(r * columns + c);
      if (m_terrainCells[k] & ~m_terrainBefore[k] & terrainMask) return true;
    }
  }
  return false;
}

void SimulationManager::OccupyAllTargets() {
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* agent = m_objects.At(i).Get();
    if (agent->m_nState != kAgentRemoved && !agent->m_boNotPlaced) agent->OccupyTile(agent->m_nTargetTile);
  }
}

void SimulationManager::ReserveAllTargets() {
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* agent = m_objects.At(i).Get();
    if (agent->m_nState != kAgentRemoved && !agent->m_boNotPlaced) agent->ReserveTile(agent->m_nTargetTile);
  }
}

// ---- Commands ----

void SimulationManager::ExecuteCommand(const Command& command) {
  qv::ProfileScope scope(Profiler::kExecuteCommand);
  if (command.m_command == kCommandMove) ExecuteMove(command);
}

void SimulationManager::ExecuteMove(const Command& command) {
  if (!command.m_boTileIDValid || !m_pMap) return;
  const int32_t tile = command.m_uTileIDTarget;
  if (Diagnostics && m_pTerrain) {
    m_pTerrain->AddMaskedTileOverlay(m_pMap->cells, tile, kOverlayRadius, kOverlayReserved, 0xffc000c0u);
    m_pTerrain->AddMaskedTileOverlay(m_pMap->cells, tile, kOverlayRadius, kOverlayOccupied, 0xffc00000u);
  }

  // Removed and unplaced objects take no part: a target reserved for them would stay on
  // the map for good, since nothing of them is on it to walk there. Nor do objects of
  // another manager, or of a scenario cleared since the command named them.
  m_movers.SetCount(0);
  for (int32_t i = 0; i < command.m_sources.Count(); ++i) {
    Agent* agent = command.m_sources.At(i).Get();
    if (agent && agent->Owner() == this && agent->m_nState != kAgentRemoved && !agent->m_boNotPlaced) {
      m_movers.Append(agent);
    }
  }
  const int32_t count = m_movers.Count();
  m_previousReservations.SetCount(0);
  for (int32_t i = 0; i < count; ++i) {
    Agent* agent = m_movers.At(i);
    m_previousReservations.Append(agent->m_nReservedTile);
    agent->ReleaseReservation();
  }

  if (!SelectTargets(tile)) {
    // Nothing is ordered: every source keeps on as before, with the reservation it had
    // (a cell handed out before the rings ran out would leave it unreserved where it stays).
    for (int32_t i = 0; i < count; ++i) m_movers.At(i)->ReleaseReservation();
    for (int32_t i = 0; i < count && i < m_previousReservations.Count(); ++i) {
      const int32_t previous = m_previousReservations.At(i);
      if (previous >= 0) m_movers.At(i)->ReserveTile(previous);
    }
    return;
  }

  for (int32_t i = 0; i < count; ++i) {
    Agent* agent = m_movers.At(i);
    const int32_t target = m_targets.At(i);
    uint32_t priority = agent->m_uRequestPriority;
    if (agent->m_boPathWanted) {
      // Its request is still queued, or is queued again once the agent has stopped.
      if (agent->m_nState == kAgentIdle) {
        agent->m_nState = kAgentStopped;
      } else if (agent->m_nState == kAgentMoving) {
        agent->Stop();
      }
      agent->ReleaseReservation();
    } else {
      // Older commands first; within a command the sources are shuffled.
      const float spread = static_cast<float>(m_pSources->Rand15()) * kPrioritySpread * static_cast<float>(count);
      priority = m_uCommandCounter - static_cast<uint32_t>(spread);
      m_requestQueue.Push(agent->m_uObjectID, priority);
    }
    if (InternalPathMode) {
      // Planned at once: a request still queued for the agent is over, or its wanted flag
      // would keep every later queued order from being queued.
      if (agent->m_boPathWanted) {
        agent->m_boPathWanted = 0;
        m_requestQueue.Remove(agent->m_uObjectID);
      }
      // Only the agent's own reservation is lifted for its search. Where its machine will
      // rest (its ring target, or short of it) is reserved at once; a tight group's shared
      // tile once the whole group has searched (each search would find it taken by the one
      // before).
      agent->ReleaseReservation();
      agent->RequestPath(m_pMap, m_pSources->FrameMilliseconds(), target);
      if (TargetGroupType == 0 || agent->m_nTargetTile != tile) agent->ReserveTile(agent->m_nTargetTile);
    } else {
      agent->SetPathRequest(kCommandMove, target, priority);
      agent->ReserveTile(target);
      // From the order on, edits and saves judge the unit by where it is sent now, not by
      // the target it walks to until its new search is served.
      agent->m_nTargetTile = target;
    }
  }
  if (InternalPathMode && TargetGroupType != 0) {
    for (int32_t i = 0; i < count; ++i) {
      Agent* agent = m_movers.At(i);
      if (agent->m_nTargetTile == tile) agent->ReserveTile(tile);
    }
  }

  if (Diagnostics && m_pTerrain) {
    m_pTerrain->AddMaskedTileOverlay(m_pMap->cells, tile, kOverlayRadius, kOverlayReserved, 0xff800080u);
    m_pTerrain->AddMaskedTileOverlay(m_pMap->cells, tile, 32, kOverlayRough, 0xff400040u);
  }
  --m_uCommandCounter;
}

bool SimulationManager::SelectTargets(int32_t tile) {
  const int32_t count = m_movers.Count();
  if (count == 0) return true;
  m_targets.Grow(count);
  if (!m_targets.IsOk() || m_targets.Capacity() < count) return false;
  m_targets.SetCount(count);
  if (TargetGroupType == 0) return AssignRingTargets(tile);
  if (TargetGroupType != 1) return false;
  for (int32_t i = 0; i < count; ++i) m_targets.At(i) = tile;
  return true;
}

bool SimulationManager::AssignRingTargets(int32_t tile) {
  const int32_t count = m_movers.Count();
  const int64_t rows = m_pMap->rows;
  const int64_t columns = m_pMap->columns;
  const int64_t r0 = tile / columns;
  const int64_t c0 = tile % columns;
  int32_t next = 0;

  // Gives the candidate to the next source when it lies inside the map and that source's
  // footprint is free there; true once every source has a cell.
  auto offer = [&](int64_t row, int64_t column) {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return false;
    const int32_t cell = static_cast<int32_t>(row * columns + column);
    Agent* agent = m_movers.At(next);
    if (!IsFootprintFree(cell, static_cast<uint32_t>(agent->m_nAgentSize), agent->m_uAgentObstructedTestMask) ||
        OverMoverPlace(*agent, cell)) {
      return false;
    }
    m_targets.At(next) = cell;
    agent->ReserveTile(cell);
    return ++next == count;
  };

  // Ring k: the square of half-width 2k on the lattice of step 2 around the tile, from its
  // top-left corner clockwise. Ring 0 is the tile alone.
  for (int64_t k = 0;; ++k) {
    const int64_t h = 2 * k;
    for (int64_t c = c0 - h; c <= c0 + h; c += 2) {
      if (offer(r0 - h, c)) return true;
    }
    for (int64_t r = r0 - h + 2; r <= r0 + h - 2; r += 2) {
      if (offer(r, c0 + h)) return true;
    }
    if (k > 0) {
      for (int64_t c = c0 + h; c >= c0 - h; c -= 2) {
        if (offer(r0 + h, c)) return true;
      }
    }
    for (int64_t r = r0 + h - 2; r >= r0 - h + 2; r -= 2) {
      if (offer(r, c0 - h)) return true;
    }
    if (2 * (k + 1) > columns && 2 * (k + 1) > rows) return false;
  }
}

bool SimulationManager::Overlap(int32_t a, int32_t sizeA, int32_t b, int32_t sizeB) const {
  if (a < 0 || b < 0) return false;
  const int32_t columns = m_pMap->columns;
  const int32_t ra = a / columns, ca = a % columns, rb = b / columns, cb = b % columns;
  return ra < rb + sizeB && rb < ra + sizeA && ca < cb + sizeB && cb < ca + sizeA;
}

bool SimulationManager::OverPlaceOf(const Agent& other, int32_t cell, int32_t size) const {
  const MovementMachine& machine = other.m_movement;
  if (Overlap(cell, size, machine.currentCell, other.m_nAgentSize)) return true;
  // Walking, it stands next on the cell it approaches (where a stop leaves it).
  const int32_t next = machine.nextIndex;
  return !other.IsMovementDone() && next >= 0 && next < machine.path.count &&
         Overlap(cell, size, machine.path.data[next], other.m_nAgentSize);
}

bool SimulationManager::OverMoverPlace(const Agent& agent, int32_t cell) const {
  // The movers' reservations were let go of for the order, but a mover whose search finds
  // no way stays where it is (or, walking, on the cell it approaches): no other mover's
  // target may lie over that, as no reservation of its would have.
  for (int32_t i = 0; i < m_movers.Count(); ++i) {
    const Agent* mover = m_movers.At(i);
    if (mover == &agent || !(mover->m_uAgentReservedMask & agent.m_uAgentObstructedTestMask)) continue;
    if (OverPlaceOf(*mover, cell, agent.m_nAgentSize)) return true;
  }
  return false;
}

bool SimulationManager::FootprintClearOfObjects(int32_t cell, int32_t size) const {
  if (!FootprintOnMap(cell, size)) return false;
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    const Agent* other = m_objects.At(i).Get();
    if (other->m_nState == kAgentRemoved || other->m_boNotPlaced) continue;
    if (OverPlaceOf(*other, cell, size) || Overlap(cell, size, other->m_nReservedTile, other->m_nAgentSize)) {
      return false;
    }
  }
  return true;
}

void SimulationManager::ReplanAcross(int32_t cell, int32_t size) {
  if (!FootprintOnMap(cell, size)) return;
  ReplanWalkers([&](const Agent& agent, int32_t step) { return Overlap(cell, size, step, agent.m_nAgentSize); });
}

void SimulationManager::ReplanAcrossNewObstruction() {
  if (!m_pMap || !m_terrainCells || !m_terrainBefore) return;
  ReplanWalkers([&](const Agent& agent, int32_t step) { return NewlyObstructed(agent, step); });
}

template <typename Blocked>
void SimulationManager::ReplanWalkers(Blocked blocked) {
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
  }
}

// ---- Frame update ----

void SimulationManager::Update(uint32_t now) {
  if (RealTimeDiagnostics && m_pTerrain) m_pTerrain->ClearTileOverlays();

  m_pSources->StartBudget();
  uint32_t id = 0;
  uint32_t priority = 0;
  while (m_pSources->BudgetElapsedSeconds() < kPathBudgetSeconds && m_requestQueue.Pop(id, priority)) {
    Agent* agent = FindObject(id);
    if (!agent || agent->m_nState == kAgentRemoved) continue;
    if (agent->m_boPathWanted) {
      if (!agent->IsMovementDone() && !agent->IsBlocked()) {
        // Still walking: stop first; the request is queued again once it has stopped. Its
        // reservation stays where it is sent, which is its target meanwhile.
        agent->Stop();
      } else {
        ServeRequest(*agent, now);
      }
    } else if (agent->m_nState == kAgentReplanQueued) {
      int32_t searchesBefore = 0;
      GetSearchStats(&searchesBefore, nullptr, nullptr, nullptr);
      agent->m_nState = kAgentReplanNow;
      m_pSources->StartSearchTimer();
      agent->Update(now, SimulationSpeed);
      const double seconds = SearchSeconds();
      int32_t searchesAfter = 0;
      int32_t success = 0;
      int32_t length = 0;
      int32_t visited = 0;
      GetSearchStats(&searchesAfter, &success, &length, &visited);
      if (searchesAfter != searchesBefore) FileSearch(success != 0, length, seconds, visited);
    }
  }

  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* agent = m_objects.At(i).Get();
    agent->Update(now, SimulationSpeed);
    if (agent->m_nState == kAgentStopped) {
      agent->m_nState = kAgentIdle;
      if (agent->m_boPathWanted) m_requestQueue.Push(agent->m_uObjectID, agent->m_uRequestPriority);
    } else if (agent->m_nState == kAgentBlockedTooLong) {
      agent->m_nState = kAgentReplanQueued;
      m_requestQueue.Push(agent->m_uObjectID, m_uCommandCounter);
    }
  }

  if (RealTimeDiagnostics && m_pTerrain && m_pMap) {
    m_pTerrain->AddMaskedTileOverlay(m_pMap->cells, 0, kOverlayRadius, kOverlayOccupied, 0xffc00000u);
    m_pTerrain->NextTileOverlay();
  }
}

void SimulationManager::ServeRequest(Agent& agent, uint32_t now) {
  agent.m_boPathWanted = 0;
  const int32_t target = agent.m_nRequestedTarget;
  const int32_t lifted = agent.LiftReservation();
  const uint32_t size = static_cast<uint32_t>(agent.m_nAgentSize);
  // Others keep their marks through the search, but for those on their way to the very tile
  // it goes to (a tight group): the tile is the group's, and each member must reach it.
  const uint32_t bits = agent.m_uAgentReservedMask;
  if (lifted >= 0) RestoreMarks(agent, lifted, size, bits, lifted == target ? target : -1);
  if (InternalPathMode) {
    // As an order in this mode: the search runs without the agent's reservation, which
    // then goes where the machine will rest, so that no later order gives the place away.
    agent.RequestPath(m_pMap, now, target);
    agent.ReserveTile(agent.m_nTargetTile);
  } else if (TimedFindPath(agent, now, target)) {
    agent.ReserveTile(target);
  } else {
    // Only this search's partial result names a fallback: without one, the fallback tile
    // still holds an earlier search's cell, which may be far from here or taken by now.
    const bool fallbackFound =
        agent.m_movement.path.count > 0 && TimedFindPath(agent, now, agent.m_nFallbackTile);
    // No way anywhere, or none but to where it stands: the unit comes to rest there, or,
    // standing partly on blocked ground, on the nearest cell where its footprint is free;
    // that is its place.
    if (!fallbackFound || agent.m_nTargetTile == agent.m_movement.currentCell) agent.ComeToRest(now);
    agent.ReserveTile(agent.m_nTargetTile);
  }
  // Whoever else reserves where the agent's reservation was keeps its marks.
  if (lifted >= 0) RestoreMarks(agent, lifted, size, bits, -1);
  if (Diagnostics && m_pTerrain) DrawPath(agent);
}

bool SimulationManager::TimedFindPath(Agent& agent, uint32_t now, int32_t target) {
  int32_t searchesBefore = 0;
  GetSearchStats(&searchesBefore, nullptr, nullptr, nullptr);
  m_pSources->StartSearchTimer();
  const bool found = agent.FindPath(m_pMap, now, target);
  const double seconds = SearchSeconds();
  int32_t searchesAfter = 0;
  int32_t visited = 0;
  GetSearchStats(&searchesAfter, nullptr, nullptr, &visited);
  // A target outside the map is refused without a search: no cells were visited.
  if (searchesAfter == searchesBefore) visited = 0;
  FileSearch(found, agent.m_movement.path.count, seconds, visited);
  return found;
}

void SimulationManager::FileSearch(bool success, int32_t pathNodes, double seconds, int32_t visited) {
  if (success) {
    m_statistics.AddSearch(pathNodes, seconds, visited);
  } else {
    m_statistics.AddFailedSearch(pathNodes, seconds, visited);
  }
}

double SimulationManager::SearchSeconds() {
  // A measurement shorter than the timer's own cost is 0, never a wrapped or negative
  // time that would poison the running averages.
  const double seconds = m_pSources->SearchElapsedSeconds();
  return seconds > 0.0 ? seconds : 0.0;
}

void SimulationManager::DrawPath(const Agent& agent) {
  const IntArray& path = agent.m_movement.path;
  if (path.count > 0) m_pTerrain->AddTileListOverlay(path.data, path.count, kColourPathFound);
}
