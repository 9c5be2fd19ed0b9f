#include "pathfinding/core/movement_machine.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "pathfinding/core/core_memory.h"
#include "pathfinding/core/core_state.h"

namespace {

DirectionStep ComputeStep(int32_t dRow, int32_t dColumn) {
  // Integer negation: a zero row step stays +0, so (0, -1) points at +pi.
  const double y = static_cast<double>(-static_cast<int64_t>(dRow));
  const double x = static_cast<double>(dColumn);
  const double length = std::sqrt(y * y + x * x);
  return {static_cast<float>(std::atan2(y, x)), static_cast<int32_t>(std::lround(1000.0 * length))};
}

struct DirectionTableData {
  DirectionStep steps[25];
  DirectionTableData() {
    for (int r = -2; r <= 2; ++r) {
      for (int c = -2; c <= 2; ++c) steps[(r + 2) * 5 + (c + 2)] = ComputeStep(r, c);
    }
  }
};

const DirectionTableData g_directions;

// The movement functions' map and the scratch arrays of local re-plans, shared by every
// machine and kept between calls.
struct MovementState {
  Grid2D* map = nullptr;
  int32_t columns = 0;
  int32_t cellCount = 0;
  IntArray scratch = {0, 0, nullptr};
  IntArray starts = {0, 0, nullptr};
  IntArray goals = {0, 0, nullptr};

