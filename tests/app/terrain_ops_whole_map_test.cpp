#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/cinematic_camera_path.h"
#include "app/terrain_operations.h"
#include "foundation/random.h"
#include "tests/app/terrain_edit_test_support.h"

namespace qv::terrainedit_test {
namespace {

constexpr uint32_t kHighBits = 0xfffcff00u;  // everything but the height, blend bits included

TEST(TerrainOpsHeightsTest, FlattenClampsAndKeepsOtherBits) {
  struct Case {
    float height;
    int32_t expected;
  } cases[] = {{0.0f, 0},   {17.9f, 17},  {255.0f, 255}, {300.0f, 255}, {-5.0f, 0},
               {1e30f, 255}, {std::numeric_limits<float>::quiet_NaN(), 0}, {-0.5f, 0}};
  for (const Case& c : cases) {
    GridData grid;
    InitGrid(grid, 3, 5, kHighBits | 77);
    SetAllHeights(grid, c.height);
    for (int64_t i = 0; i < grid.CellCount(); ++i) {
      ASSERT_EQ(grid.Cells()[i], kHighBits | static_cast<uint32_t>(c.expected)) << c.height;
    }
  }
}

TEST(TerrainOpsHeightsTest, AddToAllClampsEachCell) {
  struct Case {
    float amount;
    int32_t from, expected;
  } cases[] = {{-16.0f, 10, 0}, {300.0f, 10, 255}, {2.7f, 10, 12}, {-2.7f, 10, 7}, {0.0f, 255, 255}, {-0.5f, 0, 0}};
  for (const Case& c : cases) {
    GridData grid;
    InitGrid(grid, 4, 4, kHighBits | static_cast<uint32_t>(c.from));
    OffsetAllHeights(grid, c.amount);
    for (int64_t i = 0; i < grid.CellCount(); ++i) {
      ASSERT_EQ(grid.Cells()[i], kHighBits | static_cast<uint32_t>(c.expected)) << c.amount << " on " << c.from;
    }
  }
}

TEST(TerrainOpsFractalTest, SameSeedSameHillsAndOnlyHeightsChange) {
  GridData a, b;
  InitGrid(a, 64, 64, kHighBits | 128);
  InitGrid(b, 64, 64, kHighBits | 128);
  SeedRand15(1234);
  ASSERT_TRUE(GenerateFractal(a, 256.0f, 0.75f, 0.5f, false));
  SeedRand15(1234);
  ASSERT_TRUE(GenerateFractal(b, 256.0f, 0.75f, 0.5f, false));
  EXPECT_TRUE(SameCells(a, b));
  int32_t low = 255, high = 0;
  for (int64_t i = 0; i < a.CellCount(); ++i) {
    ASSERT_EQ(a.Cells()[i] & ~0xffu, kHighBits);
    low = std::min<int32_t>(low, a.Cells()[i] & 0xff);
    high = std::max<int32_t>(high, a.Cells()[i] & 0xff);
  }
  EXPECT_GT(high - low, 20);  // hills, not a flat plane

  SeedRand15(99);
  ASSERT_TRUE(GenerateFractal(b, 256.0f, 0.75f, 0.5f, false));
  EXPECT_FALSE(SameCells(a, b));
}

// Replace mode seeds nine work entries from the corner, edge-middle and centre cells; with range
// 0 no offset is added, so the other entries are plain averages of their ends or corners.
TEST(TerrainOpsFractalTest, SeedsComeFromTheCornerEdgeAndCentreCells) {
  GridData grid;
  InitGrid(grid, 3, 3);
  const int heights[3][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) Cell(grid, r, c) = 0x00000500u | heights[r][c];
  }
  // 3 x 3 gives S = 4: the seeds sit at work rows and columns 0, 2 and 4.
  SeedRand15(5);
  ASSERT_TRUE(GenerateFractal(grid, 0.0f, 0.75f, 0.5f, false));  // range 0: no offsets
  // Cells (0,0), (0,2), (2,0), (2,2) map to work entries (0,0), (0,2), (2,0), (2,2): (0,2) is
  // W(0, S/2) seeded from (0, 1), (2, 2) the centre seeded from (1, 1).
  EXPECT_EQ(Height(grid, 0, 0), 10);
  EXPECT_EQ(Height(grid, 0, 2), 20);
  EXPECT_EQ(Height(grid, 2, 0), 40);
  EXPECT_EQ(Height(grid, 2, 2), 50);
  EXPECT_EQ(Height(grid, 0, 1), 15);  // the edge midpoint of 10 and 20
  EXPECT_EQ(Height(grid, 1, 1), 30);  // the centre of the four
  EXPECT_EQ(Cell(grid, 1, 1) & ~0xffu, 0x00000500u);
}

TEST(TerrainOpsFractalTest, GridWithoutCellsGetsNoiseAroundZero) {
  GridData grid;
  grid.NumRow = 32;
  grid.NumCol = 32;
  SeedRand15(7);
  ASSERT_TRUE(GenerateFractal(grid, 64.0f, 0.75f, 0.5f, false));
  ASSERT_TRUE(grid.HasCells());
  // Every seed is -127 (0 - 255 >> 1), so base 127 + about -127: mostly cut to 0.
  int zeros = 0, high = 0;
  for (int64_t i = 0; i < grid.CellCount(); ++i) {
    zeros += (grid.Cells()[i] & 0xff) == 0 ? 1 : 0;
    high = std::max<int>(high, grid.Cells()[i] & 0xff);
  }
  EXPECT_GT(zeros, 0);
  EXPECT_LT(high, 100);
  EXPECT_EQ(Height(grid, 0, 0), 0);
}

TEST(TerrainOpsFractalTest, AddModeAddsNoiseToTheShape) {
  GridData flat, shaped;
  InitGrid(flat, 40, 40, 100);
  InitGrid(shaped, 40, 40);
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 40; ++c) Cell(shaped, r, c) = 60 + 2 * c;  // a ramp 60..138
  }
  SeedRand15(42);
  ASSERT_TRUE(GenerateFractal(flat, 16.0f, 0.75f, 0.5f, true));
  SeedRand15(42);
  ASSERT_TRUE(GenerateFractal(shaped, 16.0f, 0.75f, 0.5f, true));
  // In add mode the seeds are 0 and the same numbers are drawn: the noise is the same, added to
  // each cell's own height.
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 40; ++c) {
      ASSERT_EQ(Height(shaped, r, c) - (60 + 2 * c), Height(flat, r, c) - 100) << r << "," << c;
    }
  }
  EXPECT_NE(Height(flat, 20, 13), 100);
}

