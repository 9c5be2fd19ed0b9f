#include "pathfinding/simulation/simulation_manager.h"

#include <cstring>

#include "foundation/profiler.h"
#include "foundation/quit_request.h"

namespace {

// The f32 constant near 1 / 32767 that spreads a command's priorities over its sources.
constexpr float kPrioritySpread = 3.051851e-5f;

constexpr uint32_t kOverlayReserved = 0x80000000u;
constexpr uint32_t kOverlayOccupied = 0x40000000u;
constexpr uint32_t kOverlayRough = 0x10000000u;
constexpr int32_t kOverlayRadius = 256;
constexpr uint32_t kColourPathFound = 0xff008000u;
// A step of a regions' numbering: a fraction of a millisecond.
constexpr int64_t kNumberingStepCells = int64_t{1} << 15;
// What the numberings get in a frame whose requests took the whole budget (about 2 ms of a
// numbering's 3 passes over 2^19 cells), so that they are made while orders keep coming.
constexpr int64_t kNumberingShareCells = int64_t{1} << 19;

}  // namespace

SimulationManager::SimulationManager() : m_spareAgent(CountedPtr<Agent>::Create()) {
  // Made in the frames' time, never at a question: a request whose numbering is not ready
  // is searched for as it would be without the regions.
  m_regions.SetMaking(MapRegions::Making::kInSteps);
}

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
  for (int32_t i = 0; i < m_objects.Count(); ++i) m_objects.At(i)->ForgetOwner();
}

void SimulationManager::DestroyMap() {
  // A map still bound is unbound by DestroyGrid2D, so the core never keeps a dangling map.
  m_regions.Bind(nullptr);
  m_marks.Unbind();
  DestroyGrid2D(m_pMap);
  m_pMap = nullptr;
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
  std::memcpy(m_pMap->cells, cells, count * sizeof(uint32_t));
  if (qv::QuitRequested() || !m_marks.Bind(m_pMap, cells) || qv::QuitRequested() || !::SetMap(m_pMap)) {
    DestroyMap();
    return false;
  }
  m_regions.Bind(&m_marks);
  int32_t depthLimit = 0;
  GetSearchLimits(nullptr, &depthLimit);
  SetSearchLimits(kLoadVisitedCellLimit, depthLimit);
  // Holds and reservations made on an earlier map went with it.
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    m_objects.At(i)->ForgetOccupancy();
    m_objects.At(i)->ForgetReservation();
  }
  OccupyAllTargets();
  WantRegions();
  return true;
}

void SimulationManager::WantRegions() {
  for (int32_t i = 0; i < m_objects.Count(); ++i) WantRegionsOf(*m_objects.At(i));
}

void SimulationManager::WantRegionsOf(const Agent& agent) {
  if (agent.m_nState == kAgentRemoved || agent.m_fAgentVelocity == 0.0f) return;
  // Its own searches' numbering, and its machine's (Internal Path Mode, resting walks).
  m_regions.Want(agent.m_nAgentSize, agent.m_uAgentObstructedTestMask);
  m_regions.Want(1, agent.m_movement.searchMask);
}

// ---- Objects ----

Agent* SimulationManager::FindObject(uint32_t id) const {
  if (id >= static_cast<uint32_t>(m_objectIdMap.Count())) return nullptr;
  const int32_t index = m_objectIdMap.At(static_cast<int>(id));
  if (index < 0 || index >= m_objects.Count()) return nullptr;
  return m_objects.At(index).Get();
}

bool SimulationManager::AddObject(Agent* agent) { return agent && Adopt(CountedPtr<Agent>(agent)); }

