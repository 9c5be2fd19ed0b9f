#pragma once
// Two passes over the texture bits of the terrain cells, window by window: every 3 x 3 window
// of cells, top-left (r, c) with r = 0..NumRow - 3 in the outer loop and c = 0..NumCol - 3 in
// the inner one; each window sees what the windows before it wrote. Neither allocates; grids
// with fewer than 3 rows or columns, or without cells, are left untouched.
//
// Blend patterns (window positions (row, column), centre (1, 1)): the centre's texture must
// be the window's dominant one, A and B must have it, C, D and E must not; E's texture
// becomes the centre's blend partner. Pattern i is drawn with the mask texture "blend0<i-1>".
//   1: A (0,1) B (1,0) C (1,2) D (2,1) E (2,2)
//   2: A (0,1) B (1,2) C (1,0) D (2,1) E (2,0)
//   3: A (2,1) B (1,2) C (1,0) D (0,1) E (0,0)
//   4: A (1,0) B (2,1) C (1,2) D (0,1) E (0,2)
#include <cstdint>

class GridData;

namespace qv {

struct BlendPatternCells {
  int8_t a[2], b[2], c[2], d[2], e[2];
};
// Index 0 is pattern 1.
inline constexpr BlendPatternCells kBlendPatterns[4] = {
    {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 2}},
    {{0, 1}, {1, 2}, {1, 0}, {2, 1}, {2, 0}},
    {{2, 1}, {1, 2}, {1, 0}, {0, 1}, {0, 0}},
    {{1, 0}, {2, 1}, {1, 2}, {0, 1}, {0, 2}},
};

// At most two textures per window (the two most frequent, the first seen on a tie; the others
// become the most frequent), then lone cells in the middle of a window's row or column take
// their neighbours' texture. Every cell written has its blend partner and pattern cleared;
// height, bits 24-26 and flags stay.
void NormalizeTextures(GridData& grid);

// For each window whose centre has the dominant texture (the last rough-flagged cell's
// texture in scan order, else the highest index) the first matching pattern is written into
// the centre's bits 14-23. A centre that matches nothing keeps what it had.
void ComputeBlendCodes(GridData& grid);

}  // namespace qv
