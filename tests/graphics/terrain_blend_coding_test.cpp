// Texture normalisation and blend coding over small grids of texture indices.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/terrain_blend_coding.h"
#include "graphics/terrain_geometry.h"
#include "tests/graphics/terrain_test_support.h"

namespace qv::terrain_test {
namespace {

using Rows = std::vector<std::vector<uint32_t>>;

// One normalisation case: a single 3 x 3 grid of texture indices before NormalizeTextures and the
// grid expected after it, with a label that is printed when the case fails.
struct NormalizeCase {
  const char* what;
  Rows before;
  Rows after;
};

TEST(TerrainNormalizeTexturesTest, OneWindowCases) {
  // Every case is exactly three rows by three columns, so each one exercises a single window and
  // no overlap between windows can affect the result.
  const NormalizeCase cases[] = {
      {"rule 1: top row", {{1, 0, 1}, {0, 0, 0}, {0, 0, 0}}, {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}}},
      {"rule 2: middle row", {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}}},
      {"rule 3: bottom row", {{0, 0, 0}, {0, 0, 0}, {1, 0, 1}}, {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}},
      {"rule 4: left column", {{1, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
      {"rule 5: middle column", {{1, 1, 0}, {0, 0, 0}, {0, 1, 1}}, {{1, 1, 0}, {0, 1, 0}, {0, 1, 1}}},
      {"rule 6: right column", {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
      // Counts 4, 4, 1: the tie goes to the first seen (1), the third texture becomes it.
      {"a third texture takes the dominant one", {{1, 1, 2}, {1, 1, 2}, {3, 2, 2}}, {{1, 1, 2}, {1, 1, 2}, {1, 2, 2}}},
      // Counts 5, 2, 2: 7 is seen before 9, so 9 goes; then rule 2 closes the middle row.
      {"second choice tie goes to the first seen", {{5, 5, 5}, {5, 7, 9}, {5, 9, 7}}, {{5, 5, 5}, {5, 5, 5}, {5, 5, 7}}},
      {"two textures and no rule leave the window", {{4, 4, 9}, {4, 9, 9}, {9, 9, 9}}, {{4, 4, 9}, {4, 9, 9}, {9, 9, 9}}},
  };
  for (const NormalizeCase& c : cases) {
    // A fresh GridData for each case keeps cells from one case out of the next.
    GridData grid;
    SetTextures(grid, c.before);
    NormalizeTextures(grid);
    EXPECT_EQ(TexturesOf(grid), c.after) << c.what;
  }
}

TEST(TerrainNormalizeTexturesTest, OneTextureOnlyLosesItsBlendBitsAndKeepsEveryOtherBit) {
  GridData grid;
  // Four rows by five columns, all texture 6; the third and fourth Cell arguments (2 and 3) are
  // the blend fields expected to come back as zero, while the flag bits, including the extra ones
  // in column 2, must survive.
  Rows rows(4, std::vector<uint32_t>(5));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) rows[r][c] = Cell(r * 5 + c, 6, 2, 3, 0x07000000u | (c == 2 ? 0xf0000000u : 0));
  SetGrid(grid, rows);
  NormalizeTextures(grid);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c)
      EXPECT_EQ(grid.Cells()[r * 5 + c], Cell(r * 5 + c, 6, 0, 0, 0x07000000u | (c == 2 ? 0xf0000000u : 0)))
          << r << "," << c;

  // And blend coding finds nothing to code in it.
  std::vector<uint32_t> before(grid.Cells(), grid.Cells() + 20);
  // With every blend field already zero and only one texture, ComputeBlendCodes is expected to
  // write nothing, so the whole grid is compared before and after.
  ComputeBlendCodes(grid);
  EXPECT_EQ(std::vector<uint32_t>(grid.Cells(), grid.Cells() + 20), before);
}

TEST(TerrainNormalizeTexturesTest, ALoneCellInsideIsReplacedButALoneCornerCellStays) {
  GridData grid;
  Rows rows(5, std::vector<uint32_t>(5, 2));
  // The centre cell (2, 2) lies inside several windows, while (0, 0) is only ever a window corner.
  rows[2][2] = 5;
  rows[0][0] = 5;
  SetTextures(grid, rows);
  NormalizeTextures(grid);
  Rows expected(5, std::vector<uint32_t>(5, 2));
  expected[0][0] = 5;  // a window corner is never rewritten by the rules
  EXPECT_EQ(TexturesOf(grid), expected);
}

TEST(TerrainNormalizeTexturesTest, OverlappingWindowsEachRewriteTheirCells) {
  // Window (0, 0) holds three textures and turns the single 3 into 1; window (0, 1) then
  // closes its middle row with rule 2.
  GridData grid;
  // Three rows by four columns hold two overlapping windows, at columns 0 to 2 and 1 to 3, and the
  // second one sees the first one's rewrite.
  SetTextures(grid, {{1, 1, 1, 1}, {1, 3, 2, 1}, {1, 2, 2, 2}});
  NormalizeTextures(grid);
  EXPECT_EQ(TexturesOf(grid), (Rows{{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 2, 2, 2}}));
}

// One blend-coding case: the textures of a single 3 x 3 window, per-cell flags ORed into each
// cell, and the partner and pattern expected at the centre.
struct BlendCase {
  const char* what;
  Rows textures;
  uint32_t flags[3][3];
  uint32_t partner, pattern;  // expected at the centre; pattern 0: the centre is not written
};

TEST(TerrainComputeBlendCodesTest, OneWindowCases) {
  const BlendCase cases[] = {
      {"pattern 1", {{0, 3, 0}, {3, 3, 0}, {0, 0, 1}}, {}, 1, 1},
      {"pattern 2", {{0, 3, 0}, {0, 3, 3}, {1, 0, 0}}, {}, 1, 2},
      {"pattern 3", {{1, 0, 0}, {0, 3, 3}, {0, 3, 0}}, {}, 1, 3},
      {"pattern 4", {{0, 0, 2}, {3, 3, 0}, {0, 3, 0}}, {}, 2, 4},
      {"no pattern matches", {{0, 3, 0}, {3, 3, 3}, {0, 3, 0}}, {}, 0, 0},
      {"the diagonal cell has the dominant texture", {{0, 3, 0}, {3, 3, 0}, {0, 0, 3}}, {}, 0, 0},
      {"the centre is not the highest texture", {{0, 3, 0}, {3, 2, 0}, {0, 0, 1}}, {}, 0, 0},
      // A rough cell makes its texture dominant although a higher one is present.
      {"rough cell of texture 0", {{5, 0, 5}, {0, 0, 5}, {5, 5, 5}}, {{0, kCellRoughFlag, 0}}, 5, 1},
      {"the same without the flag", {{5, 0, 5}, {0, 0, 5}, {5, 5, 5}}, {}, 0, 0},
      // The last rough cell in scan order wins.
      {"two rough cells", {{5, 0, 5}, {0, 0, 5}, {5, 5, 5}}, {{0, kCellRoughFlag, 0}, {}, {0, kCellRoughFlag, 0}}, 0, 0},
      // In a window of 7 a rough 0 is dominant, so the centre (7) is not coded.
      {"rough 0 in a field of 7", {{7, 7, 7}, {7, 7, 0}, {7, 0, 0}}, {{}, {}, {0, 0, kCellRoughFlag}}, 0, 0},
  };
  for (const BlendCase& c : cases) {
    GridData grid;
    Rows rows = c.textures;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) rows[i][j] = Cell(10 * i + j, rows[i][j], 0, 0, c.flags[i][j] | 0x04000000u);
    SetGrid(grid, rows);
    ComputeBlendCodes(grid);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        uint32_t expected = rows[i][j];
        // Only the centre may change: the partner goes in at bit 14 and the pattern at bit 20, so
        // partner 1 with pattern 1 adds 0x4000 | 0x100000 = 0x104000.
        if (i == 1 && j == 1 && c.pattern) expected |= c.partner << 14 | c.pattern << 20;
        EXPECT_EQ(grid.Cells()[i * 3 + j], expected) << c.what << " at " << i << "," << j;
      }
    }
  }
}

