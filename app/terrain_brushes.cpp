/*
 * Builds brushes as lists of cell offsets and applies them to the grid's packed 32-bit cell words.
 * Every builder goes through ResetBrush, which frees the brush and refills it with zeroed cells.
 * The round and disc builders share FillRoundShape and differ only in what they write into cells
 * within reach. Each application walks the brush cells, maps them onto the grid through
 * TargetCell, rewrites its own bit field and reports each written cell through changed.
 */
#include "app/terrain_brushes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv {

namespace {

// Sizes the brush to exactly count cells, all zero.
bool ResetBrush(Brush& brush, int64_t count) {
  // Freeing first means every exit, including both failures below, leaves the brush without its
  // old cells.
  brush.Free();
  if (count <= 0) return true;
  // The array counts cells in an int, so a larger request fails instead of being truncated.
  if (count > INT32_MAX) return false;
  brush.Reserve(static_cast<int>(count));
  if (!brush.Data()) return false;
  for (int i = 0; i < count; ++i) brush[i] = BrushCell{};
  brush.SetCount(static_cast<int>(count));
  return true;
}

// The round and disc shapes: offsets -R .. R + 1 both ways, distance measured from the corner
// at (+0.5, +0.5). fill(cell, d, R') sets up a cell within reach; the others stay zero.
template <typename Fill>
bool FillRoundShape(Brush& brush, int32_t radius, Fill fill) {
  // Example: R = 1 gives 16 cells with offsets -1 .. 2 and reach 1.5. Only the four cells with
  // offsets 0 .. 1 lie within it (d about 0.707). Offset (-1, 0) is at d about 1.58 and stays
  // zero.
  const int64_t size = 2 * int64_t{radius} + 2;
  if (!ResetBrush(brush, size > 0 ? size * size : 0)) return false;
  const float reach = static_cast<float>(radius) + 0.5f;
  int i = 0;
  for (int32_t dr = -radius; dr <= radius + 1; ++dr) {
    for (int32_t dc = -radius; dc <= radius + 1; ++dc) {
      BrushCell& cell = brush[i++];
      cell.rowOffset = dr;
      cell.columnOffset = dc;
      const float x = static_cast<float>(dc) - 0.5f;
      const float z = static_cast<float>(dr) - 0.5f;
      const float d = std::sqrt(x * x + z * z);
      // Cells beyond reach keep weight 0. Painting skips them, and the height brush changes them
      // by truncate(0.5) = 0.
      if (d <= reach) fill(cell, d, reach);
    }
  }
  return true;
}

}  // namespace

// Example: side 3 gives nine cells with offsets -2 .. 0, so the pointed cell is the square's
// bottom-right corner. A side below 1 makes n 0, which empties the brush, and the loops do not
// run.
bool FillSquareBrush(Brush& brush, int32_t side, float lowerValue, float raiseValue) {
  const int64_t n = side > 0 ? side : 0;
  if (!ResetBrush(brush, n * n)) return false;
  int i = 0;
  for (int32_t dr = 1 - side; dr <= 0; ++dr) {
    for (int32_t dc = 1 - side; dc <= 0; ++dc) {
      BrushCell& cell = brush[i++];
      cell.rowOffset = dr;
      cell.columnOffset = dc;
      cell.weight = 1.0f;
      cell.absolute = 1;
      cell.lowerValue = lowerValue;
      cell.raiseValue = raiseValue;
    }
  }
  return true;
}

bool FillRoundBrush(Brush& brush, int32_t radius, float amplitude) {
  // A negative radius would make the shape size 2R + 2 zero or negative, so the brush is emptied
  // here instead.
  if (radius < 0) return ResetBrush(brush, 0);
  // Example: radius 1 with amplitude 2 fills cells at d ≈ 0.707. There d / R' ≈ 0.471, so weight ≈
  // 2 x 0.882 ≈ 1.76.
  return FillRoundShape(brush, radius, [amplitude](BrushCell& cell, float d, float reach) {
    // a x sin(acos(d / R')): the dome a x sqrt(1 - (d / R')^2).
    cell.weight = amplitude * std::sin(std::acos(d / reach));
  });
}

bool FillDiscBrush(Brush& brush, int32_t radius, float lowerValue, float raiseValue) {
  if (radius < 0) return ResetBrush(brush, 0);
  return FillRoundShape(brush, radius, [lowerValue, raiseValue](BrushCell& cell, float, float) {
    cell.weight = 1.0f;
    cell.absolute = 1;
    cell.lowerValue = lowerValue;
    cell.raiseValue = raiseValue;
  });
}