  void ReleaseScratch() {
    for (IntArray* array : {&scratch, &starts, &goals}) {
      qv::core::Free(array->data);
      *array = {0, 0, nullptr};
    }
  }
  ~MovementState() { ReleaseScratch(); }
};

MovementState g_movement;

constexpr uint32_t kWaitPrimes[5] = {47, 113, 149, 211, 251};

int32_t RowOf(int32_t cell) { return cell / g_movement.columns; }
int32_t ColumnOf(int32_t cell) { return cell % g_movement.columns; }

DirectionStep StepBetween(int32_t from, int32_t to) {
  return DirectionTable(RowOf(to) - RowOf(from), ColumnOf(to) - ColumnOf(from));
}

// Duration of a step in ms at the machine's speed (unsigned, truncating).
uint32_t StepTime(const MovementMachine* m, int32_t from, int32_t to) {
  const uint64_t distance = static_cast<uint64_t>(StepBetween(from, to).distance);
  return static_cast<uint32_t>(distance * 1000u / m->speed);
}

bool Reached(uint32_t time, uint32_t now) { return static_cast<int32_t>(time - now) >= 0; }

bool PathCellsInMap(const IntArray* path) {
  for (int32_t i = 0; i < path->count; ++i) {
    if (path->data[i] < 0 || path->data[i] >= g_movement.cellCount) return false;
  }
  return true;
}

// The machine's indices point into its path (a caller may have cut or emptied it).
bool PathIsConsistent(const MovementMachine* m) {
  const int32_t count = m->path.count;
  return m->path.data && count >= 2 && count <= m->path.capacity && m->nextIndex >= 1 &&
         m->nextIndex <= count - 1 && m->currentIndex >= 0 && m->currentIndex <= count - 1;
}

void MoveOccupancy(MovementMachine* m, int32_t oldCell);

void StartSegment(MovementMachine* m, int32_t i, uint32_t now, bool keepPosition) {
  const int32_t oldCell = m->currentCell;
  m->nextIndex = i + 1;
  m->currentIndex = i;
  m->currentCell = m->path.data[i];
  m->segmentEnd = now + StepTime(m, m->path.data[i], m->path.data[i + 1]);
  if (!keepPosition) {
    m->rowPosition = static_cast<float>(RowOf(m->currentCell));
    m->columnPosition = static_cast<float>(ColumnOf(m->currentCell));
  }
  m->lastUpdate = now;
  // A path that starts elsewhere takes the hold along.
  MoveOccupancy(m, oldCell);
}

constexpr uint32_t kTracksHeldCell = kMovementOccupancyTracking | kMovementHoldsCell;

bool MovesItsHold(const MovementMachine* m) { return (m->flags & kTracksHeldCell) == kTracksHeldCell; }

// Counted, so that a cell another machine stands on keeps its mark.
void MoveOccupancy(MovementMachine* m, int32_t oldCell) {
  if (MovesItsHold(m) && m->currentCell != oldCell) {
    ReleaseFootprint(oldCell, static_cast<uint32_t>(m->size), m->occupyBits);
    HoldFootprint(m->currentCell, static_cast<uint32_t>(m->size), m->occupyBits);
  }
}

// Fixed-point thousandths of a cell; every division truncates toward zero.
void InterpolatePosition(MovementMachine* m, uint32_t now) {
  const int32_t oldCell = m->currentCell;
  const uint64_t elapsed = static_cast<uint32_t>(now - m->lastUpdate);
  const uint64_t span = static_cast<uint32_t>(m->segmentEnd - m->lastUpdate);
  const int64_t fraction = static_cast<int64_t>(elapsed * 1000u / span);
  const int64_t r = static_cast<int64_t>(m->rowPosition * 1000.0f);
  const int64_t c = static_cast<int64_t>(m->columnPosition * 1000.0f);
  const int32_t next = m->path.data[m->nextIndex];
  const int64_t targetRow = int64_t{RowOf(next)} * 1000;
  const int64_t targetColumn = int64_t{ColumnOf(next)} * 1000;
  const int64_t r2 = r + (targetRow - r) * fraction / 1000;
  const int64_t c2 = c + (targetColumn - c) * fraction / 1000;
  m->rowPosition = static_cast<float>(r2) * 0.001f;
  m->columnPosition = static_cast<float>(c2) * 0.001f;
  // Half way to the next cell counts as standing on it.
  if ((r2 + 500) / 1000 * g_movement.columns + (c2 + 500) / 1000 == next) {
    m->currentIndex = m->nextIndex;
    m->currentCell = next;
  }
  m->lastUpdate = now;
  MoveOccupancy(m, oldCell);
}

void AdvanceAlongPath(MovementMachine* m, uint32_t now) {
  if (Reached(m->lastUpdate, now)) return;  // the segment base is not in the past
  if (Reached(m->segmentEnd, now)) {
    InterpolatePosition(m, now);
    return;
  }
  const int32_t* path = m->path.data;
  const int32_t last = m->path.count - 1;
  // Several cells may be passed in one call after a long frame; they are not tested.
  while (m->nextIndex < last) {
    const int32_t from = path[m->nextIndex];
    const int32_t to = path[m->nextIndex + 1];
    m->heading = StepBetween(from, to).heading;
    ++m->nextIndex;
    m->segmentEnd += StepTime(m, from, to);
    if (Reached(m->segmentEnd, now)) {
      InterpolatePosition(m, now);
      return;
    }
  }
  const int32_t oldCell = m->currentCell;
  m->currentIndex = m->nextIndex;
  m->currentCell = path[last];
  m->rowPosition = static_cast<float>(RowOf(path[last]));
  m->columnPosition = static_cast<float>(ColumnOf(path[last]));
  m->lastUpdate = now;
  MoveOccupancy(m, oldCell);
}

bool IsAtPathEnd(const MovementMachine* m) {
  const int32_t last = m->path.data[m->path.count - 1];
  return m->rowPosition == static_cast<float>(RowOf(last)) && m->columnPosition == static_cast<float>(ColumnOf(last));
}

bool IsNextCellBlocked(MovementMachine* m) {
  const int32_t count = m->path.count;
  if (m->currentCell == m->path.data[count - 1] || m->currentIndex + 1 >= count) return false;
  const int32_t next = m->path.data[m->currentIndex + 1];
  // The cell it counts as standing on is never in its own way: it is there already (a walk
  // turned back short of half way heads for it).
  if (next == m->currentCell) return false;
  const uint32_t size = static_cast<uint32_t>(m->size);
  // The machine's own hold must not block it; other holders' marks stay. One cell is
  // never in the way of another cell.
  const bool holding = MovesItsHold(m) && size > 1;
  if (holding) ReleaseFootprint(m->currentCell, size, m->occupyBits);
  const bool blocked = !IsFootprintFree(next, size, m->testMask);
  if (holding) HoldFootprint(m->currentCell, size, m->occupyBits);
  return blocked;
}

// A prime wait picked by the clock, so that two agents blocking each other do not retry
// in lockstep. The running segment is paused, not lost.
void SetWait(MovementMachine* m, uint32_t now, uint32_t base, uint32_t k) {
  const uint32_t wait = kWaitPrimes[now % 5] * k;
  m->waitUntil = base + wait;
  m->lastUpdate += wait;
  m->segmentEnd += wait;
}

bool ReplanLocally(MovementMachine* m, uint32_t now) {
  if (static_cast<int32_t>(m->waitUntil - now) > 0) return false;
  // The collision test switched off during the wait: nothing is tested any more, so the
  // wait is over whatever holds the next cell (else it would be waited for forever).
  if (!(m->flags & kMovementCollisionTest) || !IsNextCellBlocked(m)) {
    const uint32_t late = now - m->waitUntil;
    m->lastUpdate += late;
    m->segmentEnd += late;
    AdvanceAlongPath(m, now);
    return true;
  }

  // A short search from the current cell that rejoins the path up to ten cells ahead.
  IntArray& scratch = g_movement.scratch;
  IntArray& starts = g_movement.starts;
  IntArray& goals = g_movement.goals;
  const int32_t count = m->path.count;
  const int32_t limit = m->currentIndex + 10 < count - 1 ? m->currentIndex + 10 : count - 1;
  starts.count = 0;
  goals.count = 0;
  bool listed = IntArrayPush(&starts, m->currentCell) != 0;
  for (int32_t i = limit; listed && i < count; ++i) listed = IntArrayPush(&goals, m->path.data[i]) != 0;
  const int found = !listed ? 0
                   : m->detourSearch ? m->detourSearch(m->detourOwner, m, &starts, &goals, m->target, &scratch)
                                     : FindPathMulti(m->size, m->testMask, &starts, &goals, m->target, &scratch);
  if (!found || scratch.count < 2) {
    SetWait(m, now, m->waitUntil, 4);
    return false;
  }
  const int32_t reached = scratch.data[scratch.count - 1];
  int32_t j = m->currentIndex;
  while (j < count && m->path.data[j] != reached) ++j;
  if (j >= count) {
    SetWait(m, now, m->waitUntil, 4);
    return false;
  }

  // New sequence: the detour without its last cell, then the old path from j, laid out
  // so that it ends at the path's last element.
  const int32_t detour = scratch.count - 1;
  const int32_t tail = count - j;
  const int64_t length = int64_t{detour} + tail;
  int32_t first;
  if (detour <= j) {
    first = j - detour;
    std::memcpy(m->path.data + first, scratch.data, static_cast<size_t>(detour) * sizeof(int32_t));
  } else if (length <= m->path.capacity) {
    const int32_t capacity = m->path.capacity;
    std::memmove(m->path.data + capacity - tail, m->path.data + j, static_cast<size_t>(tail) * sizeof(int32_t));
    m->path.count = capacity;
    first = capacity - static_cast<int32_t>(length);
    std::memcpy(m->path.data + first, scratch.data, static_cast<size_t>(detour) * sizeof(int32_t));
  } else {
    if (!ReserveIntArray(&scratch, static_cast<int32_t>(length))) {
      SetWait(m, now, m->waitUntil, 4);
      return false;
    }
    std::memcpy(scratch.data + detour, m->path.data + j, static_cast<size_t>(tail) * sizeof(int32_t));
    scratch.count = static_cast<int32_t>(length);
    const IntArray old = m->path;
    m->path = scratch;
    scratch = old;
    scratch.count = 0;
    first = 0;
  }
  StartSegment(m, first, now, true);
  return true;
}

}  // namespace