TEST(TerrainComputeBlendCodesTest, ABlockInTheCornerIsCodedOnlyAtItsInnerCorner) {
  GridData grid;
  Rows rows(5, std::vector<uint32_t>(5, 1));
  // A 2 x 2 block of texture 3 sits in the corner of a field of 1; row 0 and column 0 are border
  // cells, so only (1, 1) can be a window centre.
  rows[0][0] = rows[0][1] = rows[1][0] = rows[1][1] = 3;
  SetTextures(grid, rows);
  ComputeBlendCodes(grid);
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) {
      // kCellBlendMask keeps just the partner and pattern fields, so the other bits of the cell do
      // not affect the comparison.
      const uint32_t blend = grid.Cells()[r * 5 + c] & kCellBlendMask;
      EXPECT_EQ(blend, r == 1 && c == 1 ? (1u << 14 | 1u << 20) : 0u) << r << "," << c;
    }
  }
}

TEST(TerrainComputeBlendCodesTest, OnlyInnerCellsAreCodedAndStaleCodesStay) {
  GridData grid;
  // The fixed seed makes the random grid, and therefore the coded cells, the same on every run.
  std::mt19937 random(7);
  Rows rows(12, std::vector<uint32_t>(9));
  for (auto& row : rows)
    for (uint32_t& t : row) t = random() % 3;
  SetTextures(grid, rows);
  ComputeBlendCodes(grid);
  int coded = 0;
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 9; ++c) {
      const uint32_t blend = grid.Cells()[r * 9 + c] & kCellBlendMask;
      // Border cells are never the centre of a full window, so they must stay uncoded.
      if (r == 0 || c == 0 || r == 11 || c == 8) {
        EXPECT_EQ(blend, 0u) << r << "," << c;
      }
      coded += blend != 0;
    }
  }
  // Requiring at least one coded cell stops the border check from passing on a grid where nothing
  // was coded.
  EXPECT_GT(coded, 0);

  // A centre that matched before and matches no more keeps its old code.
  GridData stale;
  // The centre already carries partner 1 and pattern 1, but the plus shape of texture 3 matches no
  // pattern, so ComputeBlendCodes leaves the old code in place.
  SetGrid(stale, {{Cell(0), Cell(0, 3), Cell(0)}, {Cell(0, 3), Cell(0, 3, 1, 1), Cell(0, 3)}, {Cell(0), Cell(0, 3), Cell(0)}});
  ComputeBlendCodes(stale);
  EXPECT_EQ(stale.Cells()[4], Cell(0, 3, 1, 1));
}