bool SimulationManager::Adopt(const CountedPtr<Agent>& agent) {
  // Another manager's object keeps its marks there: taking it would leave them behind.
  if (!agent->JoinMarks(&m_marks)) return false;
  agent->m_pRegions = &m_regions;
  const int32_t index = m_objects.Count();
  m_objects.Append(agent);
  if (m_objects.Count() != index + 1) {
    agent->ForgetOwner();
    return false;
  }
  MapObjectId(index);
  return true;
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
    if (agent && agent->Marks() == &m_marks && agent->m_nState != kAgentRemoved && !agent->m_boNotPlaced) {
      m_movers.Append(agent);
    }
  }
  const int32_t count = m_movers.Count();
  m_previousReservations.SetCount(0);
  for (int32_t i = 0; i < count; ++i) {
    Agent* agent = m_movers.At(i);
    m_previousReservations.Append(agent->ReservedTile());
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
    agent->m_uTightOrder = TargetGroupType != 0 ? m_uCommandCounter : 0;
    if (InternalPathMode) {
      // Planned at once: a request still queued for the agent is over, or its wanted flag
      // would keep every later queued order from being queued.
      if (agent->m_boPathWanted) {
        agent->m_boPathWanted = 0;
        m_requestQueue.Remove(agent->m_uObjectID);
      }
      // Only the agent's own reservation is lifted for its search; where its machine will rest
      // is reserved at once. A tight group plans below.
      agent->ReleaseReservation();
      if (TargetGroupType == 0) {
        agent->RequestPath(m_pMap, m_pSources->FrameMilliseconds(), target);
        agent->ReserveTile(agent->m_nTargetTile);
      }
    } else {
      agent->SetPathRequest(kCommandMove, target, priority);
      // From the order on, edits and saves judge the unit by where it is sent now, not by
      // the target it walks to until its new search is served: a ring target, free and
      // reserved; a tight group's places are given below.
      if (TargetGroupType == 0) {
        agent->m_nTargetTile = target;
        agent->ReserveTile(target);
      }
    }
  }
  if (TargetGroupType != 0) SendTightGroup(tile);

  if (Diagnostics && m_pTerrain) {
    m_pTerrain->AddMaskedTileOverlay(m_pMap->cells, tile, kOverlayRadius, kOverlayReserved, 0xff800080u);
    m_pTerrain->AddMaskedTileOverlay(m_pMap->cells, tile, 32, kOverlayRough, 0xff400040u);
  }
  --m_uCommandCounter;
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

  // The regions' numberings the questions wanted, in what the requests left of the budget,
  // and at least a share of it.
  for (int64_t share = kNumberingShareCells; !m_regions.Step(kNumberingStepCells);) {
    share -= kNumberingStepCells;
    if (share <= 0 && m_pSources->BudgetElapsedSeconds() >= kPathBudgetSeconds) break;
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

void SimulationManager::SendTightGroup(int32_t tile) {
  const int32_t count = m_movers.Count();
  const uint32_t now = m_pSources->FrameMilliseconds();
  // A tight group's tile may be rock, a building's or over the map's edge for some of its
  // members. Those it can take now go first, so that no place round it (nor one over it) is
  // given before they have theirs: sent to it, or in Internal Path Mode planned at once (an
  // end short of it reserved at once too). The tile is reserved once they all have theirs,
  // since each would find it taken by the one before. The others then go to a place round it
  // they can stand on, each clear of the places given before.
  for (int32_t i = 0; i < count; ++i) {
    if (!m_movers.At(i)->FitsAt(tile)) m_targets.At(i) = -1;
  }
  for (int32_t i = 0; i < count; ++i) {
    Agent* agent = m_movers.At(i);
    if (m_targets.At(i) != tile) continue;
    if (!InternalPathMode) {
      agent->m_nTargetTile = tile;
    } else if (agent->RequestPath(m_pMap, now, tile) && agent->m_nTargetTile != tile) {
      agent->ReserveTile(agent->m_nTargetTile);
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    Agent* agent = m_movers.At(i);
    if (m_targets.At(i) == tile && agent->m_nTargetTile == tile) agent->ReserveTile(tile);
  }
  for (int32_t i = 0; i < count; ++i) {
    Agent* agent = m_movers.At(i);
    if (m_targets.At(i) == tile) continue;
    if (InternalPathMode) {
      agent->RequestPath(m_pMap, now, tile);
    } else {
      const int32_t place = agent->PlaceFor(tile);
      // The regions cannot tell where its search will end (it stands partly on blocked
      // ground, or among units): until then it keeps the place it had, which it could stand on.
      if (place >= 0) agent->m_nTargetTile = place;
    }
    agent->ReserveTile(agent->m_nTargetTile);
  }
}

void SimulationManager::ServeRequest(Agent& agent, uint32_t now) {
  agent.m_boPathWanted = 0;
  const int32_t target = agent.m_nRequestedTarget;
  const uint32_t bits = agent.m_uAgentReservedMask;
  const int32_t lifted = agent.LiftReservation();
  // Others keep their marks through the search, but for those on their way to the very tile
  // it goes to (a tight group): the tile is the group's, and each member must reach it.
  const bool takesTile = lifted >= 0 && lifted == target;
  if (takesTile) HideMatesOnTile(agent, target, bits);
  HideMatesPlacesRoundTile(agent, target, takesTile);
  if (InternalPathMode) {
    agent.RequestPath(m_pMap, now, target);
  } else {
    agent.GoTowards(now, target, this);
  }
  // The search ran without the agent's reservation, which then goes where it will rest, so
  // that no later order gives the place away.
  agent.ReserveTile(agent.m_nTargetTile);
  ShowMates();
  if (Diagnostics && m_pTerrain) DrawPath(agent);
}

void SimulationManager::HideMatesOnTile(const Agent& agent, int32_t tile, uint32_t bits) {
  m_hidden.clear();
  const Footprint own{tile, agent.m_nAgentSize};
  if (!m_marks.OnMap(own)) return;
  // Nobody else marks the tile with these bits: no mate to look for.
  bool marked = false;
  for (uint32_t kind : {ObjectMarks::kReservation, ObjectMarks::kOccupation, ObjectMarks::kObstruction}) {
    marked = marked || ((bits & kind) && m_marks.Count(tile, kind) > 0);
  }
  if (!marked) return;
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    const Agent* mate = m_objects.At(i).Get();
    if (mate == &agent || mate->m_nState == kAgentRemoved || mate->ReservedTile() != tile) continue;
    if (mate->IsMovementDone() && mate->m_movement.currentCell == tile) continue;
    // Within the searching agent's own footprint, as its own marks were.
    const Footprint shared{tile, mate->m_nAgentSize < own.size ? mate->m_nAgentSize : own.size};
    const uint32_t hidden = mate->m_uAgentReservedMask & bits;
    if (!hidden) continue;
    m_marks.Remove(shared, hidden);
    m_hidden.push_back({shared, hidden});
  }
}

void SimulationManager::HideMatesPlacesRoundTile(const Agent& agent, int32_t target, bool takesTile) {
  const uint32_t group = agent.m_uTightOrder;
  for (int32_t i = 0; i < m_objects.Count(); ++i) {
    const Agent* mate = m_objects.At(i).Get();
    const int32_t place = mate->ReservedTile();
    if (mate == &agent || mate->m_nState == kAgentRemoved || place < 0 || place == target) continue;
    // A mate of its group is told by the order alone: one sent round by an edit searches for
    // its own place again, which the order gave it all the same.
    const bool waiting = mate->m_boPathWanted && mate->m_nRequestedTarget == target;
    const bool sameGroup = takesTile && group != 0 && mate->m_uTightOrder == group;
    if (!waiting && !sameGroup) continue;
    const Footprint footprint{place, mate->m_nAgentSize};
    m_marks.Remove(footprint, mate->m_uAgentReservedMask);
    m_hidden.push_back({footprint, mate->m_uAgentReservedMask});
  }
}

void SimulationManager::ShowMates() {
  for (const HiddenMarks& hidden : m_hidden) m_marks.Add(hidden.footprint, hidden.bits);
  m_hidden.clear();
}

void SimulationManager::StartSearchClock() { m_pSources->StartSearchTimer(); }

double SimulationManager::SearchClockSeconds() { return SearchSeconds(); }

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
