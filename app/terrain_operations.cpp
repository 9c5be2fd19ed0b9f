#include "app/terrain_operations.h"

#include <algorithm>
#include <cmath>

#include "app/cinematic_camera_path.h"
#include "foundation/dyn_array.h"
#include "foundation/random.h"

void SampleBSpline(const float* controls, const int32_t* knots, int n, int k, float* out, int m) {
  if (m < 1) return;
  if (m - 1 >= 1) {
    const double step = static_cast<double>(n - k + 2) / static_cast<double>(m - 1);
    double u = 0.0;
    for (int j = 0; j < m - 1; ++j) {
      float sum = 0.0f;
      for (int i = 0; i <= n; ++i) {
        // The knots never decrease, so past the first knot above u every basis is 0; outside
        // [knots[i], knots[i + k]) the basis is exactly 0 and adding it changes nothing.
        if (u < knots[i]) break;
        if (u >= knots[i + k]) continue;
        sum += BSplineBasis(i, k, knots, u) * controls[i];
      }
      out[j] = sum;
      u += step;
    }
  }
  out[m - 1] = controls[n];
}

namespace qv {

namespace {

constexpr uint32_t kHeightBits = 0x000000ffu;
constexpr uint32_t kTextureBits = 0x00003f00u;

inline uint32_t Height(uint32_t cell) { return cell & kHeightBits; }
inline void SetHeight(uint32_t& cell, uint32_t height) { cell = (cell & ~kHeightBits) | (height & kHeightBits); }

// v truncated towards zero and kept in 0 .. maxHeight; NaN gives 0.
inline uint32_t ClampHeight(double v, int32_t maxHeight) {
  const double top = maxHeight > 0 ? maxHeight : 0;
  if (!(v > 0.0)) return 0;
  if (v >= top) return static_cast<uint32_t>(top);
  return static_cast<uint32_t>(v);
}

}  // namespace

void SetAllHeights(GridData& grid, float height) {
  if (!grid.HasCells()) return;
  const uint32_t t = ClampHeight(height, grid.MaxHeight);
  uint32_t* cells = grid.Cells();
  const int64_t count = grid.CellCount();
  for (int64_t i = 0; i < count; ++i) SetHeight(cells[i], t);
}

void OffsetAllHeights(GridData& grid, float amount) {
  if (!grid.HasCells()) return;
  uint32_t* cells = grid.Cells();
  const int64_t count = grid.CellCount();
  for (int64_t i = 0; i < count; ++i) {
    const float v = static_cast<float>(Height(cells[i])) + amount;
    SetHeight(cells[i], ClampHeight(v, grid.MaxHeight));
  }
}

namespace {

struct FractalEntry {
  float value;
  uint32_t set;
};

// The work grid of GenerateFractal with its random offsets.
class FractalWork {
 public:
  FractalWork(FractalEntry* entries, int64_t side) : m_entries(entries), m_side(side) {}

  FractalEntry& At(int64_t y, int64_t x) { return m_entries[y * m_side + x]; }

  void Seed(int64_t y, int64_t x, float value) {
    FractalEntry& e = At(y, x);
    e.value = value;
    e.set = 1;
  }

  // Sets an entry not set yet to base + U(range) x roughness; a set entry draws no number.
  void Fill(int64_t y, int64_t x, float base, float range, float roughness) {
    FractalEntry& e = At(y, x);
    if (e.set) return;
    e.value = base + Offset(range) * roughness;
    e.set = 1;
  }

 private:
  // U(q) = (q - (-q)) x rand x (1 / 32767) + (-q), in single precision.
  static float Offset(float q) {
    return (q - (-q)) * static_cast<float>(Rand15()) * (1.0f / 32767.0f) + (-q);
  }