TEST(TerrainOpsFractalTest, NonSquareGridUsesTheLargerSide) {
  // 200 x 300 gives S = 512: runs, stays inside its cells, and repeats under a seed.
  GridData a, b;
  InitGrid(a, 200, 300, 0x08000000u);
  InitGrid(b, 200, 300, 0x08000000u);
  SeedRand15(3);
  ASSERT_TRUE(GenerateFractal(a, 256.0f, 0.75f, 0.5f, false));
  SeedRand15(3);
  ASSERT_TRUE(GenerateFractal(b, 256.0f, 0.75f, 0.5f, false));
  EXPECT_TRUE(SameCells(a, b));
  EXPECT_EQ(Cell(a, 199, 299) & ~0xffu, 0x08000000u);
}

TEST(TerrainOpsSplineTest, QuadraticBezierSamples) {
  // Three controls: knots 0 0 0 1 1 1 make the quadratic Bezier curve.
  const float controls[3] = {0.0f, 8.0f, 4.0f};
  const int32_t knots[6] = {0, 0, 0, 1, 1, 1};
  float out[5] = {-1, -1, -1, -1, -1};
  SampleBSpline(controls, knots, 2, 3, out, 5);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.5625f * 0.0f + 0.375f * 8.0f + 0.0625f * 4.0f);  // u = 0.25
  EXPECT_FLOAT_EQ(out[2], 0.25f * 0.0f + 0.5f * 8.0f + 0.25f * 4.0f);        // u = 0.5
  EXPECT_FLOAT_EQ(out[3], 0.0625f * 0.0f + 0.375f * 8.0f + 0.5625f * 4.0f);  // u = 0.75
  EXPECT_FLOAT_EQ(out[4], 4.0f);

  float one[1] = {-1};
  SampleBSpline(controls, knots, 2, 3, one, 1);
  EXPECT_EQ(one[0], 4.0f);
  SampleBSpline(controls, knots, 2, 3, one, 0);  // nothing to write
  EXPECT_EQ(one[0], 4.0f);
}