int32_t BrushReach(const Brush& brush) {
  int64_t reach = 0;
  for (int i = 0; i < brush.Count(); ++i) {
    // Offsets are widened before abs, so INT32_MIN still has a magnitude. A round brush of radius
    // 3 (offsets -3 .. 4) gives 4.
    reach = std::max({reach, std::abs(int64_t{brush[i].rowOffset}), std::abs(int64_t{brush[i].columnOffset})});
  }
  return static_cast<int32_t>(std::min<int64_t>(reach, INT32_MAX));
}

namespace {

// The cell word under a brush cell, or null outside the grid. Offsets are added in 64 bits
// so that a far-off pointed cell cannot wrap into the grid.
inline uint32_t* TargetCell(GridData& grid, int32_t row, int32_t column, const BrushCell& cell,
                            int32_t& targetRow, int32_t& targetColumn) {
  const int64_t r = int64_t{row} + cell.rowOffset;
  const int64_t c = int64_t{column} + cell.columnOffset;
  if (r < 0 || r >= grid.NumRow || c < 0 || c >= grid.NumCol) return nullptr;
  targetRow = static_cast<int32_t>(r);
  targetColumn = static_cast<int32_t>(c);
  return grid.Cells() + r * grid.NumCol + c;
}

// Truncation towards zero that stays defined for values beyond 32 bits (NaN gives 0).
inline int32_t TruncateHeight(float value) {
  // The negated test also catches NaN, which value != value then separates from values at or below
  // -2^31.
  if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

void ApplyHeightBrush(GridData& grid, const Brush& brush, bool raise, int32_t row, int32_t column,
                      TileRect& changed) {
  if (!grid.HasCells()) return;
  const int32_t maxHeight = grid.MaxHeight;
  for (int i = 0; i < brush.Count(); ++i) {
    const BrushCell& cell = brush[i];
    int32_t targetRow = 0;
    int32_t targetColumn = 0;
    uint32_t* word = TargetCell(grid, row, column, cell, targetRow, targetColumn);
    if (!word) continue;
    const int64_t h = *word & kCellHeightBits;
    int64_t value;
    if (raise) {
      if (cell.absolute) {
        value = TruncateHeight(cell.raiseValue);
      } else {
        // Adding 0.5 before truncating rounds a non-negative weight to the nearest step: 1.76
        // gives 2, so h = 5 becomes 7 here or 3 in lower mode.
        value = h + TruncateHeight(cell.weight + 0.5f);
        // Only relative raise is capped at the maximum and only relative lower is floored at 0;
        // absolute values get neither.
        if (value > maxHeight) value = maxHeight;
      }
    } else {
      if (cell.absolute) {
        value = TruncateHeight(cell.lowerValue);
      } else {
        value = h - TruncateHeight(cell.weight + 0.5f);
        if (value < 0) value = 0;
      }
    }
    *word = (*word & ~kCellHeightBits) | (static_cast<uint32_t>(value) & kCellHeightBits);
    changed.Include(targetRow, targetColumn);
  }
}

void PaintObstruction(GridData& grid, const Brush& brush, uint32_t value, int32_t row, int32_t column,
                      TileRect& changed) {
  if (!grid.HasCells()) return;
  // The other bits of value are dropped, so only the flag field of each word can change.
  const uint32_t flags = value & kCellFlagMask;
  for (int i = 0; i < brush.Count(); ++i) {
    const BrushCell& cell = brush[i];
    // The negated test also skips NaN weights. Filled square and disc cells (weight 1.0) paint,
    // while round cells paint only where the dome exceeds 0.5.
    if (!(cell.weight > 0.5f)) continue;
    int32_t targetRow = 0;
    int32_t targetColumn = 0;
    uint32_t* word = TargetCell(grid, row, column, cell, targetRow, targetColumn);
    if (!word) continue;
    *word = (*word & ~kCellFlagMask) | flags;
    changed.Include(targetRow, targetColumn);
  }
}

void PaintTexture(GridData& grid, const Brush& brush, uint32_t texture, int32_t row, int32_t column,
                  TileRect& changed) {
  if (!grid.HasCells()) return;
  // The same field as kCellTextureBits; texture 65, for example, keeps only 1 and gives 1 << 8.
  const uint32_t bits = (texture & 0x3fu) << 8;
  for (int i = 0; i < brush.Count(); ++i) {
    const BrushCell& cell = brush[i];
    if (!(cell.weight > 0.5f)) continue;
    int32_t targetRow = 0;
    int32_t targetColumn = 0;
    uint32_t* word = TargetCell(grid, row, column, cell, targetRow, targetColumn);
    if (!word) continue;
    *word = (*word & ~(kCellTextureBits | kCellBlendBits)) | bits;
    changed.Include(targetRow, targetColumn);
  }
}

}  // namespace qv
