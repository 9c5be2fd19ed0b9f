#include "pathfinding/simulation/simulation_manager.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/profiler.h"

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
  DestroyMap();
  m_pTerrain.Release();
  m_objectIdMap.Clear();
  m_objects.Clear();
  m_requestQueue.FreeStorage();
}

void SimulationManager::Reset() {
  m_uCommandCounter = kFirstCommandCounter;
  m_requestQueue.FreeStorage();
  // Agents may outlive the list (a command still names them); their holds go with this map.
  for (int32_t i = 0; i < m_objects.Count(); ++i) m_objects.At(i)->ForgetOccupancy();
  m_objects.Clear();
  m_objectIdMap.Clear();
  m_pTerrain.Release();
  DestroyMap();
  m_statistics = PathStatistics();
}

void SimulationManager::DestroyMap() {
  qv::UnbindMarkKeeper(m_pMap);
  // A map still bound is unbound by DestroyGrid2D, so the core never keeps a dangling map.
  DestroyGrid2D(m_pMap);
  m_pMap = nullptr;
  m_terrainCells.reset();
  m_terrainBefore.reset();
}

void SimulationManager::BindTerrain() { qv::BindMarkKeeper(m_pMap, &SimulationManager::KeepMarks, this); }

void SimulationManager::KeepMarks(const void* owner, const Agent& released, int32_t cell, uint32_t size,
                                  uint32_t bits) {
  static_cast<const SimulationManager*>(owner)->RestoreMarks(released, cell, size, bits, -1);
}

void SimulationManager::RestoreMarks(const Agent& released, int32_t cell, uint32_t size, uint32_t bits,
                                     int32_t sharedTile) const {
  const Grid2D* map = m_pMap;
  if (!map || cell < 0 || cell >= map->rows * map->columns) return;
  const int32_t row0 = cell / map->columns, col0 = cell % map->columns;
  const int32_t n = static_cast<int32_t>(size);
  // Marks the part of the footprint at tile (m square) inside the released one.
  auto mark = [&](int32_t tile, int32_t m, auto&& bitsAt) {
    const int32_t r0 = tile / map->columns, c0 = tile % map->columns;
    const int32_t top = std::max(row0, r0), bottom = std::min({row0 + n, r0 + m, map->rows});
    const int32_t left = std::max(col0, c0), right = std::min({col0 + n, c0 + m, map->columns});
    for (int32_t r = top; r < bottom; ++r) {
      for (int32_t c = left; c < right; ++c) map->cells[r * map->columns + c] |= bitsAt(r * map->columns + c);
    }
  };
  if (m_terrainCells) mark(cell, n, [&](int32_t i) { return m_terrainCells[i] & bits; });
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    const Agent* other = m_objects.At(i).Get();
    if (other == &released || other->m_nState == kAgentRemoved || other->m_nReservedTile < 0) continue;
    // A unit already resting on the shared tile is no member on its way: it keeps it.
    if (other->m_nReservedTile == sharedTile &&
        !(other->IsMovementDone() && other->m_movement.currentCell == sharedTile)) {
      continue;
    }
    const uint32_t reserved = other->m_uAgentReservedMask;
    if (reserved != 0) mark(other->m_nReservedTile, other->m_nAgentSize, [&](int32_t) { return reserved; });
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
  BindTerrain();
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
  if (bound) BindTerrain();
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
  if (m_objects.Count() == index + 1) MapObjectId(index);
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
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    Agent* agent = m_objects.At(i).Get();
    if (agent->m_nState == kAgentRemoved || agent->m_boNotPlaced) continue;
    const uint32_t size = static_cast<uint32_t>(agent->m_nAgentSize);
    const bool targetBlocked = !IsFootprintFree(agent->m_nTargetTile, size, agent->m_uAgentObstructedTestMask);
    if (targetBlocked || CoveredByLastRefresh(*agent)) agent->RemoveFromMap();
  }
}

bool SimulationManager::CoveredByLastRefresh(const Agent& agent) const {
  // Only the terrain's own bits count: the holds and reservations of agents (its own
  // included) never push it off the map. A large unit may stand partly over rough ground
  // on its machine's one-cell-wide way; ground that was rough before the refresh is not
  // the refresh's doing.
  constexpr uint32_t kAgentMarks = kAgentReservationBit | kAgentOccupyBit;
  const uint32_t terrainMask = agent.m_uAgentObstructedTestMask & ~kAgentMarks;
  const int64_t rows = m_pMap->rows;
  const int64_t columns = m_pMap->columns;
  const int64_t cell = agent.m_movement.currentCell;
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
  // the map for good, since nothing of them is on it to walk there.
  m_movers.SetCount(0);
  for (int32_t i = 0; i < command.m_sources.Count(); ++i) {
    Agent* agent = command.m_sources.At(i).Get();
    if (agent && agent->m_nState != kAgentRemoved && !agent->m_boNotPlaced) m_movers.Append(agent);
  }
  const int32_t count = m_movers.Count();
  for (int32_t i = 0; i < count; ++i) m_movers.At(i)->ReleaseReservation();

  if (!SelectTargets(tile)) return;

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
      // Only the agent's own reservation is lifted for its search: a ring target goes back
      // to it at once, while a tight group's shared tile is reserved once the whole group
      // has searched (each search would find it taken by the one before).
      agent->ReleaseReservation();
      agent->RequestPath(m_pMap, m_pSources->FrameMilliseconds(), target);
      if (TargetGroupType == 0) agent->ReserveTile(target);
    } else {
      agent->SetPathRequest(kCommandMove, target, priority);
      agent->ReserveTile(target);
    }
  }
  if (InternalPathMode && TargetGroupType != 0) {
    for (int32_t i = 0; i < count; ++i) m_movers.At(i)->ReserveTile(m_targets.At(i));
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
    if (!IsFootprintFree(cell, static_cast<uint32_t>(agent->m_nAgentSize), agent->m_uAgentObstructedTestMask)) {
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
        // Still walking: stop first; the request is queued again once it has stopped.
        agent->ReleaseReservation();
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
    // then goes back on the target so that no later order gives the tile away.
    agent.RequestPath(m_pMap, now, target);
    agent.ReserveTile(target);
  } else if (TimedFindPath(agent, now, target)) {
    agent.ReserveTile(target);
  } else if (agent.m_movement.path.count > 0) {
    // Only this search's partial result names a fallback: without one, the fallback tile
    // still holds an earlier search's cell, which may be far from here or taken by now.
    const int32_t fallback = agent.m_nFallbackTile;
    if (TimedFindPath(agent, now, fallback)) agent.ReserveTile(fallback);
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
