#include "pathfinding/simulation/agent.h"

#include "foundation/profiler.h"
#include "pathfinding/core/core_state.h"
#include "pathfinding/simulation/map_regions.h"
#include "pathfinding/simulation/object_marks.h"

namespace {

uint32_t g_nextAgentId = 1;

// The machine's fixed set-up: one cell, whatever the agent's size.
constexpr int32_t kMachineSize = 1;
constexpr uint32_t kHeldCellSize = 1;  // the cell the machine stands on
constexpr uint32_t kMachineStartSpeed = 1000;
constexpr int32_t kMachineArrived = 4;
// The marks units make and take back (reservations, held cells); the rest of a unit's mask
// is lasting ground: terrain, buildings and trees.
constexpr uint32_t kUnitMarkBits = kAgentReservationBit | kAgentOccupyBit;

// trunc(cellsPerSecond x 1000), saturated: NaN and anything below 1 give 0, anything at
// or above 2^32 gives 0xFFFFFFFF.
uint32_t SpeedFromVelocity(float cellsPerSecond) {
  const double scaled = static_cast<double>(cellsPerSecond) * 1000.0;
  if (!(scaled >= 1.0)) return 0;
  if (scaled >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(scaled);
}

}  // namespace

namespace qv {

uint32_t NextAgentId() { return g_nextAgentId; }
void ResetAgentIdCounter(uint32_t next) { g_nextAgentId = next; }

}  // namespace qv

Agent::Agent() {
  m_uObjectID = g_nextAgentId++;
  Reset();
}

Agent::~Agent() {
  ReleaseOccupancy();
  ReleaseReservation();
  FreeMovementPath(&m_movement);
}

void Agent::Reset() {
  ReleaseOccupancy();
  ReleaseReservation();
  m_boPathWanted = 0;
  m_nRequestedTarget = 0;
  m_nTargetTile = 0;
  m_nFallbackTile = 0;
  m_nState = kAgentIdle;
  m_nAgentSize = 1;
  m_uAgentObstructedTestMask = kAgentDefaultTestMask;
  m_uAgentReservedMask = kAgentDefaultReservedMask;
  m_fAgentVelocity = 1.0f;
  m_boNotPlaced = false;
  m_uTightOrder = 0;
  // InitMovement sets the path empty without freeing it; a second Reset must not leak it.
  FreeMovementPath(&m_movement);
  InitMovement(&m_movement, kMachineSize, kAgentOccupyBit, kAgentDefaultTestMask, kAgentNextCellTestMask,
               m_uObjectID, kMachineStartSpeed);
  SetDetourSearch(&m_movement, PlanDetour, this);
  DisableCollisionTest(&m_movement);
  SetReservedMask(m_uAgentReservedMask | kAgentReservationBit);
  EnableOccupancyTracking(&m_movement);
}

bool Agent::IsBlocked() const { return m_movement.state == 3; }

bool Agent::IsMovementDone() const { return IsMovementStopped(&m_movement) != 0; }

void Agent::OccupyTile(int32_t tile) {
  ReleaseOccupancy();
  MoveMachineTo(tile);
  HoldCell(tile);
}

void Agent::HoldCell(int32_t cell) {
  const Footprint held{cell, kHeldCellSize};
  if (!m_pMarks || !m_pMarks->OnMap(held)) return;
  m_pMarks->Add(held, kAgentOccupyBit);
  m_nHeldCell = cell;
}

void Agent::ReleaseOccupancy() {
  if (m_nHeldCell < 0) return;
  if (m_pMarks) m_pMarks->Remove(Footprint{m_nHeldCell, kHeldCellSize}, kAgentOccupyBit);
  m_nHeldCell = -1;
}

void Agent::FollowMachine() {
  const int32_t cell = m_movement.currentCell;
  if (m_nHeldCell < 0 || m_nHeldCell == cell) return;
  // Taken first, so that the count never sees two holds of one unit.
  ReleaseOccupancy();
  HoldCell(cell);
}

bool Agent::JoinMarks(ObjectMarks* marks) {
  if (m_pMarks) {
    if (marks) marks->AddFault();
    return false;
  }
  m_pMarks = marks;
  return true;
}

void Agent::MoveMachineTo(int32_t tile) {
  if (tile == m_movement.currentCell) return;
  m_movement.currentCell = tile;
  // Positions are in cells of the map the machine walks on.
  if (const Grid2D* map = qv::core::MovementMap(); map && map->columns > 0) {
    m_movement.rowPosition = static_cast<float>(tile / map->columns);
    m_movement.columnPosition = static_cast<float>(tile % map->columns);
  }
}

void Agent::ReserveTile(int32_t tile) {
  ReleaseReservation();
  if (!FootprintOnMap(tile)) return;
  m_reserved = Footprint{tile, m_nAgentSize};
  m_uReservedBits = m_uAgentReservedMask;
  m_pMarks->Add(m_reserved, m_uReservedBits);
}

void Agent::ReleaseReservation() {
  if (m_reserved.cell == -1) return;
  // Exactly what was marked, whatever the size or mask fields say by now.
  if (m_pMarks) m_pMarks->Remove(m_reserved, m_uReservedBits);
  ForgetReservation();
}

int32_t Agent::LiftReservation() {
  const int32_t tile = m_reserved.cell;
  ReleaseReservation();
  return tile;
}

void Agent::SetReservedMask(uint32_t mask) {
  mask = ReservedBits(mask);
  m_uAgentReservedMask = mask;
  if (m_reserved.cell == -1) return;
  m_pMarks->Remove(m_reserved, m_uReservedBits);
  m_uReservedBits = mask;
  m_pMarks->Add(m_reserved, m_uReservedBits);
}

uint32_t Agent::ReservedBits(uint32_t mask) const {
  return m_fAgentVelocity == 0.0f ? mask | kAgentObstructionBit : mask;
}

bool Agent::FootprintOnMap(int32_t tile) const { return m_pMarks && m_pMarks->OnMap(Footprint{tile, m_nAgentSize}); }

void Agent::SetCollisionDetect(bool on) {
  uint32_t mask = m_uAgentReservedMask;
  if (on) {
    EnableCollisionTest(&m_movement);
    mask &= ~kAgentReservationBit;
  } else {
    DisableCollisionTest(&m_movement);
    mask |= kAgentReservationBit;
  }
  SetReservedMask(mask);
  EnableOccupancyTracking(&m_movement);
}

void Agent::PlaceAtTile(const Grid2D* map, int32_t tile) {
  m_movement.currentCell = tile;
  FollowMachine();
  m_movement.path.count = 0;
  if (map && map->columns > 0) {
    m_movement.rowPosition = static_cast<float>(tile / map->columns);
    m_movement.columnPosition = static_cast<float>(tile % map->columns);
  }
  m_nTargetTile = tile;
  m_nState = kAgentIdle;
  m_boNotPlaced = false;
}

void Agent::SetPathRequest(int32_t /*kind*/, int32_t target, uint32_t priority) {
  m_boPathWanted = 1;
  m_nRequestedTarget = target;
  m_uRequestPriority = priority;
}

class Agent::OwnHoldLifted {
 public:
  explicit OwnHoldLifted(Agent& agent) : agent_(agent), cell_(agent.m_nHeldCell) { agent.ReleaseOccupancy(); }
  ~OwnHoldLifted() {
    if (cell_ >= 0) agent_.HoldCell(cell_);
  }
  OwnHoldLifted(const OwnHoldLifted&) = delete;
  OwnHoldLifted& operator=(const OwnHoldLifted&) = delete;