DirectionStep DirectionTable(int32_t dRow, int32_t dColumn) {
  if (dRow >= -2 && dRow <= 2 && dColumn >= -2 && dColumn <= 2) {
    return g_directions.steps[(dRow + 2) * 5 + (dColumn + 2)];
  }
  return ComputeStep(dRow, dColumn);
}

namespace qv::core {
Grid2D* MovementMap() { return g_movement.map; }
void UnbindMovementMap() {
  g_movement.map = nullptr;
  g_movement.columns = 0;
  g_movement.cellCount = 0;
}
void ReleaseMovementScratch() { g_movement.ReleaseScratch(); }
}  // namespace qv::core

int InitMovement(MovementMachine* m, int32_t size, uint32_t occupyBits, uint32_t searchMask, uint32_t testMask,
                 uint32_t ownerId, uint32_t speed) {
  // The path is set empty, not freed: the record may be fresh memory.
  *m = MovementMachine{};
  m->size = size;
  m->occupyBits = occupyBits;
  m->searchMask = searchMask;
  m->testMask = testMask;
  m->ownerId = ownerId;
  m->speed = speed;
  m->state = 1;
  return 1;
}

int FreeMovementPath(MovementMachine* m) {
  qv::core::Free(m->path.data);
  m->path = {0, 0, nullptr};
  return 1;
}

