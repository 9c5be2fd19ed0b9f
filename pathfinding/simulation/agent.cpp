#include "pathfinding/simulation/agent.h"

#include <cstring>
#include <memory>
#include <new>

#include "foundation/profiler.h"
#include "pathfinding/core/core_state.h"
#include "pathfinding/core/octile_distance.h"
#include "pathfinding/simulation/map_regions.h"
#include "pathfinding/simulation/object_marks.h"
#include "pathfinding/simulation/whole_map_search.h"

namespace {

uint32_t g_nextAgentId = 1;

// The machine's fixed set-up: one cell, whatever the agent's size.
constexpr int32_t kMachineSize = 1;
constexpr uint32_t kHeldCellSize = 1;  // the cell the machine stands on
constexpr uint32_t kMachineStartSpeed = 1000;
constexpr int32_t kMachineArrived = 4;

// trunc(cellsPerSecond x 1000), saturated: NaN and anything below 1 give 0, anything at
// or above 2^32 gives 0xFFFFFFFF.
uint32_t SpeedFromVelocity(float cellsPerSecond) {
  const double scaled = static_cast<double>(cellsPerSecond) * 1000.0;
  if (!(scaled >= 1.0)) return 0;
  if (scaled >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(scaled);
}

// Reaches cells from a start in one-cell steps, in the path finder's neighbour order, over
// cells free for stepMask, up to limit cells (the start included). Each cell reached is
// offered to visit(cell), which says whether the flood goes on through it. The ways of a
// unit's machine, which walks one cell wide, among footprints of the unit's size. Its
// storage is kept from one flood to the next (one per process: the simulation runs on one
// thread), and a flood marks the cells it reached with its own number instead of clearing
// a map-sized table.
class CellFlood {
 public:
  // False when the start is off the map or memory runs out.
  template <typename Visit>
  bool Run(const Grid2D& map, uint32_t stepMask, int32_t start, int32_t limit, Visit visit) {
    const int64_t cellCount = int64_t{map.rows} * map.columns;
    if (start < 0 || start >= cellCount || limit < 1) return false;
    const int64_t room = limit < cellCount ? limit : cellCount;
    if (!Fit(cellCount, room)) return false;
    if (++round_ == 0) {
      // The numbers wrapped: marks of a flood long past could pass for this one's.
      std::memset(seen_.get(), 0, static_cast<size_t>(cells_) * sizeof(uint32_t));
      round_ = 1;
    }
    start_ = start;
    const int32_t columns = map.columns;
    const int32_t lastRow = map.rows - 1;
    const int32_t lastColumn = columns - 1;
    Reach(start, start);
    int64_t head = 0;
    int64_t tail = 0;
    int64_t reached = 1;
    int32_t* queue = queue_.get();
    if (visit(start)) queue[tail++] = start;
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
        if (!step.exists || reached >= room) continue;
        const int32_t next = cell + step.step;
        if (seen_[next] == round_ || !IsFootprintFree(next, 1, stepMask)) continue;
        Reach(next, cell);
        ++reached;
        if (visit(next)) queue[tail++] = next;
      }
    }
    return true;
  }

  // The steps from the start to cell, the start first and cell left out, are put in front
  // of the path (which begins at cell). False when memory runs out.
  bool PrependTo(int32_t cell, IntArray* path) const {
    int32_t lead = 0;
    for (int32_t c = cell; c != start_; c = parent_[c]) ++lead;
    if (!ReserveIntArray(path, path->count + lead)) return false;
    std::memmove(path->data + lead, path->data, static_cast<size_t>(path->count) * sizeof(int32_t));
    int32_t i = lead;
    for (int32_t c = parent_[cell]; i > 0; c = parent_[c]) path->data[--i] = c;
    path->count += lead;
    return true;
  }