  FractalEntry* m_entries;
  int64_t m_side;
};

}  // namespace

bool GenerateFractal(GridData& grid, float range, float roughness, float decay, bool add) {
  if (grid.NumRow < 1 || grid.NumCol < 1) return false;
  const int64_t n = std::max(grid.NumCol, grid.NumRow);
  int64_t s = 1;
  while (s < n) s *= 2;
  const int64_t side = s + 1;
  if (side * side > INT32_MAX) return false;
  DynArray<FractalEntry> entries;
  entries.Reserve(static_cast<int>(side * side));  // value-initialised: 0 and not set
  if (!entries.Data()) return false;
  if (!grid.HasCells() && !grid.AllocateCells()) return false;

  const int32_t rows = grid.NumRow;
  const int32_t cols = grid.NumCol;
  const uint32_t* cells = grid.Cells();
  const int32_t half = grid.MaxHeight >> 1;
  auto seed = [&](int32_t row, int32_t col) -> float {
    if (add) return 0.0f;
    return static_cast<float>(static_cast<int32_t>(Height(cells[int64_t{row} * cols + col])) - half);
  };

  FractalWork work(entries.Data(), side);
  const int64_t mid = s / 2;
  work.Seed(0, 0, seed(0, 0));
  work.Seed(0, s, seed(0, cols - 1));
  work.Seed(s, 0, seed(rows - 1, 0));
  work.Seed(s, s, seed(rows - 1, cols - 1));
  work.Seed(mid, 0, seed(rows / 2, 0));
  work.Seed(mid, s, seed(rows / 2, cols - 1));
  work.Seed(0, mid, seed(0, cols / 2));
  work.Seed(s, mid, seed(rows - 1, cols / 2));
  work.Seed(mid, mid, seed(rows / 2, cols / 2));

  float r = range;
  for (int64_t step = s; step > 1; step /= 2) {
    const int64_t h = step / 2;
    // Square pass: cell centres from their four corners.
    for (int64_t y = 0; y < s; y += step) {
      for (int64_t x = 0; x < s; x += step) {
        const float sum = work.At(y, x).value + work.At(y, x + step).value + work.At(y + step, x).value +
                          work.At(y + step, x + step).value;
        work.Fill(y + h, x + h, sum * 0.25f, r, roughness);
      }
    }
    r *= roughness;
    // Edge pass: the top and left edge midpoints from the two ends of their edge.
    for (int64_t y = 0; y < s; y += step) {
      for (int64_t x = 0; x < s; x += step) {
        work.Fill(y, x + h, (work.At(y, x).value + work.At(y, x + step).value) * 0.5f, r, roughness);
        work.Fill(y + h, x, (work.At(y, x).value + work.At(y + step, x).value) * 0.5f, r, roughness);
      }
    }
    for (int64_t y = 0; y < s; y += step) {
      work.Fill(y + h, s, (work.At(y, s).value + work.At(y + step, s).value) * 0.5f, r, roughness);
    }
    for (int64_t x = 0; x < s; x += step) {
      work.Fill(s, x + h, (work.At(s, x).value + work.At(s, x + step).value) * 0.5f, r, roughness);
    }
    r *= decay;
  }

  uint32_t* out = grid.Cells();
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t col = 0; col < cols; ++col) {
      uint32_t& cell = out[int64_t{row} * cols + col];
      const float base = add ? static_cast<float>(Height(cell)) : static_cast<float>(half);
      // Truncation towards zero first: a sum just below 0 becomes 0, not -1.
      const double v = std::trunc(static_cast<double>(base + work.At(row, col).value));
      SetHeight(cell, ClampHeight(v, grid.MaxHeight));
    }
  }
  return true;
}

namespace {

constexpr int kSplineOrder = 3;

// The sampling of SampleBSpline for one control count and sample count, with the non-zero
// basis values of every sample worked out once: every line of a smoothing pass shares them.
// Sample() then gives exactly SampleBSpline's values (the same terms in the same order).
class LineSampler {
 public:
  bool Build(const int32_t* knots, int n, int m) {
    m_n = n;
    m_m = m;
    m_index.Reserve(kSplineOrder * m);
    m_weight.Reserve(kSplineOrder * m);
    m_count.Reserve(m);
    if (!m_index.Data() || !m_weight.Data() || !m_count.Data()) return false;
    if (m - 1 < 1) return true;
    const double step = static_cast<double>(n - kSplineOrder + 2) / static_cast<double>(m - 1);
    double u = 0.0;
    for (int j = 0; j < m - 1; ++j) {
      int count = 0;
      for (int i = 0; i <= n && count < kSplineOrder; ++i) {
        if (u < knots[i]) break;
        if (u >= knots[i + kSplineOrder]) continue;
        m_index[kSplineOrder * j + count] = i;
        m_weight[kSplineOrder * j + count] = BSplineBasis(i, kSplineOrder, knots, u);
        ++count;
      }
      m_count[j] = count;
      u += step;
    }
    return true;
  }

  // out[0 .. m - 1] from controls[0 .. n]; out may not alias controls.
  void Sample(const float* controls, float* out) const {
    for (int j = 0; j < m_m - 1; ++j) {
      float sum = 0.0f;
      const int* index = &m_index[kSplineOrder * j];
      const double* weight = &m_weight[kSplineOrder * j];
      for (int t = 0; t < m_count[j]; ++t) sum += weight[t] * controls[index[t]];
      out[j] = sum;
    }
    out[m_m - 1] = controls[m_n];
  }

