#pragma once
#include <cstdint>

#include "graphics/resources/grid_data.h"

// An inclusive rectangle of grid cells: rows row0..row1, columns col0..col1. The empty value
// (1000000, 1000000, -1000000, -1000000) grows to the first cell included, so an edit can
// start from it and include every cell it writes; the result is what must be redrawn.
struct TileRect {
  static constexpr int32_t kEmptyLow = 1000000;
  static constexpr int32_t kEmptyHigh = -1000000;

  int32_t row0 = kEmptyLow;
  int32_t col0 = kEmptyLow;
  int32_t row1 = kEmptyHigh;
  int32_t col1 = kEmptyHigh;

  void SetEmpty() { *this = TileRect{}; }

  // Lowers row0 or col0 and raises row1 or col1 as needed to hold (row, column).
  void Include(int32_t row, int32_t column) {
    if (row < row0) row0 = row;
    if (row > row1) row1 = row;
    if (column < col0) col0 = column;
    if (column > col1) col1 = column;
  }

  // (0, 0, NumRow - 1, NumCol - 1).
  void SetWholeGrid(const GridData& grid) {
    row0 = 0;
    col0 = 0;
    row1 = grid.NumRow - 1;
    col1 = grid.NumCol - 1;
  }

  // 0 <= row0 <= row1 < NumRow and 0 <= col0 <= col1 < NumCol.
  bool IsValidIn(const GridData& grid) const {
    return 0 <= row0 && row0 <= row1 && row1 < grid.NumRow && 0 <= col0 && col0 <= col1 && col1 < grid.NumCol;
  }

  bool HoldsCells() const { return row0 <= row1 && col0 <= col1; }

  // The rectangle grown by `margin` cells on every side and cut to the grid; an empty
  // rectangle stays empty.
  TileRect GrownWithin(const GridData& grid, int32_t margin) const {
    if (!HoldsCells()) return *this;
    TileRect grown;
    grown.row0 = row0 - margin < 0 ? 0 : row0 - margin;
    grown.col0 = col0 - margin < 0 ? 0 : col0 - margin;
    grown.row1 = row1 + margin >= grid.NumRow ? grid.NumRow - 1 : row1 + margin;
    grown.col1 = col1 + margin >= grid.NumCol ? grid.NumCol - 1 : col1 + margin;
    return grown;
  }

  // Cells held, 0 for an empty rectangle.
  int64_t CellCount() const {
    if (!HoldsCells()) return 0;
    return (int64_t{row1} - row0 + 1) * (int64_t{col1} - col0 + 1);
  }

  bool operator==(const TileRect&) const = default;
};
