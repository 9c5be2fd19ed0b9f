#include <gtest/gtest.h>

#include <vector>

#include "app/maze_generator.h"
#include "foundation/random.h"
#include "tests/app/terrain_edit_test_support.h"

namespace qv::terrainedit_test {
namespace {

// Cells reachable from `from` through height-0 cells (4-neighbour steps).
int64_t FloodFlat(const GridData& grid, int32_t fromRow, int32_t fromColumn, std::vector<uint8_t>& seen) {
  seen.assign(static_cast<size_t>(grid.CellCount()), 0);
  std::vector<int64_t> open{int64_t{fromRow} * grid.NumCol + fromColumn};
  seen[open[0]] = 1;
  int64_t count = 0;
  while (!open.empty()) {
    const int64_t i = open.back();
    open.pop_back();
    ++count;
    const int32_t r = static_cast<int32_t>(i / grid.NumCol);
    const int32_t c = static_cast<int32_t>(i % grid.NumCol);
    const int32_t dr[4] = {-1, 0, 1, 0};
    const int32_t dc[4] = {0, 1, 0, -1};
    for (int d = 0; d < 4; ++d) {
      const int32_t nr = r + dr[d];
      const int32_t nc = c + dc[d];
      if (nr < 0 || nr >= grid.NumRow || nc < 0 || nc >= grid.NumCol) continue;
      const int64_t n = int64_t{nr} * grid.NumCol + nc;
      if (seen[n] || (grid.Cells()[n] & 0xff) != 0) continue;
      seen[n] = 1;
      open.push_back(n);
    }
  }
  return count;
}

TEST(MazeCarveTest, EveryCellJoinedByExactlyOnePathTree) {
  for (auto dims : {std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}, std::pair{7, 5}, std::pair{31, 31}}) {
    const int32_t w = dims.first;
    const int32_t h = dims.second;
    std::vector<uint32_t> cells(static_cast<size_t>(w) * h, 0);
    SeedRand15(17);
    CarveMaze(cells.data(), w, h);
    int64_t openings = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t bits = cells[y * w + x];
        EXPECT_EQ(bits & ~0xfu, 0u);
        if (w * h > 1) {
          EXPECT_NE(bits, 0u) << "cell " << x << "," << y << " not visited";
        }
        // Passages are open on both sides and never lead off the maze.
        if (bits & kMazeNorth) {
          ASSERT_GT(y, 0);
          EXPECT_TRUE(cells[(y - 1) * w + x] & kMazeSouth);
        }
        if (bits & kMazeSouth) {
          ASSERT_LT(y, h - 1);
          EXPECT_TRUE(cells[(y + 1) * w + x] & kMazeNorth);
        }
        if (bits & kMazeEast) {
          ASSERT_LT(x, w - 1);
          EXPECT_TRUE(cells[y * w + x + 1] & kMazeWest);
        }
        if (bits & kMazeWest) {
          ASSERT_GT(x, 0);
          EXPECT_TRUE(cells[y * w + x - 1] & kMazeEast);
        }
        openings += __builtin_popcount(bits);
      }
    }
    // A tree over w x h cells has w x h - 1 passages, each counted from both ends; with every
    // cell reached from cell 0 that makes a perfect maze.
    EXPECT_EQ(openings, 2 * (int64_t{w} * h - 1)) << w << " x " << h;
  }
}