 private:
  DynArray<int> m_index;
  DynArray<double> m_weight;
  DynArray<int> m_count;
  int m_n = 0;
  int m_m = 0;
};

// Every step-th index of 0 .. size - 1, the last one clamped to size - 1 and ending the list;
// returns the count.
int ControlIndices(int32_t size, int32_t step, int32_t* out) {
  int count = 0;
  for (int64_t at = 0;; at += step) {
    if (at >= size - 1) {
      out[count++] = size - 1;
      return count;
    }
    out[count++] = static_cast<int32_t>(at);
  }
}

}  // namespace

bool SmoothHeights(GridData& grid, int32_t step) {
  if (!grid.HasCells()) return false;
  if (step < 1) step = 1;
  const int32_t rows = grid.NumRow;
  const int32_t cols = grid.NumCol;
  const int64_t count = grid.CellCount();
  if (rows < 1 || cols < 1 || count > INT32_MAX) return false;
  const int32_t longest = std::max(rows, cols);

  DynArray<float> heights;
  DynArray<float> controls;
  DynArray<float> samples;
  DynArray<int32_t> rowIndex;
  DynArray<int32_t> colIndex;
  DynArray<int32_t> knots;
  heights.Reserve(static_cast<int>(count));
  controls.Reserve(longest + 1);
  samples.Reserve(longest);
  rowIndex.Reserve(rows + 1);
  colIndex.Reserve(cols + 1);
  knots.Reserve(longest + 5);
  if (!heights.Data() || !controls.Data() || !samples.Data() || !rowIndex.Data() || !colIndex.Data() ||
      !knots.Data()) {
    return false;
  }
  const int rowControls = ControlIndices(rows, step, rowIndex.Data());
  const int colControls = ControlIndices(cols, step, colIndex.Data());
  LineSampler columnPass;
  LineSampler rowPass;
  FillClosedPathKnots(rowControls - 1, knots.Data());
  if (!columnPass.Build(knots.Data(), rowControls - 1, rows)) return false;
  FillClosedPathKnots(colControls - 1, knots.Data());
  if (!rowPass.Build(knots.Data(), colControls - 1, cols)) return false;

  float* f = heights.Data();
  uint32_t* cells = grid.Cells();
  for (int64_t i = 0; i < count; ++i) f[i] = static_cast<float>(Height(cells[i]));

  // Column pass: each control column becomes the curve through its every step-th row.
  for (int ci = 0; ci < colControls; ++ci) {
    const int32_t c = colIndex[ci];
    for (int ri = 0; ri < rowControls; ++ri) controls[ri] = f[int64_t{rowIndex[ri]} * cols + c];
    columnPass.Sample(controls.Data(), samples.Data());
    for (int32_t r = 0; r < rows; ++r) f[int64_t{r} * cols + c] = samples[r];
  }
  // Row pass: every row becomes the curve through its control columns.
  for (int32_t r = 0; r < rows; ++r) {
    float* line = f + int64_t{r} * cols;
    for (int ci = 0; ci < colControls; ++ci) controls[ci] = line[colIndex[ci]];
    rowPass.Sample(controls.Data(), line);
  }

  for (int64_t i = 0; i < count; ++i) SetHeight(cells[i], ClampHeight(f[i], grid.MaxHeight));
  return true;
}

void TextureByHeight(GridData& grid, HeightBandTextureList& bands) {
  if (!grid.HasCells()) return;
  if (bands.Count() == 0) {
    bands.Append(0);
    bands.Append(1);
  }
  const int32_t bandCount = bands.Count();
  if (bandCount == 0) return;
  const uint32_t maxHeight = static_cast<uint32_t>(std::max(grid.MaxHeight, 0));
  const uint32_t bandWidth = maxHeight / static_cast<uint32_t>(bandCount);
  const int32_t rows = grid.NumRow;
  const int32_t cols = grid.NumCol;
  uint32_t* cells = grid.Cells();
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t col = 0; col < cols; ++col) {
      uint32_t* cell = cells + int64_t{row} * cols + col;
      uint32_t h = Height(*cell);
      if (row < rows - 1 && col < cols - 1) {
        h = std::max({h, Height(cell[1]), Height(cell[cols]), Height(cell[cols + 1])});
      }
      uint32_t texture = 0;
      if (h >= maxHeight) {
        texture = bands.At(0);
      } else {
        for (int32_t i = 0; i < bandCount; ++i) {
          if (h <= 4 + static_cast<uint32_t>(i) * bandWidth) {
            texture = bands.At(i);
            break;
          }
        }
      }
      *cell = (*cell & ~kTextureBits) | ((texture & 0x3fu) << 8);
    }
  }
}

}  // namespace qv
