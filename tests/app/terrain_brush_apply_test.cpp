#include <gtest/gtest.h>

#include <cmath>

#include "app/terrain_brushes.h"
#include "tests/app/terrain_edit_test_support.h"

namespace qv::terrainedit_test {
namespace {

const BrushCell* FindCell(const Brush& brush, int dr, int dc) {
  for (int i = 0; i < brush.Count(); ++i) {
    if (brush[i].rowOffset == dr && brush[i].columnOffset == dc) return &brush[i];
  }
  return nullptr;
}

TEST(TerrainBrushShapeTest, SquareEndsAtThePointedCell) {
  Brush brush;
  ASSERT_TRUE(FillSquareBrush(brush, 3, 1.0f, 9.0f));
  ASSERT_EQ(brush.Count(), 9);
  EXPECT_EQ(brush[0].rowOffset, -2);
  EXPECT_EQ(brush[0].columnOffset, -2);
  EXPECT_EQ(brush[1].columnOffset, -1);
  EXPECT_EQ(brush[8].rowOffset, 0);
  EXPECT_EQ(brush[8].columnOffset, 0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(brush[i].absolute, 1);
    EXPECT_EQ(brush[i].weight, 1.0f);
    EXPECT_EQ(brush[i].lowerValue, 1.0f);
    EXPECT_EQ(brush[i].raiseValue, 9.0f);
  }
  ASSERT_TRUE(FillSquareBrush(brush, 0, 0.0f, 0.0f));
  EXPECT_EQ(brush.Count(), 0);
}

TEST(TerrainBrushShapeTest, RoundIsADomeAroundTheCornerAfterThePointedCell) {
  Brush brush;
  ASSERT_TRUE(FillRoundBrush(brush, 6, 8.0f));
  ASSERT_EQ(brush.Count(), 14 * 14);
  EXPECT_EQ(brush[0].rowOffset, -6);
  EXPECT_EQ(brush[0].columnOffset, -6);
  EXPECT_EQ(brush[13].columnOffset, 7);
  EXPECT_EQ(brush[14 * 14 - 1].rowOffset, 7);
  // The four cells around the centre corner are the tallest and alike.
  const float top = FindCell(brush, 0, 0)->weight;
  EXPECT_NEAR(top, 8.0f * std::sqrt(1.0f - 0.5f / (6.5f * 6.5f)), 1e-4f);
  EXPECT_EQ(FindCell(brush, 1, 1)->weight, top);
  EXPECT_EQ(FindCell(brush, 0, 1)->weight, top);
  EXPECT_EQ(FindCell(brush, 1, 0)->weight, top);
  // The corners of the square are beyond R + 0.5 and weigh nothing.
  EXPECT_EQ(FindCell(brush, -6, -6)->weight, 0.0f);
  EXPECT_EQ(FindCell(brush, 7, 7)->weight, 0.0f);
  for (int i = 0; i < brush.Count(); ++i) {
    EXPECT_EQ(brush[i].absolute, 0);
    EXPECT_GE(brush[i].weight, 0.0f);
    EXPECT_LE(brush[i].weight, 8.0f);
  }
}

TEST(TerrainBrushShapeTest, DiscMarksItsCellsAbsolute) {
  Brush brush;
  ASSERT_TRUE(FillDiscBrush(brush, 3, 0.0f, 8.0f));
  ASSERT_EQ(brush.Count(), 64);
  int inside = 0;
  for (int i = 0; i < brush.Count(); ++i) {
    const float x = brush[i].columnOffset - 0.5f;
    const float z = brush[i].rowOffset - 0.5f;
    const bool within = std::sqrt(x * x + z * z) <= 3.5f;
    EXPECT_EQ(brush[i].absolute, within ? 1 : 0);
    EXPECT_EQ(brush[i].weight, within ? 1.0f : 0.0f);
    if (within) {
      EXPECT_EQ(brush[i].raiseValue, 8.0f);
      ++inside;
    }
  }
  EXPECT_EQ(inside, 32);
}

class HeightBrushTest : public ::testing::Test {
 protected:
  void SetUp() override { InitGrid(grid, 20, 20, kFill); }
  // Height 100, texture 5, blend bits and every bit of 24-31 set.
  static constexpr uint32_t kFill = 0xfff00564u;
  GridData grid;
  Brush brush;
  TileRect changed;
};

TEST_F(HeightBrushTest, SquareOfOneSetsTheRaiseOrLowerValue) {
  ASSERT_TRUE(FillSquareBrush(brush, 1, 0.0f, 2.0f));
  ApplyHeightBrush(grid, brush, true, 4, 9, changed);
  EXPECT_EQ(Height(grid, 4, 9), 2);
  EXPECT_EQ(Cell(grid, 4, 9) & ~0xffu, kFill & ~0xffu);  // bits 8-31 kept
  EXPECT_EQ(changed, (TileRect{4, 9, 4, 9}));
  ApplyHeightBrush(grid, brush, false, 4, 9, changed);
  EXPECT_EQ(Height(grid, 4, 9), 0);
  EXPECT_EQ(Height(grid, 4, 8), 100);
}

TEST_F(HeightBrushTest, RoundBrushRaisesByTheRoundedWeight) {
  ASSERT_TRUE(FillRoundBrush(brush, 6, 8.0f));
  ApplyHeightBrush(grid, brush, true, 9, 9, changed);
  EXPECT_EQ(Height(grid, 9, 9), 108);   // truncate(7.98 + 0.5)
  EXPECT_EQ(Height(grid, 10, 10), 108);
  EXPECT_EQ(Height(grid, 3, 3), 100);   // weight 0, rewritten unchanged
  EXPECT_EQ(Height(grid, 2, 2), 100);   // outside the brush
  // Every brush cell is included, weight 0 or not.
  EXPECT_EQ(changed, (TileRect{3, 3, 16, 16}));
  for (int r = 0; r < 20; ++r) {
    for (int c = 0; c < 20; ++c) {
      EXPECT_EQ(Cell(grid, r, c) & ~0xffu, kFill & ~0xffu);
      const BrushCell* cell = FindCell(brush, r - 9, c - 9);
      const int expected = 100 + (cell ? static_cast<int>(cell->weight + 0.5f) : 0);
      EXPECT_EQ(Height(grid, r, c), expected) << r << "," << c;
    }
  }
}

TEST_F(HeightBrushTest, RelativeChangesStopAtTheLimits) {
  ASSERT_TRUE(FillRoundBrush(brush, 1, 2.0f));
  Cell(grid, 5, 5) = (kFill & ~0xffu) | 255;
  Cell(grid, 6, 6) = (kFill & ~0xffu) | 254;
  ApplyHeightBrush(grid, brush, true, 5, 5, changed);
  EXPECT_EQ(Height(grid, 5, 5), 255);
  EXPECT_EQ(Height(grid, 6, 6), 255);
  Cell(grid, 5, 5) = kFill & ~0xffu;
  Cell(grid, 6, 6) = (kFill & ~0xffu) | 1;
  ApplyHeightBrush(grid, brush, false, 5, 5, changed);
  EXPECT_EQ(Height(grid, 5, 5), 0);
  EXPECT_EQ(Height(grid, 6, 6), 0);
  EXPECT_EQ(Cell(grid, 6, 6) & ~0xffu, kFill & ~0xffu);
}

TEST_F(HeightBrushTest, AbsoluteValuesKeepTheirLowEightBits) {
  ASSERT_TRUE(FillSquareBrush(brush, 1, -1.0f, 300.0f));
  ApplyHeightBrush(grid, brush, true, 0, 0, changed);
  EXPECT_EQ(Height(grid, 0, 0), 300 & 0xff);
  ApplyHeightBrush(grid, brush, false, 0, 0, changed);
  EXPECT_EQ(Height(grid, 0, 0), 0xff);  // -1 as its low 8 bits
  EXPECT_EQ(Cell(grid, 0, 0) & ~0xffu, kFill & ~0xffu);
}

TEST_F(HeightBrushTest, PartlyOutsideChangesOnlyCellsInside) {
  ASSERT_TRUE(FillDiscBrush(brush, 3, 0.0f, 8.0f));
  ApplyHeightBrush(grid, brush, true, 0, 19, changed);
  EXPECT_EQ(changed, (TileRect{0, 16, 4, 19}));
  EXPECT_EQ(Height(grid, 0, 19), 8);
  EXPECT_EQ(Height(grid, 5, 19), 100);
}

TEST_F(HeightBrushTest, EntirelyOutsideChangesNothing) {
  ASSERT_TRUE(FillRoundBrush(brush, 3, 4.0f));
  GridData before;
  grid.CopyTo(before);
  const int32_t far[][2] = {{-10, 5}, {5, -10}, {40, 5}, {5, 40}, {INT32_MAX, INT32_MAX}, {INT32_MIN, 0}};
  for (const auto& p : far) {
    ApplyHeightBrush(grid, brush, true, p[0], p[1], changed);
    PaintTexture(grid, brush, 3, p[0], p[1], changed);
    PaintObstruction(grid, brush, 0xf8000000u, p[0], p[1], changed);
  }
  EXPECT_FALSE(changed.HoldsCells());
  EXPECT_TRUE(SameCells(grid, before));
}

TEST(TerrainBrushPaintTest, TexturePaintingClearsBlendBitsAndKeepsTheRest) {
  GridData grid;
  InitGrid(grid, 10, 10, 0xa7fc3d42u);  // height 0x42, texture 0x3d, blend bits, flags
  Brush brush;
  ASSERT_TRUE(FillDiscBrush(brush, 2, 0.0f, 8.0f));
  TileRect changed;
  PaintTexture(grid, brush, 0x47, 4, 4, changed);  // only 6 bits used: 7
  int painted = 0;
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 10; ++c) {
      const BrushCell* cell = FindCell(brush, r - 4, c - 4);
      if (cell && cell->weight > 0.5f) {
        EXPECT_EQ(Cell(grid, r, c), (0xa7fc3d42u & 0xff0000ffu) | (7u << 8)) << r << "," << c;
        ++painted;
      } else {
        EXPECT_EQ(Cell(grid, r, c), 0xa7fc3d42u);
      }
    }
  }
  EXPECT_EQ(painted, 16);  // the whole disc
  EXPECT_EQ(changed, (TileRect{3, 3, 6, 6}));
}