// Smoothing straight from its definition: each control column sampled with SampleBSpline,
// then every row. The operation must give the same heights to the last bit.
void ReferenceSmooth(GridData& grid, int32_t step) {
  const int32_t rows = grid.NumRow, cols = grid.NumCol;
  std::vector<float> f(static_cast<size_t>(rows) * cols);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(grid.Cells()[i] & 0xff);
  auto indices = [step](int32_t size) {
    std::vector<int32_t> out;
    for (int64_t at = 0;; at += step) {
      if (at >= size - 1) {
        out.push_back(size - 1);
        return out;
      }
      out.push_back(static_cast<int32_t>(at));
    }
  };
  const std::vector<int32_t> rowAt = indices(rows), colAt = indices(cols);
  std::vector<float> controls, samples(std::max(rows, cols));
  std::vector<int32_t> knots;
  auto sample = [&](int m) {
    const int n = static_cast<int>(controls.size()) - 1;
    knots.assign(n + 4, 0);
    FillClosedPathKnots(n, knots.data());
    SampleBSpline(controls.data(), knots.data(), n, 3, samples.data(), m);
  };
  for (int32_t c : colAt) {
    controls.clear();
    for (int32_t r : rowAt) controls.push_back(f[r * cols + c]);
    sample(rows);
    for (int32_t r = 0; r < rows; ++r) f[r * cols + c] = samples[r];
  }
  for (int32_t r = 0; r < rows; ++r) {
    controls.clear();
    for (int32_t c : colAt) controls.push_back(f[r * cols + c]);
    sample(cols);
    for (int32_t c = 0; c < cols; ++c) f[r * cols + c] = samples[c];
  }
  for (size_t i = 0; i < f.size(); ++i) {
    const float v = f[i] < 0.0f ? 0.0f : (f[i] > 255.0f ? 255.0f : f[i]);
    grid.Cells()[i] = (grid.Cells()[i] & ~0xffu) | static_cast<uint32_t>(v);
  }
}

TEST(TerrainOpsSmoothTest, MatchesTheSplineSampledLineByLine) {
  struct Case {
    int32_t rows, columns, step;
  } cases[] = {{64, 64, 4}, {37, 53, 5}, {53, 37, 3}, {40, 41, 2}, {9, 200, 7}, {30, 30, 29}};
  for (const Case& k : cases) {
    GridData grid, reference;
    InitGrid(grid, k.rows, k.columns);
    SeedRand15(static_cast<uint32_t>(k.rows * 1000 + k.step));
    for (int64_t i = 0; i < grid.CellCount(); ++i) grid.Cells()[i] = 0x00000100u | (Rand15() & 0xff);
    grid.CopyTo(reference);
    ASSERT_TRUE(SmoothHeights(grid, k.step));
    ReferenceSmooth(reference, k.step);
    EXPECT_TRUE(SameCells(grid, reference)) << k.rows << " x " << k.columns << " step " << k.step;
  }
}

TEST(TerrainOpsSmoothTest, StepFourUsesEveryFourthLineAndTheLast) {
  // A spike on a control line spreads; a spike between control lines vanishes; the last row and
  // column (255) are control lines, 253 is not.
  struct Case {
    int32_t row, column;
    bool survives;
  } cases[] = {{1, 1, false}, {4, 4, true}, {252, 252, true}, {253, 253, false}, {255, 255, true},
               {4, 5, false}, {6, 8, false}, {128, 128, true}};
  for (const Case& k : cases) {
    GridData grid;
    InitGrid(grid, 256, 256, 0x04000000u);
    Cell(grid, k.row, k.column) |= 200;
    ASSERT_TRUE(SmoothHeights(grid, 4));
    int64_t total = 0;
    for (int64_t i = 0; i < grid.CellCount(); ++i) {
      ASSERT_EQ(grid.Cells()[i] & ~0xffu, 0x04000000u);
      total += grid.Cells()[i] & 0xff;
    }
    EXPECT_EQ(total > 0, k.survives) << k.row << "," << k.column;
  }
}