TEST(TerrainBlendCodingTest, GridsWithFewerThanThreeRowsOrColumnsAreUntouched) {
  // Each of these sizes has fewer than three rows or columns, so none of them holds a full 3 x 3
  // window.
  for (auto [rows, columns] : {std::pair{2, 5}, std::pair{5, 2}, std::pair{1, 1}}) {
    GridData grid;
    std::vector<uint32_t> cells;
    // Nonzero blend fields (3, 2) and varied textures mean that any write by either pass would
    // change the cells.
    for (int i = 0; i < rows * columns; ++i) cells.push_back(Cell(i, i % 4, 3, 2));
    ASSERT_TRUE(grid.SetCells(rows, columns, cells.data()));
    NormalizeTextures(grid);
    ComputeBlendCodes(grid);
    EXPECT_EQ(std::vector<uint32_t>(grid.Cells(), grid.Cells() + cells.size()), cells) << rows << "x" << columns;
  }
  // A default GridData has no cells, and both passes must accept it without creating any.
  GridData empty;  // no cells at all
  NormalizeTextures(empty);
  ComputeBlendCodes(empty);
  EXPECT_FALSE(empty.HasCells());
}

TEST(TerrainBlendCodingTest, TheGeometryMembersRunThePasses) {
  TerrainGeometry geometry;
  // This is the same window as the "pattern 1" case, run through the TerrainGeometry members
  // instead of the free functions.
  SetTextures(geometry, {{0, 3, 0}, {3, 3, 0}, {0, 0, 1}});
  geometry.ComputeBlendCodes();
  EXPECT_EQ(geometry.Cells()[4], Cell(0, 3, 1, 1));
  // Normalising after coding clears the centre's blend field again, which is the result this test
  // expects.
  geometry.NormalizeTextures();
  EXPECT_EQ(geometry.Cells()[4] & kCellBlendMask, 0u);
}

}  // namespace
}  // namespace qv::terrain_test