// A round brush paints only the cells whose weight exceeds 0.5 (d below about 0.87 R' for
// amplitude 1): cells near its rim stay unpainted though the height brush reaches them.
TEST(TerrainBrushPaintTest, RoundBrushPaintsCellsAboveHalfWeight) {
  struct Case {
    int32_t radius;
    float amplitude;
    int expectedPainted;
  } cases[] = {{1, 2.0f, 4}, {4, 1.0f, 52}, {6, 8.0f, 0}};
  for (const Case& k : cases) {
    GridData grid;
    InitGrid(grid, 24, 24);
    Brush brush;
    ASSERT_TRUE(FillRoundBrush(brush, k.radius, k.amplitude));
    TileRect changed;
    PaintObstruction(grid, brush, 0x20000000u, 10, 10, changed);
    int painted = 0;
    for (int r = 0; r < 24; ++r) {
      for (int c = 0; c < 24; ++c) {
        const BrushCell* cell = FindCell(brush, r - 10, c - 10);
        const bool expected = cell && cell->weight > 0.5f;
        EXPECT_EQ(Cell(grid, r, c), expected ? 0x20000000u : 0u) << k.radius << ": " << r << "," << c;
        painted += expected ? 1 : 0;
      }
    }
    if (k.expectedPainted) {
      EXPECT_EQ(painted, k.expectedPainted) << k.radius;
    }
  }
  // Radius 4, amplitude 1: the cell at half-offsets (2.5, 3.5) lies within R' = 4.5 but weighs
  // 0.28, so it is not painted.
  Brush brush;
  ASSERT_TRUE(FillRoundBrush(brush, 4, 1.0f));
  const BrushCell* rim = FindCell(brush, 3, 4);
  ASSERT_NE(rim, nullptr);
  EXPECT_GT(rim->weight, 0.0f);
  EXPECT_LT(rim->weight, 0.5f);
}

