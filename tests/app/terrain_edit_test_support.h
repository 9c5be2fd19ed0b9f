#pragma once
// Small grids for the terrain editing tests.
#include <cstdint>

#include "graphics/resources/grid_data.h"

namespace qv::terrainedit_test {

// rows x columns cells, every word = fill.
inline void InitGrid(GridData& grid, int32_t rows, int32_t columns, uint32_t fill = 0) {
  grid.NumRow = rows;
  grid.NumCol = columns;
  grid.AllocateCells();
  for (int64_t i = 0; i < grid.CellCount(); ++i) grid.Cells()[i] = fill;
}

inline uint32_t& Cell(GridData& grid, int32_t row, int32_t column) {
  return grid.Cells()[int64_t{row} * grid.NumCol + column];
}
inline uint32_t Cell(const GridData& grid, int32_t row, int32_t column) {
  return grid.Cells()[int64_t{row} * grid.NumCol + column];
}
inline int32_t Height(const GridData& grid, int32_t row, int32_t column) {
  return static_cast<int32_t>(Cell(grid, row, column) & 0xffu);
}

// Same dimensions and the same word in every cell.
inline bool SameCells(const GridData& a, const GridData& b) {
  if (a.NumRow != b.NumRow || a.NumCol != b.NumCol || a.HasCells() != b.HasCells()) return false;
  for (int64_t i = 0; i < a.CellCount(); ++i) {
    if (a.Cells()[i] != b.Cells()[i]) return false;
  }
  return true;
}

// Distinct words in every cell: row, column and high bits all vary, so a misplaced copy shows.
inline void FillPattern(GridData& grid, uint32_t salt = 0) {
  for (int32_t r = 0; r < grid.NumRow; ++r) {
    for (int32_t c = 0; c < grid.NumCol; ++c) {
      Cell(grid, r, c) = (static_cast<uint32_t>(r) * 2654435761u) ^ (static_cast<uint32_t>(c) * 40503u) ^ salt;
    }
  }
}

}  // namespace qv::terrainedit_test
