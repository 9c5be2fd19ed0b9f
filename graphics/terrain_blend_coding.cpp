/*
 * Rewrites terrain cell bits in place through a raw row-major pointer, in overlapping 3 x 3
 * windows. One pass cuts each window to at most two textures and smooths lone cells. The other
 * writes a blend partner and pattern into centres whose neighbours fit a pattern.
 */
#include "graphics/terrain_blend_coding.h"

#include "graphics/resources/grid_data.h"
#include "graphics/terrain_geometry.h"

namespace qv {
namespace {

constexpr uint32_t kTextureAndBlendMask = kCellTextureMask | kCellBlendMask;

uint32_t TextureOf(uint32_t cell) { return (cell & kCellTextureMask) >> kCellTextureShift; }

// The loops rely on this so that corner + 2 * stride + 2 stays inside the grid.
bool HasWindows(const GridData& grid) { return grid.HasCells() && grid.NumRow >= 3 && grid.NumCol >= 3; }

}  // namespace

void NormalizeTextures(GridData& grid) {
  if (!HasWindows(grid)) return;
  uint32_t* cells = grid.Cells();
  const int64_t stride = grid.NumCol;
  for (int32_t r = 0; r + 3 <= grid.NumRow; ++r) {
    for (int32_t c = 0; c + 3 <= grid.NumCol; ++c) {
      uint32_t* corner = cells + r * stride + c;
      uint32_t t[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = TextureOf(corner[i * stride + j]);

      // Distinct textures in order of first appearance, with their counts.
      uint32_t seen[9];
      int counts[9];
      int distinct = 0;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          // Example: textures 5,5,7,5,9,7,5,5,5 give seen {5,7,9} with counts {6,2,1}. The
          // dominant texture is 5 and the second is 7, so the lone 9 becomes 5.
          int k = 0;
          while (k < distinct && seen[k] != t[i][j]) ++k;
          if (k == distinct) {
            seen[distinct] = t[i][j];
            counts[distinct++] = 0;
          }
          ++counts[k];
        }
      }
      int dominant = 0;
      for (int k = 1; k < distinct; ++k)
        if (counts[k] > counts[dominant]) dominant = k;
      // The strict > keeps the earliest texture on ties. The second stays -1 when the window holds
      // one texture, and then every cell already equals the dominant one.
      int second = -1;
      for (int k = 0; k < distinct; ++k)
        if (k != dominant && (second < 0 || counts[k] > counts[second])) second = k;

      const uint32_t d = seen[dominant];
      for (auto& line : t)
        for (uint32_t& texture : line)
          if (texture != d && (second < 0 || texture != seen[second])) texture = d;

      // A lone cell between two equal ones, in the three rows, then in the three columns.
      if (t[0][0] == t[0][2] && t[0][1] != t[0][0]) t[0][1] = t[0][0];
      if (t[1][0] == t[1][2] && t[1][1] != t[1][0]) t[1][1] = t[1][0];
      if (t[2][0] == t[2][2] && t[2][1] != t[2][0]) t[2][1] = t[2][0];
      if (t[0][0] == t[2][0] && t[1][0] != t[0][0]) t[1][0] = t[0][0];
      // The centre can change twice, first from its row and then from its column; the column's
      // result stands.
      if (t[0][1] == t[2][1] && t[1][1] != t[0][1]) t[1][1] = t[0][1];
      if (t[0][2] == t[2][2] && t[1][2] != t[0][2]) t[1][2] = t[0][2];

      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          uint32_t& cell = corner[i * stride + j];
          cell = (cell & ~kTextureAndBlendMask) | (t[i][j] << kCellTextureShift);
        }
      }
    }
  }
}

void ComputeBlendCodes(GridData& grid) {
  if (!HasWindows(grid)) return;
  uint32_t* cells = grid.Cells();
  const int64_t stride = grid.NumCol;
  for (int32_t r = 0; r + 3 <= grid.NumRow; ++r) {
    for (int32_t c = 0; c + 3 <= grid.NumCol; ++c) {
      uint32_t* corner = cells + r * stride + c;
      uint32_t t[3][3];
      uint32_t dominant = 0;
      bool flagged = false;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          const uint32_t cell = corner[i * stride + j];
          t[i][j] = TextureOf(cell);
          // A rough flag overrides the highest-index rule. After any flagged cell, unflagged cells
          // cannot raise dominant, but a later flagged cell replaces it.
          if (cell & kCellRoughFlag) {
            dominant = t[i][j];
            flagged = true;
          } else if (!flagged && t[i][j] > dominant) {
            dominant = t[i][j];
          }
        }
      }
      // This pass writes only blend bits, never texture bits, so overlapping windows read
      // unchanged textures whatever order they run in.
      if (t[1][1] != dominant) continue;
      for (int p = 0; p < 4; ++p) {
        const BlendPatternCells& q = kBlendPatterns[p];
        const uint32_t e = t[q.e[0]][q.e[1]];
        // Example, pattern 1: the centre and (0,1), (1,0) hold 4 and are dominant, while (1,2),
        // (2,1), (2,2) hold 3. The partner is then 3 and the pattern value 1.
        if (t[q.a[0]][q.a[1]] == dominant && t[q.b[0]][q.b[1]] == dominant && t[q.c[0]][q.c[1]] != dominant &&
            t[q.d[0]][q.d[1]] != dominant && e != dominant) {
          uint32_t& centre = corner[stride + 1];
          // The pattern is stored as p + 1, so a cleared field (0) cannot read as pattern 1. The
          // break keeps the first matching pattern.
          centre = (centre & ~kCellBlendMask) | (e << kCellPartnerShift) |
                   (static_cast<uint32_t>(p + 1) << kCellPatternShift);
          break;
        }
      }
    }
  }
}

}  // namespace qv
