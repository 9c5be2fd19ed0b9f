#pragma once
#include <cstdint>

// The two rules every part of the pathfinding walks by: where a footprint may stand, and
// where one step leads. The search, the footprint tests, the regions, the floods and the
// simulation's placement all ask these; the search and the tile mask grid unroll them for
// the common sizes.
namespace qv::core {

// The footprint of size x size cells whose top-left cell is (row, column) lies wholly on a
// map of rows x columns (computed in 64 bits: no size wraps).
constexpr bool FootprintOnMap(int64_t row, int64_t column, int64_t size, int64_t rows, int64_t columns) {
  return size >= 1 && row >= 0 && column >= 0 && row + size <= rows && column + size <= columns;
}

// No cell of a footprint on the map has a bit of mask: base is its top-left cell's word,
// columns the map's row length.
inline bool FootprintClear(const uint32_t* base, int32_t columns, int32_t size, uint32_t mask) {
  for (int32_t i = 0; i < size; ++i, base += columns) {
    for (int32_t j = 0; j < size; ++j) {
      if (base[j] & mask) return false;
    }
  }
  return true;
}

// A footprint may stand at cell: it lies on the map and no cell of it has a bit of mask.
inline bool FootprintFree(const uint32_t* cells, int32_t rows, int32_t columns, int32_t cell, int32_t size,
                          uint32_t mask) {
  if (cell < 0 || columns < 1 || int64_t{cell} >= int64_t{rows} * columns) return false;
  return FootprintOnMap(cell / columns, cell % columns, size, rows, columns) &&
         FootprintClear(cells + cell, columns, size, mask);
}

// The cells one step leads to from cell: the eight round it that lie on the map, in the
// path finder's order (up, down, left, right, then up-left, up-right, down-left,
// down-right). A diagonal step needs only its own cell: the two it passes between are not
// looked at. visit(next, diagonal).
template <typename Visit>
inline void ForEachStep(int32_t cell, int32_t rows, int32_t columns, Visit visit) {
  const int32_t row = cell / columns;
  const int32_t column = cell % columns;
  const bool up = row > 0, down = row < rows - 1, left = column > 0, right = column < columns - 1;
  if (up) visit(cell - columns, false);
  if (down) visit(cell + columns, false);
  if (left) visit(cell - 1, false);
  if (right) visit(cell + 1, false);
  if (up && left) visit(cell - columns - 1, true);
  if (up && right) visit(cell - columns + 1, true);
  if (down && left) visit(cell + columns - 1, true);
  if (down && right) visit(cell + columns + 1, true);
}

// Two runs of cells on neighbouring rows, one over columns a0 .. a1 and one over b0 .. b1,
// are joined by a step: their spans overlap once one is widened by the diagonal steps.
constexpr bool RunsJoined(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return b0 <= a1 + 1 && a0 <= b1 + 1; }

}  // namespace qv::core
