#pragma once
// Whole-map terrain operations over the cells of a grid: flatten, add to every height, fractal
// hills, B-spline smoothing and texture by height. Heights are bits 0-7, kept between 0 and
// the grid's maximum height; textures bits 8-13; every other bit stays. The editing grid runs
// the texture normalisation after each of them.
#include <cstdint>

#include "foundation/chunked_array.h"
#include "graphics/resources/grid_data.h"

// Texture indices by height band, lowest band first (pages of 32).
using HeightBandTextureList = ChunkedArray<uint32_t>;

// m samples of the B-spline of order k over the controls P[0..n] and the n + k + 1 integer
// knots: sample j < m - 1 at u = j x step (u grows by step = (n - k + 2) / (m - 1), in double
// precision), the basis-weighted sum of the controls accumulated in single precision; the
// last sample is P[n]. m = 1 gives only P[n]; m below 1 writes nothing.
void SampleBSpline(const float* controls, const int32_t* knots, int n, int k, float* out, int m);

namespace qv {

// Every height = h truncated (negative or NaN: 0; above the maximum: the maximum).
void SetAllHeights(GridData& grid, float height);
// Every height = height + amount, truncated and kept between 0 and the maximum.
void OffsetAllHeights(GridData& grid, float amount);

// Diamond-square hills over a (S + 1)^2 work grid, S the smallest power of two not below the
// larger dimension, seeded at the corners, edge midpoints and centre from the cells (replace
// mode: height - max / 2; add mode: 0); random offsets U(r) x roughness from qv::Rand15, r
// shrinking by roughness and then by decay at each level. The result is added to the cell's
// height (add) or to max / 2 (replace). A grid without cells gets zeroed cells first. False
// when cells or the work grid cannot be allocated (the grid is then unchanged).
bool GenerateFractal(GridData& grid, float range, float roughness, float decay, bool add);

// Replaces the heights by the tensor-product quadratic B-spline whose controls are every
// step-th height of each column (then of each row), the last control of a line clamped to the
// last cell. A step below 1 counts as 1. False without cells or when the buffers cannot be
// allocated (the grid is then unchanged).
bool SmoothHeights(GridData& grid, int32_t step);

// Textures by height band: an empty list first gets the bands 0 and 1. A cell's height is the
// highest of its own and (away from the last row and column) its neighbours at +1 row, +1
// column and both; h at the maximum takes the first band's texture, else the first band i
// with h <= 4 + i x (max / band count), else texture 0.
void TextureByHeight(GridData& grid, HeightBandTextureList& bands);

}  // namespace qv