 private:
  void Reach(int32_t cell, int32_t from) {
    seen_[cell] = round_;
    parent_[cell] = from;
  }
  // Room for a map of cellCount cells and a queue of room cells, grown only.
  bool Fit(int64_t cellCount, int64_t room) {
    if (cellCount > cells_) {
      cells_ = 0;
      parent_.reset(new (std::nothrow) int32_t[static_cast<size_t>(cellCount)]);
      seen_.reset(new (std::nothrow) uint32_t[static_cast<size_t>(cellCount)]());
      if (!parent_ || !seen_) return false;
      cells_ = cellCount;
      round_ = 0;
    }
    if (room > queueRoom_) {
      queueRoom_ = 0;
      queue_.reset(new (std::nothrow) int32_t[static_cast<size_t>(room)]);
      if (!queue_) return false;
      queueRoom_ = room;
    }
    return true;
  }

  std::unique_ptr<int32_t[]> parent_;  // per cell reached: the cell it was reached from
  std::unique_ptr<uint32_t[]> seen_;   // per cell: the number of the flood that last reached it
  std::unique_ptr<int32_t[]> queue_;
  int64_t cells_ = 0;
  int64_t queueRoom_ = 0;
  uint32_t round_ = 0;
  int32_t start_ = -1;
};

// A search that failed is made again over the whole map when the visited-cell limit may
// have cut it short: the limit may bound what a search costs, never where a unit goes.
template <typename Search>
bool OverWholeMapIfCut(Search search) {
  if (search()) return true;
  WholeMapSearch whole;
  return whole.Lifted() && search();
}

// Floods reach every cell of the map they may: where a unit comes to rest does not depend on
// the visited-cell limit.
int32_t WholeMapCells(const Grid2D& map) {
  const int64_t cells = int64_t{map.rows} * map.columns;
  return cells > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cells);
}

CellFlood& SharedFlood() {
  static CellFlood flood;
  return flood;
}

struct IntArrayDeleter {
  void operator()(IntArray* array) const { DestroyIntArray(array); }
};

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

Agent::Walk Agent::MachineWalk() const { return {kMachineSize, m_movement.searchMask, false}; }

bool Agent::SearchFrom(const Walk& walk, int32_t goal, int32_t nearest) {
  const int32_t start = m_movement.currentCell;
  bool found = FindPathNear(walk.size, walk.mask, start, goal, nearest, &m_movement.path) != 0;
  // Searches never test the start's footprint, but every step must fit the whole
  // footprint: standing partly on blocked cells, the unit first walks out one cell wide.
  if (!found && walk.wayOut && !IsFootprintFree(start, static_cast<uint32_t>(walk.size), walk.mask)) {
    found = FindPathFromWayOut(goal);
  }
  return found;
}

bool Agent::FindPath(const Grid2D* /*map*/, uint32_t now, int32_t target) {
  qv::ProfileScope scope(Profiler::kPathFinder);
  if (OverWholeMapIfCut([&] { return SearchFrom(OwnWalk(), target, target); })) {
    m_nTargetTile = target;
    FollowPath(&m_movement, nullptr, now);
    FollowMachine();
    m_nState = kAgentMoving;
    return true;
  }
  if (m_movement.path.count > 0) m_nFallbackTile = m_movement.path.data[m_movement.path.count - 1];
  return false;
}

int32_t Agent::StandInFor(const Walk& walk, int32_t target) {
  if (!m_pRegions) return -1;
  return m_pRegions->StandIn({walk.size, walk.mask, m_movement.currentCell, target, !walk.wayOut});
}

