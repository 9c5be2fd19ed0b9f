// Order targets: a free cell for every source on square rings around the ordered tile, or
// the tile itself for a tight group.
#include "pathfinding/simulation/simulation_manager.h"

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