TEST(TerrainBrushPaintTest, ObstructionReplacesTheFiveFlagBitsOnly) {
  GridData grid;
  InitGrid(grid, 6, 6, 0x57ffffffu);  // flags 0x50000000, bits 24-26 set, all low bits set
  Brush brush;
  ASSERT_TRUE(FillSquareBrush(brush, 2, 0.0f, 0.0f));
  TileRect changed;
  PaintObstruction(grid, brush, 0xa0000000u | 0x07ffffffu, 3, 3, changed);
  EXPECT_EQ(changed, (TileRect{2, 2, 3, 3}));
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) {
      const bool in = r >= 2 && r <= 3 && c >= 2 && c <= 3;
      EXPECT_EQ(Cell(grid, r, c), in ? 0xa7ffffffu : 0x57ffffffu) << r << "," << c;
    }
  }
  PaintObstruction(grid, brush, 0, 3, 3, changed);
  EXPECT_EQ(Cell(grid, 2, 2), 0x07ffffffu);
}

TEST(TerrainBrushPaintTest, GridWithoutCellsIsLeftAlone) {
  GridData grid;  // 256 x 256, no cells
  Brush brush;
  ASSERT_TRUE(FillSquareBrush(brush, 1, 0.0f, 2.0f));
  TileRect changed;
  ApplyHeightBrush(grid, brush, true, 1, 1, changed);
  PaintTexture(grid, brush, 1, 1, 1, changed);
  PaintObstruction(grid, brush, 0xf8000000u, 1, 1, changed);
  EXPECT_FALSE(changed.HoldsCells());
  EXPECT_FALSE(grid.HasCells());
}

}  // namespace
}  // namespace qv::terrainedit_test