TEST(MazeCarveTest, SameSeedSameMaze) {
  std::vector<uint32_t> a(20 * 15, 0), b(20 * 15, 0), c(20 * 15, 0);
  SeedRand15(2024);
  CarveMaze(a.data(), 20, 15);
  SeedRand15(2024);
  CarveMaze(b.data(), 20, 15);
  SeedRand15(2025);
  CarveMaze(c.data(), 20, 15);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(MazeCarveTest, CellsNotZeroedDoNotHang) {
  std::vector<uint32_t> cells(12, 0xf);
  CarveMaze(cells.data(), 4, 3);
  EXPECT_EQ(cells, std::vector<uint32_t>(12, 0xf));
}

// Scale 64 on 256 x 256: one maze cell; the three lines are "+ +", "| |" and "+ +".
TEST(MazeGridTest, OneCellMazeIsAStraightCorridor) {
  GridData grid;
  InitGrid(grid, 256, 256, 0x07003f80u);  // height 0x80, texture, bits 24-26
  SeedRand15(1);
  ASSERT_TRUE(GenerateMaze(grid, 64));
  for (int32_t r = 0; r < 256; ++r) {
    for (int32_t c = 0; c < 256; ++c) {
      const bool wall = r < 192 && (c < 64 || (c >= 128 && c < 192));
      ASSERT_EQ(Height(grid, r, c), wall ? 7 : 0) << r << "," << c;
      ASSERT_EQ(Cell(grid, r, c) & ~0xffu, 0x07003f00u);
    }
  }
}

TEST(MazeGridTest, ScaleFourDrawsA31By31MazeThatConnectsEntranceAndExit) {
  GridData grid;
  InitGrid(grid, 256, 256, 200);
  SeedRand15(77);
  ASSERT_TRUE(GenerateMaze(grid, 4));
  // The drawing covers 63 x 4 = 252 rows and columns; the rest is flat.
  for (int32_t i = 0; i < 256; ++i) {
    for (int32_t k = 252; k < 256; ++k) {
      ASSERT_EQ(Height(grid, k, i), 0);
      ASSERT_EQ(Height(grid, i, k), 0);
    }
  }
  // Corner posts ("+") sit at every even line and even character: blocks of 4 x 4 at multiples
  // of 8; cell insides (odd line, odd character) are always open.
  for (int32_t line = 0; line < 63; ++line) {
    for (int32_t ch = 0; ch < 63; ++ch) {
      const int32_t height = Height(grid, line * 4 + 1, ch * 4 + 2);
      if (line % 2 == 0 && ch % 2 == 0) {
        ASSERT_EQ(height, 7) << line << "," << ch;
      }
      if (line % 2 == 1 && ch % 2 == 1) {
        ASSERT_EQ(height, 0) << line << "," << ch;
      }
    }
  }
  // The outer frame is wall except the entrance (top line, character 1) and the exit (bottom
  // line 62, character 61).
  EXPECT_EQ(Height(grid, 0, 5), 0);
  EXPECT_EQ(Height(grid, 0, 13), 7);
  EXPECT_EQ(Height(grid, 62 * 4, 61 * 4), 0);
  EXPECT_EQ(Height(grid, 62 * 4, 59 * 4), 7);
  EXPECT_EQ(Height(grid, 20, 0), 7);
  EXPECT_EQ(Height(grid, 20, 62 * 4 + 3), 7);

  // Inside the frame every open cell of the drawing is reachable from the entrance: the maze
  // is connected and has no closed pockets. Cut the flat margin off first.
  GridData drawn;
  InitGrid(drawn, 252, 252);
  for (int32_t r = 0; r < 252; ++r) {
    for (int32_t c = 0; c < 252; ++c) Cell(drawn, r, c) = Cell(grid, r, c);
  }
  std::vector<uint8_t> seen;
  int64_t open = 0;
  for (int64_t i = 0; i < drawn.CellCount(); ++i) open += (drawn.Cells()[i] & 0xff) == 0 ? 1 : 0;
  EXPECT_EQ(FloodFlat(drawn, 0, 5, seen), open);
  EXPECT_TRUE(seen[int64_t{251} * 252 + 61 * 4]);  // the exit
}

TEST(MazeGridTest, SameSeedSameTerrain) {
  GridData a, b;
  InitGrid(a, 96, 128);
  InitGrid(b, 96, 128);
  SeedRand15(5);
  ASSERT_TRUE(GenerateMaze(a, 3));
  SeedRand15(5);
  ASSERT_TRUE(GenerateMaze(b, 3));
  EXPECT_TRUE(SameCells(a, b));
}

TEST(MazeGridTest, GridTooSmallOrBadScaleIsLeftAlone) {
  struct Case {
    int32_t rows, columns, scale;
  } cases[] = {{256, 256, 65}, {256, 256, 128}, {256, 256, 0}, {256, 256, -4}, {15, 256, 4}, {256, 15, 4}, {1, 1, 1}};
  for (const Case& k : cases) {
    GridData grid;
    InitGrid(grid, k.rows, k.columns, 0x12345678u);
    EXPECT_FALSE(GenerateMaze(grid, k.scale)) << k.rows << "x" << k.columns << " scale " << k.scale;
    for (int64_t i = 0; i < grid.CellCount(); ++i) ASSERT_EQ(grid.Cells()[i], 0x12345678u);
  }
  // 16 x 16 at scale 4 is the smallest: one maze cell.
  GridData grid;
  InitGrid(grid, 16, 16);
  EXPECT_TRUE(GenerateMaze(grid, 4));
}

TEST(MazeGridTest, WriteMazeRowClipsToTheGrid) {
  GridData grid;
  InitGrid(grid, 3, 10, 0x00000155u);
  WriteMazeRow(grid, 1, 4, "+ -|");
  const int expected[10] = {7, 7, 7, 7, 0, 0, 0, 0, 7, 7};
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(Height(grid, 1, c), expected[c]) << c;
    EXPECT_EQ(Cell(grid, 1, c) & ~0xffu, 0x00000100u);
  }
  GridData before;
  grid.CopyTo(before);
  WriteMazeRow(grid, 3, 4, "++++");
  WriteMazeRow(grid, -1, 4, "++++");
  WriteMazeRow(grid, 0, 0, "++++");
  EXPECT_TRUE(SameCells(grid, before));
}

}  // namespace
}  // namespace qv::terrainedit_test
