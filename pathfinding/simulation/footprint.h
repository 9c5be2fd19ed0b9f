#pragma once
#include <cstdint>

#include "pathfinding/core/walk_rules.h"

// The square of size x size cells whose top-left corner is cell, on a map of the given
// shape: what an object stands on, reserves or tests.
struct Footprint {
  int32_t cell = -1;
  int32_t size = 1;

  // Wholly on a map of rows x columns.
  bool OnMap(int32_t rows, int32_t columns) const {
    if (cell < 0 || columns < 1 || int64_t{cell} >= int64_t{rows} * columns) return false;
    return qv::core::FootprintOnMap(cell / columns, cell % columns, size, rows, columns);
  }
  // Where it may stand on the cells of a map of rows x columns: on the map, and no cell of
  // it has a bit of mask.
  bool FreeOf(const uint32_t* cells, int32_t rows, int32_t columns, uint32_t mask) const {
    return qv::core::FootprintFree(cells, rows, columns, cell, size, mask);
  }
  // Shares a cell with other (both given by their top-left cell on a map of that many
  // columns); a footprint with a negative cell lies nowhere.
  bool Overlaps(const Footprint& other, int32_t columns) const {
    if (cell < 0 || other.cell < 0 || columns < 1) return false;
    const int32_t ra = cell / columns, ca = cell % columns;
    const int32_t rb = other.cell / columns, cb = other.cell % columns;
    return ra < rb + other.size && rb < ra + size && ca < cb + other.size && cb < ca + size;
  }
  // visit(index) for each of its cells, row by row, leaving out those off the map.
  template <typename Visit>
  void ForEachCell(int32_t rows, int32_t columns, Visit visit) const {
    if (cell < 0 || columns < 1) return;
    const int64_t row0 = cell / columns, column0 = cell % columns;
    for (int64_t r = row0; r < row0 + size && r < rows; ++r) {
      for (int64_t c = column0; c < column0 + size && c < columns; ++c) visit(static_cast<int32_t>(r * columns + c));
    }
  }
  // As ForEachCell, stopping at the first cell where test holds; true when one did.
  template <typename Test>
  bool AnyCell(int32_t rows, int32_t columns, Test test) const {
    if (cell < 0 || columns < 1) return false;
    const int64_t row0 = cell / columns, column0 = cell % columns;
    for (int64_t r = row0; r < row0 + size && r < rows; ++r) {
      for (int64_t c = column0; c < column0 + size && c < columns; ++c) {
        if (test(static_cast<int32_t>(r * columns + c))) return true;
      }
    }
    return false;
  }
};
