#pragma once
#include <cstdint>
#include <memory>

#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/core/walk_rules.h"

// Reaches cells from a start in one-cell steps (the path finder's, in its order) over cells
// free for stepMask, up to limit cells, the start included: the ways of a unit's machine,
// which walks one cell wide among footprints of the unit's size. Each cell reached is offered
// to visit(cell), which says whether the flood goes on through it. The storage is kept from
// one flood to the next, and a flood marks the cells it reached with its own number instead
// of clearing a map-sized table.
class CellFlood {
 public:
  // The one flood of the process (the simulation runs on one thread).
  static CellFlood& Shared();

  // False when the start is off the map or memory runs out.
  template <typename Visit>
  bool Run(const Grid2D& map, uint32_t stepMask, int32_t start, int32_t limit, Visit visit);

  // The steps from the start to cell, the start first and cell left out, are put in front
  // of the path (which begins at cell). False when memory runs out.
  bool PrependTo(int32_t cell, IntArray* path) const;

 private:
  void Reach(int32_t cell, int32_t from) {
    seen_[cell] = round_;
    parent_[cell] = from;
  }
  // Room for a map of cellCount cells and a queue of room cells, grown only; a new round.
  bool Begin(int64_t cellCount, int64_t room);

  std::unique_ptr<int32_t[]> parent_;  // per cell reached: the cell it was reached from
  std::unique_ptr<uint32_t[]> seen_;   // per cell: the number of the flood that last reached it
  std::unique_ptr<int32_t[]> queue_;
  int64_t cells_ = 0;
  int64_t queueRoom_ = 0;
  uint32_t round_ = 0;
  int32_t start_ = -1;
};

template <typename Visit>
bool CellFlood::Run(const Grid2D& map, uint32_t stepMask, int32_t start, int32_t limit, Visit visit) {
  const int64_t cellCount = int64_t{map.rows} * map.columns;
  if (start < 0 || start >= cellCount || limit < 1) return false;
  const int64_t room = limit < cellCount ? limit : cellCount;
  if (!Begin(cellCount, room)) return false;
  start_ = start;
  Reach(start, start);
  int64_t head = 0;
  int64_t tail = 0;
  int64_t reached = 1;
  int32_t* queue = queue_.get();
  if (visit(start)) queue[tail++] = start;
  while (head < tail) {
    const int32_t cell = queue[head++];
    qv::core::ForEachStep(cell, map.rows, map.columns, [&](int32_t next, bool) {
      if (reached >= room || seen_[next] == round_ || !(IsFootprintFree(next, 1, stepMask))) return;
      Reach(next, cell);
      ++reached;
      if (visit(next)) queue[tail++] = next;
    });
  }
  return true;
}