bool Agent::SearchWay(const Walk& walk, int32_t goal, int32_t nearest, SearchLog* log, SearchSample* sample) {
  int32_t searchesBefore = 0;
  GetSearchStats(&searchesBefore, nullptr, nullptr, nullptr);
  if (log) log->StartSearchClock();
  const bool found = OverWholeMapIfCut([&] { return SearchFrom(walk, goal, nearest); });
  sample->seconds = log ? log->SearchClockSeconds() : 0.0;
  int32_t searchesAfter = 0;
  int32_t visited = 0;
  GetSearchStats(&searchesAfter, nullptr, nullptr, &visited);
  // A target outside the map is refused without a search: no cells were visited.
  sample->visited = searchesAfter == searchesBefore ? 0 : visited;
  sample->success = found;
  sample->pathNodes = m_movement.path.count;
  if (!found && m_movement.path.count > 0) m_nFallbackTile = m_movement.path.data[m_movement.path.count - 1];
  return found;
}

Agent::Way Agent::FindWay(const Walk& walk, int32_t target, SearchLog* log) {
  qv::ProfileScope scope(Profiler::kPathFinder);
  const IntArray& path = m_movement.path;
  auto file = [&](const SearchSample& sample) {
    if (log) log->FileSearch(sample.success, sample.pathNodes, sample.seconds, sample.visited);
  };
  if (log) log->StartSearchClock();
  const int32_t standIn = StandInFor(walk, target);
  // The target's failed search, answered without one: its result is the stand-in.
  const SearchSample answer{false, 1, log ? log->SearchClockSeconds() : 0.0, 0};
  if (standIn >= 0 && standIn == m_movement.currentCell) {
    // Already the nearest place it can reach.
    m_nFallbackTile = standIn;
    file(answer);
    m_movement.path.count = 0;
    return Way::kNone;
  }
  SearchSample sample;
  if (standIn >= 0) {
    // Only the way there is searched. Should units wall the place in after all, the search
    // has seen everything the unit can reach, and its result is the cell nearest the target.
    if (SearchWay(walk, standIn, target, log, &sample)) {
      m_nFallbackTile = standIn;
      file(answer);
      file(sample);
      return Way::kStandIn;
    }
  } else if (SearchWay(walk, target, target, log, &sample)) {
    file(sample);
    return Way::kTarget;
  }
  file(sample);
  // Only this search's result names a fallback: without one, the fallback tile still holds
  // an earlier search's cell, which may be far from here or taken by now.
  if (path.count == 0) return Way::kNone;
  const bool found = SearchWay(walk, m_nFallbackTile, m_nFallbackTile, log, &sample);
  file(sample);
  return found ? Way::kNearest : Way::kNone;
}