TEST(TerrainOpsSmoothTest, SpreadsASpikeSymmetricallyAndKeepsTheEnds) {
  GridData grid;
  InitGrid(grid, 64, 64);
  Cell(grid, 32, 32) = 240;
  Cell(grid, 0, 0) = 100;
  ASSERT_TRUE(SmoothHeights(grid, 4));
  EXPECT_EQ(Height(grid, 0, 0), 100);  // the first sample is the first control
  EXPECT_GT(Height(grid, 32, 32), 0);
  EXPECT_LT(Height(grid, 32, 32), 240);
  EXPECT_EQ(Height(grid, 31, 32), Height(grid, 32, 31));
  EXPECT_GT(Height(grid, 30, 32), 0);
  EXPECT_EQ(Height(grid, 20, 32), 0);
}

TEST(TerrainOpsSmoothTest, StepBeyondTheGridZeroesAllButTheLastCell) {
  GridData grid;
  InitGrid(grid, 16, 12, 0x00000390u);
  ASSERT_TRUE(SmoothHeights(grid, 64));
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 12; ++c) {
      EXPECT_EQ(Cell(grid, r, c), (r == 15 && c == 11) ? 0x00000390u : 0x00000300u) << r << "," << c;
    }
  }
}

TEST(TerrainOpsSmoothTest, SmallGridsAndBadStepsStayInside) {
  for (int32_t step : {-3, 0, 1, 2}) {
    for (auto dims : {std::pair{1, 1}, std::pair{1, 7}, std::pair{7, 1}, std::pair{2, 2}}) {
      GridData grid;
      InitGrid(grid, dims.first, dims.second, 50);
      EXPECT_TRUE(SmoothHeights(grid, step));
      EXPECT_EQ(Height(grid, dims.first - 1, dims.second - 1), 50);
    }
  }
  GridData noCells;
  EXPECT_FALSE(SmoothHeights(noCells, 4));
}

TEST(TerrainOpsTextureTest, DefaultBandsByHighestCornerHeight) {
  // One row of cells over a second row of 0s: each cell's height is the highest of its 2 x 2
  // block, so the cell itself and its right neighbour count.
  struct Case {
    uint32_t height;
    uint32_t texture;
  } cases[] = {{0, 0}, {4, 0}, {5, 1}, {131, 1}, {132, 0}, {254, 0}, {255, 0}};
  HeightBandTextureList bands;
  for (const Case& k : cases) {
    GridData grid;
    InitGrid(grid, 2, 2, 0x00003f00u);
    Cell(grid, 0, 0) = 0x00003f00u | 0;
    Cell(grid, 1, 1) = 0x00003f00u | k.height;  // the diagonal neighbour decides
    TextureByHeight(grid, bands);
    EXPECT_EQ((Cell(grid, 0, 0) >> 8) & 0x3f, k.texture) << k.height;
    EXPECT_EQ(Cell(grid, 0, 0) & 0xff, 0u);
  }
  ASSERT_EQ(bands.Count(), 2);  // the empty list got the two default bands
  EXPECT_EQ(bands.At(0), 0u);
  EXPECT_EQ(bands.At(1), 1u);
}

TEST(TerrainOpsTextureTest, OwnBandsAndTheLastRowAndColumn) {
  HeightBandTextureList bands;
  bands.Append(10);
  bands.Append(20);
  bands.Append(30);  // band width 85: h <= 4, 89, 174
  GridData grid;
  InitGrid(grid, 3, 3, 0xf0000000u);
  const uint32_t h[3][3] = {{0, 0, 200}, {0, 90, 0}, {0, 0, 255}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) Cell(grid, r, c) |= h[r][c];
  }
  TextureByHeight(grid, bands);
  auto texture = [&](int r, int c) { return (Cell(grid, r, c) >> 8) & 0x3f; };
  EXPECT_EQ(texture(0, 0), 30u);  // max(0, 0, 0, 90)
  EXPECT_EQ(texture(0, 1), 0u);   // max(0, 200, 90, 0) = 200: above every band
  EXPECT_EQ(texture(1, 1), 10u);  // max(90, 0, 0, 255): the maximum takes the first band
  EXPECT_EQ(texture(0, 2), 0u);   // last column: its own 200
  EXPECT_EQ(texture(2, 0), 10u);  // last row: its own 0
  EXPECT_EQ(texture(2, 2), 10u);  // 255
  EXPECT_EQ(Cell(grid, 1, 1) & ~0x3f00u, 0xf0000000u | 90);
  EXPECT_EQ(bands.Count(), 3);
}

}  // namespace
}  // namespace qv::terrainedit_test