int IsMovementStopped(const MovementMachine* m) { return (m->state == 0 || m->state == 1 || m->state == 4) ? 1 : 0; }

int EnableCollisionTest(MovementMachine* m) {
  m->flags |= kMovementCollisionTest;
  return 1;
}

int DisableCollisionTest(MovementMachine* m) {
  m->flags &= ~kMovementCollisionTest;
  return 1;
}

int EnableOccupancyTracking(MovementMachine* m) {
  m->flags |= kMovementOccupancyTracking;
  return 1;
}

int SetDetourSearch(MovementMachine* m, DetourSearch search, void* owner) {
  m->detourSearch = search;
  m->detourOwner = owner;
  return 1;
}

int SetMovementMap(Grid2D* map) {
  if (!map || map->rows < 1 || map->columns < 1 || int64_t{map->rows} * map->columns > 0x7ffffffe) return 0;
  g_movement.map = map;
  g_movement.columns = map->columns;
  g_movement.cellCount = map->rows * map->columns;
  return 1;
}

int MoveTo(MovementMachine* m, int32_t start, uint32_t now, int32_t target) {
  if (!m || m->speed < 1) return 0;
  if (start == target) {
    m->state = 4;
    return 1;
  }
  if (!g_movement.map) return 0;
  if (!FindPath(m->size, m->searchMask, start, target, &m->path)) {
    // Head for the first cell of the failed search's result: after an exhausted search,
    // the reachable cell nearest to the target.
    if (m->path.count < 1) return 0;
    const int32_t fallback = m->path.data[0];
    if (!FindPath(m->size, m->searchMask, start, fallback, &m->path)) return 0;
  }
  if (m->path.count < 2) return 0;
  m->target = target;
  StartSegment(m, 0, now, false);
  m->state = 2;
  return 1;
}

int FollowPath(MovementMachine* m, const IntArray* path, uint32_t now) {
  if (!m || m->speed < 1 || !g_movement.map) return 0;
  if (path && path != &m->path) {
    if (path->count < 0 || (path->count > 0 && !path->data) || !PathCellsInMap(path)) return 0;
    m->path.count = 0;
    if (!ReserveIntArray(&m->path, path->count)) return 0;
    if (path->count > 0) std::memcpy(m->path.data, path->data, static_cast<size_t>(path->count) * sizeof(int32_t));
    m->path.count = path->count;
  } else if (!PathCellsInMap(&m->path)) {
    return 0;
  }
  if (m->path.count < 2) return 0;
  m->target = m->path.data[m->path.count - 1];
  StartSegment(m, 0, now, false);
  m->state = 2;
  return 1;
}

int UpdateMovement(MovementMachine* m, uint32_t now) {
  if (!m || m->speed < 1 || !g_movement.map) return 0;
  if (m->state != 2 && m->state != 3) return 1;
  if (!PathIsConsistent(m)) {
    // Nothing left to walk: the machine counts as arrived where it stands.
    m->state = 4;
    return 1;
  }
  if (m->state == 2) {
    if ((m->flags & kMovementCollisionTest) && IsNextCellBlocked(m)) {
      SetWait(m, now, now, 4);
      m->state = 3;
      return 1;
    }
    AdvanceAlongPath(m, now);
    if (IsAtPathEnd(m)) m->state = 4;
    return 1;
  }
  if (ReplanLocally(m, now)) m->state = 2;
  return 1;
}