void Agent::GoTowards(uint32_t now, int32_t target, SearchLog* log) {
  {
    OwnHoldLifted lifted(*this);
    const IntArray& path = m_movement.path;
    if (FindWay(OwnWalk(), target, log) != Way::kNone && path.count > 1) {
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

void Agent::ServiceRegionsKey(bool internalPathMode, int32_t* size, uint32_t* mask) const {
  const Walk walk = internalPathMode ? MachineWalk() : OwnWalk();
  *size = walk.size;
  *mask = walk.mask;
}

int32_t Agent::PlaceFor(int32_t target) {
  if (FitsAt(target)) return target;
  OwnHoldLifted lifted(*this);
  return StandInFor(OwnWalk(), target);
}

int32_t Agent::PlaceInReach(int32_t target) {
  if (!m_pRegions) return -1;
  const Walk walk = OwnWalk();
  const int32_t region = m_pRegions->RegionOf(walk.size, walk.mask, m_movement.currentCell);
  if (region <= 0) return -1;
  if (m_pRegions->RegionOf(walk.size, walk.mask, target) == region) return target;
  OwnHoldLifted lifted(*this);
  return StandInFor(walk, target);
}

bool Agent::FitsAt(int32_t tile) {
  OwnHoldLifted lifted(*this);
  return IsFootprintFree(tile, static_cast<uint32_t>(m_nAgentSize), m_uAgentObstructedTestMask) != 0;
}

bool Agent::FindPathFromWayOut(int32_t target) {
  const Grid2D* map = qv::core::MovementMap();
  if (!map) return false;
  // The way out may cross reservations, as a walk to a resting place does: a unit that
  // came to rest inside another's reserved place must be able to leave it. A machine that
  // tests its next cells would wait at every step onto a cell it refuses.
  uint32_t stepMask = m_uAgentObstructedTestMask & ~kAgentReservationBit;
  if (m_movement.flags & kMovementCollisionTest) stepMask |= m_movement.testMask;
  // The ways out: to the nearest cells whose whole footprint is free (the exits), going on
  // past no exit.
  const uint32_t size = static_cast<uint32_t>(m_nAgentSize);
  const int32_t start = m_movement.currentCell;
  std::unique_ptr<IntArray, IntArrayDeleter> exits(CreateIntArray(0));
  bool full = !exits;
  CellFlood& flood = SharedFlood();
  const bool ran = !full && flood.Run(*map, stepMask, start, WholeMapCells(*map), [&](int32_t cell) {
    if (cell == start || !IsFootprintFree(cell, size, m_uAgentObstructedTestMask)) return true;
    full = full || !IntArrayPush(exits.get(), cell);
    return false;
  });
  if (!ran || full || exits->count == 0) return false;
  // From every exit at once: the search takes the one that leads to the target. A failed
  // search leaves its partial result, whose last cell is the fallback.
  IntArray& path = m_movement.path;
  if (!FindPathMulti(m_nAgentSize, m_uAgentObstructedTestMask, exits.get(), nullptr, target, &path)) return false;
  return path.count > 0 && flood.PrependTo(path.data[0], &path);
}

int32_t Agent::WalkToNearestRest(int32_t target, uint32_t now) {
  const Grid2D* map = qv::core::MovementMap();
  const int32_t start = m_movement.currentCell;
  if (!map || target < 0 || target >= map->rows * map->columns) return -1;
  const uint32_t size = static_cast<uint32_t>(m_nAgentSize);
  // Reservations mark where units will rest, not where they walk: the way out may cross
  // them (a unit on its way to a tight group's tile stands among its mates' marks), the
  // place it comes to rest may not.
  const uint32_t stepMask = m_movement.searchMask & ~kAgentReservationBit;
  std::unique_ptr<IntArray, IntArrayDeleter> way(CreateIntArray(0));
  if (!way) return -1;

  // The regions of the one-cell walk know every cell it reaches, without visiting them; a
  // search then finds the way (the step mask holds no unit's mark, so there is one).
  if (m_pRegions && !(stepMask & MapRegions::kPassingBits) && m_pRegions->RegionOf(kMachineSize, stepMask, start) > 0) {
    const int32_t best =
        m_pRegions->NearestFit(kMachineSize, stepMask, m_nAgentSize, m_uAgentObstructedTestMask, start, target);
    if (best < 0 || best == start) return best;
    const bool found =
        OverWholeMapIfCut([&] { return ::FindPath(kMachineSize, stepMask, start, best, way.get()) != 0; });
    if (found && FollowPath(&m_movement, way.get(), now)) {
      return best;
    }
  }

  int32_t best = -1;
  float bestDistance = 0.0f;
  CellFlood& flood = SharedFlood();
  const bool ran = flood.Run(*map, stepMask, start, WholeMapCells(*map), [&](int32_t cell) {
    if (IsFootprintFree(cell, size, m_uAgentObstructedTestMask)) {
      const float distance = qv::core::OctileDistanceBetween(cell, target, map->columns);
      if (best < 0 || distance < bestDistance) {
        best = cell;
        bestDistance = distance;
      }
    }
    return true;
  });
  if (!ran || best < 0) return -1;
  if (best == start) return start;
  way->count = 0;
  if (!IntArrayPush(way.get(), best) || !flood.PrependTo(best, way.get()) || !FollowPath(&m_movement, way.get(), now)) {
    return -1;
  }
  return best;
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
    const bool moved =
        FindWay(MachineWalk(), target, nullptr) != Way::kNone && path.count > 1 && FollowPath(&m_movement, nullptr, now);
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