 private:
  Agent& agent_;
  int32_t cell_;
};

UnitPlanner::Walk Agent::OwnWalk() const {
  // The way out may cross reservations, as a walk to a resting place does: a unit that came
  // to rest inside another's reserved place must be able to leave it. A machine that tests
  // its next cells would wait at every step onto a cell it refuses.
  uint32_t outMask = m_uAgentObstructedTestMask & ~kAgentReservationBit;
  if (m_movement.flags & kMovementCollisionTest) outMask |= m_movement.testMask;
  return {m_nAgentSize, m_uAgentObstructedTestMask, true, outMask};
}

UnitPlanner::Walk Agent::MachineWalk() const { return {kMachineSize, m_movement.searchMask, false, 0}; }

UnitPlanner::Fit Agent::OwnFit() const { return {m_nAgentSize, m_uAgentObstructedTestMask}; }

UnitPlanner Agent::Planner(SearchLog* log) const {
  // An order's way and where a unit comes to rest may need every cell it can reach.
  const Grid2D* map = qv::core::CoreMap();
  return UnitPlanner(m_pRegions, log, map ? WholeMapLimits(*map) : SearchLimits{0, 0});
}

void Agent::TakeFallback(const UnitPlanner& planner) {
  if (planner.Fallback() >= 0) m_nFallbackTile = planner.Fallback();
}

bool Agent::FindPath(const Grid2D* /*map*/, uint32_t now, int32_t target) {
  qv::ProfileScope scope(Profiler::kPathFinder);
  bool found = false;
  {
    OwnHoldLifted lifted(*this);
    UnitPlanner planner = Planner(nullptr);
    found = planner.Search(OwnWalk(), m_movement.currentCell, target, target, &m_movement.path);
    TakeFallback(planner);
    if (found) {
      m_nTargetTile = target;
      FollowPath(&m_movement, nullptr, now);
      m_nState = kAgentMoving;
    }
  }
  FollowMachine();
  return found;
}

void Agent::GoTowards(uint32_t now, int32_t target, SearchLog* log) {
  {
    OwnHoldLifted lifted(*this);
    const IntArray& path = m_movement.path;
    UnitPlanner planner = Planner(log);
    const UnitPlanner::Way way = planner.FindWay(OwnWalk(), m_movement.currentCell, target, &m_movement.path);
    TakeFallback(planner);
    if (way != UnitPlanner::Way::kNone && path.count > 1) {
      m_nTargetTile = path.data[path.count - 1];
      FollowPath(&m_movement, nullptr, now);
      m_nState = kAgentMoving;
    } else {
      // No way anywhere, or none but to where it stands: it comes to rest there, or, standing
      // partly on blocked ground, on the nearest cell where its footprint is free.
      ComeToRest(now);
    }
  }
  FollowMachine();
}

int32_t Agent::PlaceFor(int32_t target) {
  OwnHoldLifted lifted(*this);
  return Planner(nullptr).PlaceFor(OwnWalk(), OwnFit(), m_movement.currentCell, target);
}

int32_t Agent::PlaceInReach(int32_t target) {
  const int32_t start = m_movement.currentCell;
  const UnitPlanner::Walk walk = OwnWalk();
  OwnHoldLifted lifted(*this);
  IntArray* way = CreateIntArray(0);
  if (!way) return start;
  int32_t place = -1;
  if (m_pRegions) {
    // Asked at once: a save is rare.
    const int32_t region = m_pRegions->RegionOf(walk.size, walk.mask, start);
    if (region > 0 && m_pRegions->RegionOf(walk.size, walk.mask, target) == region) {
      place = target;
    } else if (region > 0 && Planner(nullptr).FindWay(walk, start, target, way) != UnitPlanner::Way::kNone &&
               way->count > 0) {
      // Where its search will bring it: the regions' stand-in, or the reachable place nearest
      // the target when others rest on that.
      place = way->data[way->count - 1];
    } else if (m_pRegions->FootprintFreeNow(start, walk.size, walk.mask)) {
      place = start;
    }
  }
  // Where its footprint is not free, its way out leads first: to the nearest place where it
  // is, one cell wide.
  if (place < 0) place = Planner(nullptr).RestPlace({kMachineSize, walk.outMask, false, 0}, OwnFit(), start, start, way);
  DestroyIntArray(way);
  return place >= 0 ? place : start;
}

bool Agent::FitsAt(int32_t tile) {
  OwnHoldLifted lifted(*this);
  return IsFootprintFree(tile, static_cast<uint32_t>(m_nAgentSize), m_uAgentObstructedTestMask) != 0;
}

int32_t Agent::WalkToNearestRest(int32_t target, uint32_t now) {
  // Reservations mark where units will rest, not where they walk: the way there may cross
  // them (a unit on its way to a tight group's tile stands among its mates' marks), the place
  // it comes to rest may not.
  const UnitPlanner::Walk walk = {kMachineSize, m_movement.searchMask & ~kAgentReservationBit, false, 0};
  const int32_t start = m_movement.currentCell;
  IntArray* way = CreateIntArray(0);
  if (!way) return -1;
  int32_t rest = Planner(nullptr).RestPlace(walk, OwnFit(), start, target, way);
  if (rest >= 0 && rest != start && !FollowPath(&m_movement, way, now)) rest = -1;
  DestroyIntArray(way);
  return rest;
}

bool Agent::RequestPath(const Grid2D* /*map*/, uint32_t now, int32_t target) {
  {
    OwnHoldLifted lifted(*this);
    const int32_t start = m_movement.currentCell;
    const uint32_t size = static_cast<uint32_t>(m_nAgentSize);
    // The machine's search never crosses a reservation: standing among others' reserved
    // places (a tight group's mates), it would only find the ground beyond them.
    const bool boxedIn = qv::core::MovementMap() && !IsFootprintFree(start, size, m_uAgentObstructedTestMask);
    const IntArray& path = m_movement.path;
    UnitPlanner planner = Planner(nullptr);
    const bool moved = planner.FindWay(MachineWalk(), start, target, &m_movement.path) != UnitPlanner::Way::kNone &&
                       path.count > 1 && FollowPath(&m_movement, nullptr, now);
    TakeFallback(planner);
    // Local re-plans still aim where the unit was sent.
    if (moved) m_movement.target = target;
    int32_t end = moved ? path.data[path.count - 1] : start;
    // The machine walks one cell wide: where it ends (the target, or the reachable cell
    // nearest to it) the unit's whole footprint may lie over blocked ground, over another
    // unit's reservation or off the map. It comes to rest instead on the nearest cell where
    // the footprint is free; so does one that walks out from among reservations short of
    // its target, as a searched order's unit would.
    if (qv::core::MovementMap() &&
        ((boxedIn && end != target) || !IsFootprintFree(end, size, m_uAgentObstructedTestMask))) {
      const int32_t rest = WalkToNearestRest(target, now);
      if (rest == start) {
        end = start;
      } else if (rest >= 0) {
        m_movement.target = target;
        end = rest;
      }
    }
    // Where it rests is its place: the target kept for the next edit and the next save.
    if (end == start) {
      RestWhereItStands();
    } else {
      m_nTargetTile = end;
    }
  }
  FollowMachine();
  m_nState = kAgentMovingInternal;
  return true;
}

void Agent::ComeToRest(uint32_t now) {
  const int32_t cell = m_movement.currentCell;
  if (qv::core::MovementMap() &&
      !IsFootprintFree(cell, static_cast<uint32_t>(m_nAgentSize), m_uAgentObstructedTestMask)) {
    const int32_t rest = WalkToNearestRest(cell, now);
    if (rest >= 0 && rest != cell) {
      m_nTargetTile = rest;
      m_nState = kAgentMovingInternal;
      return;
    }
  }
  RestWhereItStands();
}

int Agent::PlanDetour(void* owner, const MovementMachine* machine, const IntArray* starts, const IntArray* goals,
                      int32_t target, IntArray* path) {
  const Agent& agent = *static_cast<const Agent*>(owner);
  // A path of its own search takes its whole footprint, and so must a detour round what
  // holds its way; the machine's own walks (state 2) are one cell wide, and so are their
  // detours. Detours keep to the process-wide limits: they are short by nature.
  const UnitPlanner::Fit fit = agent.m_nState == kAgentMovingInternal
                                   ? UnitPlanner::Fit{0, 0}
                                   : UnitPlanner::Fit{agent.m_nAgentSize, agent.m_uAgentObstructedTestMask & ~kUnitMarkBits};
  SearchLimits limits = {0, 0};
  GetSearchLimits(&limits.visitedCells, &limits.depth);
  const UnitPlanner::Walk walk = {machine->size, machine->testMask, false, 0};
  return UnitPlanner(agent.m_pRegions, nullptr, limits).Detour(walk, fit, starts, goals, target, path) ? 1 : 0;
}

void Agent::RestWhereItStands() {
  const int32_t cell = m_movement.currentCell;
  m_movement.path.count = 0;
  m_movement.state = kMachineArrived;
  m_movement.target = cell;
  if (const Grid2D* map = qv::core::MovementMap(); map && map->columns > 0 && cell >= 0) {
    m_movement.rowPosition = static_cast<float>(cell / map->columns);
    m_movement.columnPosition = static_cast<float>(cell % map->columns);
  }
  m_nTargetTile = cell;
  m_nState = kAgentIdle;
}

void Agent::Stop() {
  IntArray& path = m_movement.path;
  const int32_t next = m_movement.nextIndex;
  if (next >= 0 && next + 1 < path.count) {
    path.count = next + 1;
    m_movement.target = path.data[next];
  }
  m_nState = kAgentStopping;
}

void Agent::TurnBack() {
  MovementMachine& machine = m_movement;
  IntArray& path = machine.path;
  const int32_t next = machine.nextIndex;
  if (machine.currentIndex >= next || next < 0 || next >= path.count) return;
  // The rest of the step leads back to the cell it stands on, where the path now ends.
  path.data[next] = machine.currentCell;
  path.count = next + 1;
  machine.target = machine.currentCell;
}

void Agent::SetSpeed(float cellsPerSecond) {
  const uint32_t speed = SpeedFromVelocity(cellsPerSecond);
  const uint32_t old = m_movement.speed;
  if (speed == old) return;
  m_movement.speed = speed;
  // Below 1 the machine does not move at all, so there is no running segment to rescale
  // (and no quotient to take).
  if (speed < 1 || old < 1) return;
  // Only a segment that still has time to run; after arrival the end lies behind the
  // last update.
  const int32_t remaining = static_cast<int32_t>(m_movement.segmentEnd - m_movement.lastUpdate);
  if (remaining <= 0) return;
  uint64_t scaled = static_cast<uint64_t>(remaining) * old / speed;
  // Times are compared through their signed difference: keep the end within reach.
  if (scaled > INT32_MAX) scaled = INT32_MAX;
  m_movement.segmentEnd = m_movement.lastUpdate + static_cast<uint32_t>(scaled);
}

void Agent::RemoveFromMap() {
  ReleaseOccupancy();
  ReleaseReservation();
  m_nState = kAgentRemoved;
}

void Agent::Drive(uint32_t now, float speedFactor) {
  SetSpeed(speedFactor * m_fAgentVelocity);
  UpdateMovement(&m_movement, now);
}

void Agent::Update(uint32_t now, float speedFactor) {
  qv::ProfileScope scope(Profiler::kMovementMachine);
  switch (m_nState) {
    case kAgentMovingInternal:
      UpdateMovement(&m_movement, now);
      break;
    case kAgentMoving:
      if (IsBlocked()) {
        m_nState = kAgentBlocked;
        break;
      }
      Drive(now, speedFactor);
      if (IsMovementDone()) m_nState = kAgentIdle;
      break;
    case kAgentStopping:
      Drive(now, speedFactor);
      if (IsMovementDone()) m_nState = kAgentStopped;
      break;
    case kAgentBlocked:
      if (!IsBlocked()) {
        m_nState = kAgentMoving;
      } else if (static_cast<int32_t>(now - m_movement.waitUntil) > 0) {
        // Compared through the signed difference, like every simulation time, so that a
        // wait across the clock's wrap still ends.
        m_nState = kAgentBlockedTooLong;
      }
      break;
    case kAgentReplanQueued:
      if (!IsBlocked()) m_nState = kAgentMoving;
      break;
    case kAgentReplanNow:
      UpdateMovement(&m_movement, now);
      m_nState = kAgentAfterReplan;
      break;
    case kAgentAfterReplan:
      m_nState = kAgentMoving;
      break;
    default:  // idle, stopped, blocked too long, removed
      break;
  }
  FollowMachine();
}
