#include "pathfinding/simulation/agent.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/profiler.h"
#include "pathfinding/core/core_state.h"

namespace {

uint32_t g_nextAgentId = 1;

// The owner of the bound map's marks (BindMarkKeeper).
const Grid2D* g_keeperMap = nullptr;
qv::MarkKeeper g_keeper = nullptr;
const void* g_keeperOwner = nullptr;

// What an agent's reservation cleared that others still hold: the terrain's own bits (an
// immobile object's 0x20000000 may also be painted terrain) and other objects' overlapping
// reservations (a tight group reserves one tile for all).
void KeepOtherMarks(const Agent& released, int32_t cell, uint32_t size, uint32_t bits) {
  if (!g_keeper || qv::core::CoreTileMaskGrid().BoundMap() != g_keeperMap) return;
  g_keeper(g_keeperOwner, released, cell, size, bits);
}

// The machine's fixed set-up: one cell, whatever the agent's size.
constexpr int32_t kMachineSize = 1;
constexpr uint32_t kHeldCellSize = 1;  // the cell the machine stands on
constexpr uint32_t kMachineStartSpeed = 1000;

// trunc(cellsPerSecond x 1000), saturated: NaN and anything below 1 give 0, anything at
// or above 2^32 gives 0xFFFFFFFF.
uint32_t SpeedFromVelocity(float cellsPerSecond) {
  const double scaled = static_cast<double>(cellsPerSecond) * 1000.0;
  if (!(scaled >= 1.0)) return 0;
  if (scaled >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(scaled);
}

// A unit may stand with part of its footprint on blocked cells (its machine walks one
// cell wide), and then no neighbouring footprint of its size may be free either. Its ways
// out: one-cell steps, in the path finder's neighbour order, over cells free for
// stepMask, to the nearest cells whose whole footprint is free for mask (the exits). The
// walk goes on past no exit and stops at the visited-cell limit.
class WayOut {
 public:
  WayOut() = default;
  WayOut(const WayOut&) = delete;
  WayOut& operator=(const WayOut&) = delete;
  ~WayOut() { DestroyIntArray(exits_); }

  // False when no exit is found (or memory runs out). Called once.
  bool Search(const Grid2D& map, int32_t size, uint32_t mask, uint32_t stepMask, int32_t start, int32_t limit) {
    const int64_t cellCount = int64_t{map.rows} * map.columns;
    if (start < 0 || start >= cellCount || limit < 1) return false;
    const int64_t room = limit < cellCount ? limit : cellCount;
    parent_.reset(new (std::nothrow) int32_t[static_cast<size_t>(cellCount)]);
    std::unique_ptr<int32_t[]> queue(new (std::nothrow) int32_t[static_cast<size_t>(room)]);
    exits_ = CreateIntArray(0);
    if (!parent_ || !queue || !exits_) return false;
    std::memset(parent_.get(), 0xff, static_cast<size_t>(cellCount) * sizeof(int32_t));
    start_ = start;
    const int32_t columns = map.columns;
    const int32_t lastRow = map.rows - 1;
    const int32_t lastColumn = columns - 1;
    parent_[start] = start;
    queue[0] = start;
    int64_t head = 0;
    int64_t tail = 1;
    int64_t visited = 1;
    while (head < tail) {
      const int32_t cell = queue[head++];
      const int32_t row = cell / columns;
      const int32_t column = cell % columns;
      const bool up = row > 0, down = row < lastRow, left = column > 0, right = column < lastColumn;
      const struct {
        bool exists;
        int32_t step;
      } steps[8] = {{up, -columns},
                    {down, columns},
                    {left, -1},
                    {right, 1},
                    {up && left, -columns - 1},
                    {up && right, -columns + 1},
                    {down && left, columns - 1},
                    {down && right, columns + 1}};
      for (const auto& step : steps) {
        if (!step.exists || visited >= room) continue;
        const int32_t next = cell + step.step;
        if (parent_[next] >= 0 || !IsFootprintFree(next, 1, stepMask)) continue;
        parent_[next] = cell;
        ++visited;
        if (IsFootprintFree(next, static_cast<uint32_t>(size), mask)) {
          if (!IntArrayPush(exits_, next)) return false;
        } else {
          queue[tail++] = next;
        }
      }
    }
    return exits_->count > 0;
  }

  const IntArray* Exits() const { return exits_; }
  // The steps from the start to the exit, the start first and the exit left out, are put
  // in front of the path (which begins at the exit). False, with the path emptied, when
  // memory runs out.
  bool PrependTo(int32_t exit, IntArray* path) const {
    int32_t lead = 0;
    for (int32_t cell = exit; cell != start_; cell = parent_[cell]) ++lead;
    if (!ReserveIntArray(path, path->count + lead)) return false;
    std::memmove(path->data + lead, path->data, static_cast<size_t>(path->count) * sizeof(int32_t));
    int32_t i = lead;
    for (int32_t cell = parent_[exit]; i > 0; cell = parent_[cell]) path->data[--i] = cell;
    path->count += lead;
    return true;
  }

 private:
  std::unique_ptr<int32_t[]> parent_;  // per cell: the cell it was reached from, -1 when not reached
  IntArray* exits_ = nullptr;
  int32_t start_ = -1;
};

// The cell nearest to target (by the path finder's distance; the first reached among
// equals) whose whole footprint is free for mask, among the cells reached from start in
// one-cell steps over cells free for stepMask, the start included. -1 when none is found
// within the visited-cell limit (or memory runs out).
int32_t NearestFreeFootprint(const Grid2D& map, int32_t size, uint32_t mask, uint32_t stepMask, int32_t start,
                             int32_t target, int32_t limit) {
  const int64_t cellCount = int64_t{map.rows} * map.columns;
  if (start < 0 || start >= cellCount || target < 0 || target >= cellCount || limit < 1) return -1;
  const int64_t room = limit < cellCount ? limit : cellCount;
  std::unique_ptr<uint8_t[]> seen(new (std::nothrow) uint8_t[static_cast<size_t>(cellCount)]());
  std::unique_ptr<int32_t[]> queue(new (std::nothrow) int32_t[static_cast<size_t>(room)]);
  if (!seen || !queue) return -1;
  const int32_t columns = map.columns;
  const int32_t targetRow = target / columns;
  const int32_t targetColumn = target % columns;
  auto distance = [&](int32_t cell) {
    const int32_t dr = std::abs(cell / columns - targetRow);
    const int32_t dc = std::abs(cell % columns - targetColumn);
    const int32_t low = dr < dc ? dr : dc;
    const int32_t high = dr < dc ? dc : dr;
    return (high - low) + 1.4142 * low;
  };
  int32_t best = -1;
  double bestDistance = 0.0;
  seen[start] = 1;
  queue[0] = start;
  int64_t head = 0;
  int64_t tail = 1;
  while (head < tail) {
    const int32_t cell = queue[head++];
    if (IsFootprintFree(cell, static_cast<uint32_t>(size), mask)) {
      const double d = distance(cell);
      if (best < 0 || d < bestDistance) {
        best = cell;
        bestDistance = d;
      }
    }
    const int32_t row = cell / columns;
    const int32_t column = cell % columns;
    for (int32_t dr = -1; dr <= 1; ++dr) {
      for (int32_t dc = -1; dc <= 1; ++dc) {
        if ((!dr && !dc) || tail >= room) continue;
        if (row + dr < 0 || row + dr >= map.rows || column + dc < 0 || column + dc >= columns) continue;
        const int32_t next = cell + dr * columns + dc;
        if (seen[next] || !IsFootprintFree(next, 1, stepMask)) continue;
        seen[next] = 1;
        queue[tail++] = next;
      }
    }
  }
  return best;
}

}  // namespace

namespace qv {

uint32_t NextAgentId() { return g_nextAgentId; }
void ResetAgentIdCounter(uint32_t next) { g_nextAgentId = next; }

void BindMarkKeeper(const Grid2D* map, MarkKeeper keeper, const void* owner) {
  const bool bound = map && keeper;
  g_keeperMap = bound ? map : nullptr;
  g_keeper = bound ? keeper : nullptr;
  g_keeperOwner = bound ? owner : nullptr;
}

void UnbindMarkKeeper(const Grid2D* map) {
  if (map && map == g_keeperMap) BindMarkKeeper(nullptr, nullptr, nullptr);
}

}  // namespace qv

Agent::Agent() {
  m_uObjectID = g_nextAgentId++;
  Reset();
}

Agent::~Agent() { FreeMovementPath(&m_movement); }

void Agent::Reset() {
  m_boPathWanted = 0;
  m_nRequestedTarget = 0;
  m_nTargetTile = 0;
  m_nFallbackTile = 0;
  m_nState = kAgentIdle;
  m_nAgentSize = 1;
  m_uAgentObstructedTestMask = kAgentDefaultTestMask;
  m_uAgentReservedMask = kAgentDefaultReservedMask;
  m_fAgentVelocity = 1.0f;
  m_nReservedTile = -1;
  m_boNotPlaced = false;
  // InitMovement sets the path empty without freeing it; a second Reset must not leak it.
  FreeMovementPath(&m_movement);
  InitMovement(&m_movement, kMachineSize, kAgentOccupyBit, kAgentDefaultTestMask, kAgentNextCellTestMask,
               m_uObjectID, kMachineStartSpeed);
  DisableCollisionTest(&m_movement);
  SetReservedMask(m_uAgentReservedMask | kAgentReservationBit);
  EnableOccupancyTracking(&m_movement);
}

bool Agent::IsBlocked() const { return m_movement.state == 3; }

bool Agent::IsMovementDone() const { return IsMovementStopped(&m_movement) != 0; }

void Agent::OccupyTile(int32_t tile) {
  ReleaseOccupancy();
  MoveMachineTo(tile);
  if (HoldFootprint(tile, kHeldCellSize, kAgentOccupyBit)) m_movement.flags |= kMovementHoldsCell;
}

void Agent::ReleaseOccupancy() {
  if (!HoldsCell()) return;
  ReleaseFootprint(m_movement.currentCell, kHeldCellSize, kAgentOccupyBit);
  m_movement.flags &= ~kMovementHoldsCell;
}

void Agent::ForgetOccupancy() { m_movement.flags &= ~kMovementHoldsCell; }

void Agent::RestoreOccupancyMark() {
  if (HoldsCell()) SetFootprintBits(m_movement.currentCell, kHeldCellSize, kAgentOccupyBit);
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
  m_nReservedTile = tile;
  OccupyFootprint(tile, static_cast<uint32_t>(m_nAgentSize), m_uAgentReservedMask, m_uObjectID);
}

void Agent::ReleaseReservation() {
  if (m_nReservedTile == -1) return;
  const uint32_t size = static_cast<uint32_t>(m_nAgentSize);
  VacateFootprint(m_nReservedTile, size, ~m_uAgentReservedMask, m_uObjectID);
  KeepOtherMarks(*this, m_nReservedTile, size, m_uAgentReservedMask);
  m_nReservedTile = -1;
}

int32_t Agent::LiftReservation() {
  const int32_t tile = m_nReservedTile;
  if (tile == -1) return -1;
  const uint32_t size = static_cast<uint32_t>(m_nAgentSize);
  VacateFootprint(tile, size, ~m_uAgentReservedMask, m_uObjectID);
  m_nReservedTile = -1;
  return tile;
}

void Agent::SetReservedMask(uint32_t mask) {
  if (m_nReservedTile == -1) {
    m_uAgentReservedMask = mask;
    return;
  }
  const uint32_t size = static_cast<uint32_t>(m_nAgentSize);
  VacateFootprint(m_nReservedTile, size, ~m_uAgentReservedMask, m_uObjectID);
  KeepOtherMarks(*this, m_nReservedTile, size, m_uAgentReservedMask);
  m_uAgentReservedMask = mask;
  OccupyFootprint(m_nReservedTile, size, m_uAgentReservedMask, m_uObjectID);
}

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
  if (HoldsCell() && tile != m_movement.currentCell) {
    OccupyTile(tile);
  }
  m_movement.currentCell = tile;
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

bool Agent::FindPath(const Grid2D* /*map*/, uint32_t now, int32_t target) {
  qv::ProfileScope scope(Profiler::kPathFinder);
  const int32_t start = m_movement.currentCell;
  bool found = ::FindPath(m_nAgentSize, m_uAgentObstructedTestMask, start, target, &m_movement.path) != 0;
  // Searches never test the start's footprint, but every step must fit the whole
  // footprint: standing partly on blocked cells, the unit first walks out one cell wide.
  if (!found && !IsFootprintFree(start, static_cast<uint32_t>(m_nAgentSize), m_uAgentObstructedTestMask)) {
    found = FindPathFromWayOut(target);
  }
  if (found) {
    m_nTargetTile = target;
    FollowPath(&m_movement, nullptr, now);
    m_nState = kAgentMoving;
    return true;
  }
  if (m_movement.path.count > 0) m_nFallbackTile = m_movement.path.data[m_movement.path.count - 1];
  return false;
}

bool Agent::FindPathFromWayOut(int32_t target) {
  const Grid2D* map = qv::core::MovementMap();
  if (!map) return false;
  int32_t visitedLimit = 0;
  GetSearchLimits(&visitedLimit, nullptr);
  // A machine that tests its next cells would wait at every step onto a cell it refuses.
  uint32_t stepMask = m_uAgentObstructedTestMask;
  if (m_movement.flags & kMovementCollisionTest) stepMask |= m_movement.testMask;
  WayOut out;
  if (!out.Search(*map, m_nAgentSize, m_uAgentObstructedTestMask, stepMask, m_movement.currentCell, visitedLimit)) {
    return false;
  }
  // From every exit at once: the search takes the one that leads to the target. A failed
  // search leaves its partial result, whose last cell is the fallback.
  IntArray& path = m_movement.path;
  if (!FindPathMulti(m_nAgentSize, m_uAgentObstructedTestMask, out.Exits(), nullptr, target, &path)) return false;
  return path.count > 0 && out.PrependTo(path.data[0], &path);
}

bool Agent::RequestPath(const Grid2D* /*map*/, uint32_t now, int32_t target) {
  const int32_t start = m_movement.currentCell;
  const bool moved = MoveTo(&m_movement, start, now, target) != 0;
  // A machine that cannot reach the target heads for the cell nearest to it that one cell
  // fits, where a larger footprint may lie over blocked ground; the unit would stay there
  // at rest. It stops instead on the nearest cell where its whole footprint is free.
  const IntArray& path = m_movement.path;
  const int32_t end = moved ? (start == target ? start : path.data[path.count - 1]) : start;
  const Grid2D* map = qv::core::MovementMap();
  if (end != target && map && !IsFootprintFree(end, static_cast<uint32_t>(m_nAgentSize), m_uAgentObstructedTestMask)) {
    int32_t visitedLimit = 0;
    GetSearchLimits(&visitedLimit, nullptr);
    const int32_t rest = NearestFreeFootprint(*map, m_nAgentSize, m_uAgentObstructedTestMask, m_movement.searchMask,
                                              start, target, visitedLimit);
    if (rest >= 0 && rest != end && MoveTo(&m_movement, start, now, rest)) m_movement.target = target;
  }
  m_nTargetTile = target;
  m_nState = kAgentMovingInternal;
  return true;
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
}
