#include "pathfinding/simulation/load_places.h"

#include <algorithm>
#include <new>

#include "foundation/quit_request.h"

namespace {

// The (row, column) offset of a side's cell at step l of ring k.
inline void SideOffset(int32_t side, int64_t k, int64_t l, int64_t* dr, int64_t* dc) {
  switch (side) {
    case 0: *dr = -k; *dc = -l; break;
    case 1: *dr = -k; *dc = l; break;
    case 2: *dr = -l; *dc = k; break;
    case 3: *dr = l; *dc = k; break;
    case 4: *dr = k; *dc = l; break;
    case 5: *dr = k; *dc = -l; break;
    case 6: *dr = l; *dc = -k; break;
    default: *dr = -l; *dc = -k; break;
  }
}

// The side gives the same cell as an earlier one of the step: the two halves of a side meet
// at its middle (l = 0), two sides at a corner (l = k), and ring 0 is one cell.
inline bool Repeats(int32_t side, int64_t k, int64_t l) {
  if (l == 0) return k == 0 ? side != 0 : (side & 1) != 0;
  if (l == k) return side == 2 || side == 4 || side == 6 || side == 7;
  return false;
}

}  // namespace

// ---- QuitPacer ----

bool QuitPacer::Ask() {
  work_ = 0;
  if (!quit_) quit_ = qv::QuitRequested();
  return quit_;
}

bool QuitPacer::Add(int64_t work) {
  if (quit_) return true;
  work_ += work;
  return work_ >= kWork ? Ask() : false;
}

// ---- RingWalk ----

RingWalk::RingWalk(int64_t rows, int64_t columns, int64_t row, int64_t column, Position from)
    : rows_(rows), columns_(columns), row_(row), column_(column), next_(from) {
  reach_ = std::max(std::max(row, rows - 1 - row), std::max(column, columns - 1 - column));
  BeginRing();
}

void RingWalk::BeginRing() {
  // A side of the ring lies on the map only where its row (or column) does; along it, the
  // cells l steps from its middle only up to the map's edge on the far side of the centre.
  const int64_t k = next_.ring;
  const bool rowSides = row_ - k >= 0 || row_ + k < rows_;
  const bool columnSides = column_ - k >= 0 || column_ + k < columns_;
  int64_t extent = -1;
  if (rowSides) extent = std::max(extent, std::max(column_, columns_ - 1 - column_));
  if (columnSides) extent = std::max(extent, std::max(row_, rows_ - 1 - row_));
  lastStep_ = std::min(k, extent);
}

bool RingWalk::Next(int64_t* row, int64_t* column) {
  for (;;) {
    if (next_.ring > reach_) return false;
    if (next_.side > 7) {
      next_.side = 0;
      ++next_.step;
    }
    if (next_.step > lastStep_) {
      ++next_.ring;
      next_.step = 0;
      next_.side = 0;
      BeginRing();
      continue;
    }
    const Position at = next_;
    ++next_.side;
    ++steps_;
    if (Repeats(at.side, at.ring, at.step)) continue;
    int64_t dr = 0;
    int64_t dc = 0;
    SideOffset(at.side, at.ring, at.step, &dr, &dc);
    const int64_t r = row_ + dr;
    const int64_t c = column_ + dc;
    if (r < 0 || r >= rows_ || c < 0 || c >= columns_) continue;
    last_ = at;
    *row = r;
    *column = c;
    return true;
  }
}

// ---- CoverRecord ----

bool CoverRecord::Make(int32_t rows, int32_t columns) {
  cells_.reset();
  rows_ = 0;
  columns_ = 0;
  if (rows < 1 || columns < 1) return false;
  cells_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rows) * static_cast<size_t>(columns)]());
  if (!cells_) return false;
  rows_ = rows;
  columns_ = columns;
  return true;
}

void CoverRecord::Mark(const Footprint& footprint, uint8_t flags) {
  if (!cells_) return;
  footprint.ForEachCell(rows_, columns_, [&](int32_t i) { cells_[i] |= flags; });
}

bool CoverRecord::Any(const Footprint& footprint, uint8_t flags) const {
  if (!cells_) return false;
  return footprint.AnyCell(rows_, columns_, [&](int32_t i) { return (cells_[i] & flags) != 0; });
}

// ---- PlaceDistances ----

bool PlaceDistances(const uint32_t* terrain, uint32_t bits, const uint8_t* cover, uint8_t flags, int32_t rows,
                    int32_t columns, int32_t size, uint16_t* field, bool* anyPlace, QuitPacer& pacer) {
  *anyPlace = false;
  if (size < 1 || size > rows || size > columns) return true;
  const int64_t height = rows;
  const int64_t width = columns;
  // At most the map's shorter side, which is below 46,341 on a map of fewer than 2^31
  // cells: every count below fits the field.
  const uint32_t s = static_cast<uint32_t>(size);
  const auto step = [](uint32_t distance) { return std::min<uint32_t>(distance + 1, kFarPlace); };
  // Per column, the rows from the row at hand downwards whose run of free cells rightwards
  // reaches s (at most s): the footprint fits where it is s.
  uint16_t* down = field + height * width;
  std::fill(down, down + width, uint16_t{0});
  bool any = false;

  // From the bottom row up, right to left: where the footprint fits, and the chessboard
  // distance to the nearest fit among the cells below and to the right.
  for (int64_t r = height - 1; r >= 0; --r) {
    if (pacer.Add(width)) return false;
    uint16_t* row = field + r * width;
    const uint16_t* below = r + 1 < height ? row + width : nullptr;
    const uint32_t* ground = terrain + r * width;
    const uint8_t* covered = cover + r * width;
    uint32_t run = 0;
    uint32_t right = kFarPlace;
    for (int64_t c = width - 1; c >= 0; --c) {
      const bool blocked = (ground[c] & bits) != 0 || (covered[c] & flags) != 0;
      run = blocked ? 0 : std::min(run + 1, s);
      const uint32_t deep = run == s ? std::min(uint32_t{down[c]} + 1, s) : 0u;
      down[c] = static_cast<uint16_t>(deep);
      uint32_t d = 0;
      if (deep == s) {
        any = true;
      } else {
        d = step(right);
        if (below) {
          d = std::min(d, step(below[c]));
          if (c > 0) d = std::min(d, step(below[c - 1]));
          if (c + 1 < width) d = std::min(d, step(below[c + 1]));
        }
      }
      row[c] = static_cast<uint16_t>(d);
      right = d;
    }
  }
  *anyPlace = any;
  if (!any) return true;
  // Then from the top down, left to right: the nearest fit above and to the left too.
  for (int64_t r = 0; r < height; ++r) {
    if (pacer.Add(width)) return false;
    uint16_t* row = field + r * width;
    const uint16_t* above = r > 0 ? row - width : nullptr;
    uint32_t left = kFarPlace;
    for (int64_t c = 0; c < width; ++c) {
      uint32_t d = row[c];
      if (d != 0) {
        d = std::min(d, step(left));
        if (above) {
          d = std::min(d, step(above[c]));
          if (c > 0) d = std::min(d, step(above[c - 1]));
          if (c + 1 < width) d = std::min(d, step(above[c + 1]));
        }
        row[c] = static_cast<uint16_t>(d);
      }
      left = d;
    }
  }
  return true;
}
