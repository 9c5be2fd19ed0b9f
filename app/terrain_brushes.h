#pragma once
// Terrain brushes: lists of cell offsets around the pointed cell with weights and optional
// absolute heights, and the three applications a stroke runs at the pointed cell. The
// applications work on any grid with cells; the editing grid applies its current brush.
#include <cstdint>

#include "app/tile_rect.h"
#include "foundation/dyn_array.h"
#include "graphics/resources/grid_data.h"

struct BrushCell {
  int32_t rowOffset = 0;     // added to the pointed row
  int32_t columnOffset = 0;  // added to the pointed column
  float weight = 0.0f;       // relative height change; painting uses cells above 0.5
  uint8_t absolute = 0;      // 1: the height brush sets the lower or raise value
  float lowerValue = 0.0f;   // height set in lower mode when absolute
  float raiseValue = 0.0f;   // height set in raise mode when absolute
};

using Brush = DynArray<BrushCell>;

namespace qv {

constexpr uint32_t kCellFlagMask = 0xf8000000u;       // bits 27-31
constexpr uint32_t kCellTextureBits = 0x00003f00u;    // bits 8-13
constexpr uint32_t kCellBlendBits = 0x00ffc000u;      // bits 14-23: partner and pattern
constexpr uint32_t kCellHeightBits = 0x000000ffu;     // bits 0-7

// Each builder replaces the brush's cells; false (and an empty brush) when memory runs out.
// A side or radius below 1 gives an empty brush (a radius of 0 still gives 2 x 2 cells).

// side x side absolute cells of weight 1.0 ending at the pointed cell: offsets 1 - side .. 0.
bool FillSquareBrush(Brush& brush, int32_t side, float lowerValue, float raiseValue);
// (2R + 2)^2 cells, offsets -R .. R + 1, centred on the corner after the pointed cell: a
// dome of the amplitude at the centre falling to 0 at distance R + 0.5.
bool FillRoundBrush(Brush& brush, int32_t radius, float amplitude);
// The round brush's cells; those within R + 0.5 absolute with weight 1.0.
bool FillDiscBrush(Brush& brush, int32_t radius, float lowerValue, float raiseValue);

// How far the brush reaches from the pointed cell: its largest row or column offset, either
// sign (0 for an empty brush). A pointed cell further than this outside the grid changes
// nothing.
int32_t BrushReach(const Brush& brush);

// Raise mode adds truncate(weight + 0.5) (at most the grid's maximum height), lower mode
// subtracts it (at least 0); absolute cells take the raise or lower value truncated, stored
// as its low 8 bits. Every brush cell inside the grid is rewritten (weight 0 unchanged) and
// included in changed; only bits 0-7 change.
void ApplyHeightBrush(GridData& grid, const Brush& brush, bool raise, int32_t row, int32_t column,
                      TileRect& changed);
// Cells of weight above 0.5: bits 27-31 become those of value; the rest stays.
void PaintObstruction(GridData& grid, const Brush& brush, uint32_t value, int32_t row, int32_t column,
                      TileRect& changed);
// Cells of weight above 0.5: the texture (bits 8-13) becomes texture's low 6 bits and the
// blend partner and pattern (bits 14-23) are cleared; the rest stays.
void PaintTexture(GridData& grid, const Brush& brush, uint32_t texture, int32_t row, int32_t column,
                  TileRect& changed);

}  // namespace qv
