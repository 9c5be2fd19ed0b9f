/*
 * Keeps the flood's per-cell tables between runs, growing them only, and follows the parent links
 * of the last flood to put the way to a reached cell in front of a path.
 */
#include "pathfinding/simulation/cell_flood.h"

#include <cstring>
#include <new>

CellFlood& CellFlood::Shared() {
  static CellFlood flood;
  return flood;
}

bool CellFlood::Begin(int64_t cellCount, int64_t room) {
  if (cellCount > cells_) {
    // Zeroing the sizes first makes a failed allocation retry on the next call; fresh seen_ is
    // zeroed and round_ restarts, so this flood becomes round 1.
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
  if (++round_ == 0) {
    // The numbers wrapped: marks of a flood long past could pass for this one's.
    std::memset(seen_.get(), 0, static_cast<size_t>(cells_) * sizeof(uint32_t));
    round_ = 1;
  }
  return true;
}

bool CellFlood::PrependTo(int32_t cell, IntArray* path) const {
  int32_t lead = 0;
  // With start→a→cell, lead is 2 and the second loop writes a into slot 1, then start into slot 0.
  for (int32_t c = cell; c != start_; c = parent_[c]) ++lead;
  if (!ReserveIntArray(path, path->count + lead)) return false;
  std::memmove(path->data + lead, path->data, static_cast<size_t>(path->count) * sizeof(int32_t));
  int32_t i = lead;
  for (int32_t c = parent_[cell]; i > 0; c = parent_[c]) path->data[--i] = c;
  path->count += lead;
  return true;
}
