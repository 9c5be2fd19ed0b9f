/*
 * Tests the undo building blocks on small grids: TileRect as an inclusive cell rectangle,
 * GridRegion copying and restoring the words inside one, UndoRecord swapping its region with a
 * grid, and UndoStack moving records between an undo list and a redo list. A record captures the
 * cells before an edit, and each Swap exchanges the stored words with the grid's, so one record
 * serves undo and redo alike. The stack fixture captures first, then writes, then pushes, so every
 * record holds the words from before its edit.
 */
#include <gtest/gtest.h>

#include "app/terrain_undo.h"
#include "app/tile_rect.h"
#include "tests/app/terrain_edit_test_support.h"

namespace qv::terrainedit_test {
namespace {

TEST(TileRectTest, EmptyValueGrowsToTheCellsIncluded) {
  TileRect rect;
  // The empty value has its first corner above and its last corner below any real cell, so the
  // first Include sets both corners to that cell, and it holds no cells.
  EXPECT_EQ(rect, (TileRect{1000000, 1000000, -1000000, -1000000}));
  EXPECT_FALSE(rect.HoldsCells());
  EXPECT_EQ(rect.CellCount(), 0);
  rect.Include(5, 7);
  EXPECT_EQ(rect, (TileRect{5, 7, 5, 7}));
  rect.Include(2, 9);
  rect.Include(6, 1);
  EXPECT_EQ(rect, (TileRect{2, 1, 6, 9}));
  // Bounds are inclusive: rows 2 to 6 give 5 and columns 1 to 9 give 9, so 45 cells.
  EXPECT_EQ(rect.CellCount(), 5 * 9);
  rect.SetEmpty();
  EXPECT_EQ(rect, TileRect{});
}

TEST(TileRectTest, WholeGridAndValidity) {
  GridData grid;
  grid.NumRow = 4;
  grid.NumCol = 6;
  TileRect rect;
  rect.SetWholeGrid(grid);
  // Four rows and six columns end at row 3, column 5, since both bounds are inclusive.
  EXPECT_EQ(rect, (TileRect{0, 0, 3, 5}));
  EXPECT_TRUE(rect.IsValidIn(grid));
  struct Case {
    TileRect rect;
    bool valid;
  } cases[] = {
      {{0, 0, 0, 0}, true},   {{3, 5, 3, 5}, true},    {{-1, 0, 2, 2}, false}, {{0, -1, 2, 2}, false},
      {{0, 0, 4, 2}, false},  {{0, 0, 2, 6}, false},   {{2, 0, 1, 2}, false},  {{0, 3, 2, 2}, false},
      {TileRect{}, false},
  };
  // Only rectangles inside the grid with row0 <= row1 and col0 <= col1 pass; a bound one past any
  // edge, reversed rows or columns, and the empty value all fail.
  for (const Case& c : cases) {
    EXPECT_EQ(c.rect.IsValidIn(grid), c.valid) << c.rect.row0 << "," << c.rect.col0 << "," << c.rect.row1 << ","
                                              << c.rect.col1;
  }
}

TEST(GridRegionTest, CapturesWholeWordsRowByRowAndRestoresThem) {
  GridData grid;
  InitGrid(grid, 5, 7);
  FillPattern(grid);
  GridData before;
  grid.CopyTo(before);

  GridRegion region;
  // Rows 1 to 3 and columns 2 to 5 give 3 x 4 words, stored row by row: index 3 is row 1's last
  // column, index 4 starts row 2, and index 11 is (3, 5).
  ASSERT_TRUE(region.Capture(grid, TileRect{1, 2, 3, 5}));
  ASSERT_EQ(region.CellCount(), 3 * 4);
  EXPECT_EQ(region.Cells()[0], Cell(grid, 1, 2));
  EXPECT_EQ(region.Cells()[3], Cell(grid, 1, 5));
  EXPECT_EQ(region.Cells()[4], Cell(grid, 2, 2));
  EXPECT_EQ(region.Cells()[11], Cell(grid, 3, 5));

  // Every word gets a marker so that only the captured rectangle can come back on Restore.
  for (int64_t i = 0; i < grid.CellCount(); ++i) grid.Cells()[i] = 0xdeadbeef;
  region.Restore(grid);
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 7; ++c) {
      const bool inside = r >= 1 && r <= 3 && c >= 2 && c <= 5;
      EXPECT_EQ(Cell(grid, r, c), inside ? Cell(before, r, c) : 0xdeadbeefu) << r << "," << c;
    }
  }
}

TEST(GridRegionTest, InvalidRectangleLeavesTheRegionAsItWas) {
  GridData grid;
  InitGrid(grid, 4, 4);
  FillPattern(grid);
  GridRegion region;
  // The empty value is not valid in the grid, so Capture returns false and the region stays empty.
  EXPECT_FALSE(region.Capture(grid, TileRect{}));
  EXPECT_EQ(region.CellCount(), 0);
  EXPECT_EQ(region.Rect(), TileRect{});
  ASSERT_TRUE(region.Capture(grid, TileRect{0, 0, 1, 1}));
  // A failed capture keeps the region's earlier 2 x 2 rectangle and its 4 words instead of
  // clearing them.
  EXPECT_FALSE(region.Capture(grid, TileRect{0, 0, 4, 1}));
  EXPECT_EQ(region.Rect(), (TileRect{0, 0, 1, 1}));
  EXPECT_EQ(region.CellCount(), 4);

  GridData noCells;
  // A grid with no cells fails the capture even for a rectangle inside its dimensions.
  EXPECT_FALSE(region.Capture(noCells, TileRect{0, 0, 1, 1}));
  // An empty region restores nothing.
  GridData copy;
  grid.CopyTo(copy);
  GridRegion().Restore(grid);
  EXPECT_TRUE(SameCells(grid, copy));
}

// A record kept from a larger grid must not write outside a smaller one bound later.
TEST(GridRegionTest, RestoreIntoASmallerGridWritesNothing) {
  GridData big;
  InitGrid(big, 8, 8, 0x11111111);
  GridRegion region;
  ASSERT_TRUE(region.Capture(big, TileRect{4, 4, 7, 7}));
  GridData small;
  InitGrid(small, 5, 5, 0x22222222);
  // Rows and columns 4 to 7 reach past the 5 x 5 grid's last index 4, so Restore writes no cell at
  // all rather than the part that fits.
  region.Restore(small);
  for (int64_t i = 0; i < small.CellCount(); ++i) EXPECT_EQ(small.Cells()[i], 0x22222222u);

  CountedPtr<UndoRecord> record = CountedPtr<UndoRecord>::Create();
  ASSERT_TRUE(record->Region().Capture(big, TileRect{4, 4, 7, 7}));
  record->Swap(small);
  for (int64_t i = 0; i < small.CellCount(); ++i) EXPECT_EQ(small.Cells()[i], 0x22222222u);
  EXPECT_EQ(record->Region().CellCount(), 16);  // the record keeps its cells
}

TEST(UndoRecordTest, SwapExchangesTheRectangleBothWays) {
  GridData grid;
  InitGrid(grid, 6, 6);
  FillPattern(grid, 1);
  GridData original;
  grid.CopyTo(original);

  // Created as a GridUndoRecord but used through UndoRecord, it reports kind 0; the three swaps
  // alternate between the original and edited grids, so each swap keeps what it overwrote.
  CountedPtr<UndoRecord> record = CountedPtr<GridUndoRecord>::Create();
  ASSERT_TRUE(record->Region().Capture(grid, TileRect{2, 1, 4, 3}));
  for (int r = 2; r <= 4; ++r) {
    for (int c = 1; c <= 3; ++c) Cell(grid, r, c) = 0xabcd0000u + r * 16 + c;
  }
  GridData edited;
  grid.CopyTo(edited);

  EXPECT_EQ(record->GetKind(), 0);
  EXPECT_EQ(record->GetRect(), (TileRect{2, 1, 4, 3}));
  record->Swap(grid);
  EXPECT_TRUE(SameCells(grid, original));
  record->Swap(grid);
  EXPECT_TRUE(SameCells(grid, edited));
  record->Swap(grid);
  EXPECT_TRUE(SameCells(grid, original));
}

class UndoStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitGrid(grid, 8, 8);
    FillPattern(grid, 7);
  }

  // Records the rectangle, then writes value into its cells; returns the grid after.
  void Edit(const TileRect& rect, uint32_t value) {
    // Capture's result is not checked here; the write loop and Push come after it, so the record
    // holds the words from before the edit.
    CountedPtr<UndoRecord> record = CountedPtr<BrushUndoRecord>::Create();
    record->Region().Capture(grid, rect);
    for (int r = rect.row0; r <= rect.row1; ++r) {
      for (int c = rect.col0; c <= rect.col1; ++c) Cell(grid, r, c) = value;
    }
    stack.Push(record);
  }

  GridData grid;
  UndoStack stack;
};

TEST_F(UndoStackTest, UndoAndRedoWalkTheHistoryExactly) {
  GridData s0, s1, s2;
  grid.CopyTo(s0);
  Edit(TileRect{0, 0, 3, 3}, 0x10000001);
  grid.CopyTo(s1);
  Edit(TileRect{2, 2, 7, 5}, 0x20000002);  // overlaps the first
  grid.CopyTo(s2);
  EXPECT_EQ(stack.UndoCount(), 2);

  int32_t kind = -1;
  TileRect rect;
  // Undo returns true when a record was applied and passes its kind and rectangle back through the
  // out-parameters.
  ASSERT_TRUE(stack.Undo(grid, kind, rect));
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(rect, (TileRect{2, 2, 7, 5}));
  EXPECT_TRUE(SameCells(grid, s1));
  ASSERT_TRUE(stack.Undo(grid, kind, rect));
  EXPECT_EQ(rect, (TileRect{0, 0, 3, 3}));
  EXPECT_TRUE(SameCells(grid, s0));
  EXPECT_EQ(stack.UndoCount(), 0);
  EXPECT_EQ(stack.RedoCount(), 2);

  // Redo takes records back in the reverse order of the undos, so the first redo returns to s1.
  ASSERT_TRUE(stack.Redo(grid, kind, rect));
  EXPECT_TRUE(SameCells(grid, s1));
  ASSERT_TRUE(stack.Redo(grid, kind, rect));
  EXPECT_TRUE(SameCells(grid, s2));
  EXPECT_EQ(rect, (TileRect{2, 2, 7, 5}));

  // And back again: each record keeps serving both directions.
  ASSERT_TRUE(stack.Undo(grid, kind, rect));
  ASSERT_TRUE(stack.Undo(grid, kind, rect));
  EXPECT_TRUE(SameCells(grid, s0));
}

TEST_F(UndoStackTest, NothingToUndoOrRedoReportsKindTwoAndChangesNothing) {
  GridData s0;
  grid.CopyTo(s0);
  int32_t kind = 0;
  TileRect rect{1, 2, 3, 4};
  EXPECT_FALSE(stack.Undo(grid, kind, rect));
  // With both lists empty the kind becomes kNothingToUndo, equal to 2 as the Redo check shows, and
  // rect is left as it was.
  EXPECT_EQ(kind, UndoStack::kNothingToUndo);
  EXPECT_EQ(rect, (TileRect{1, 2, 3, 4}));
  kind = 0;
  EXPECT_FALSE(stack.Redo(grid, kind, rect));
  EXPECT_EQ(kind, 2);
  EXPECT_TRUE(SameCells(grid, s0));
}

TEST_F(UndoStackTest, NewEditDiscardsAndReleasesEveryRedo) {
  Edit(TileRect{0, 0, 1, 1}, 1);
  Edit(TileRect{1, 1, 2, 2}, 2);
  int32_t kind;
  TileRect rect;
  stack.Undo(grid, kind, rect);
  ASSERT_EQ(stack.RedoCount(), 1);

  CountedPtr<UndoRecord> third = CountedPtr<GridUndoRecord>::Create();
  third->Region().Capture(grid, TileRect{5, 5, 6, 6});
  CountedPtr<UndoRecord> watch = third;  // a second handle to see the stack's references
  stack.Push(third);
  // Dropping the local handle leaves only watch and the stack's own references on the record.
  third = nullptr;
  EXPECT_EQ(stack.RedoCount(), 0);
  EXPECT_EQ(stack.UndoCount(), 2);
  EXPECT_FALSE(stack.Redo(grid, kind, rect));
  EXPECT_EQ(watch->ReferenceCount(), 2u);  // watch and the undo list

  // Undoing it leaves exactly one list holding it (the vacated undo slot holds nothing).
  stack.Undo(grid, kind, rect);
  // Undo moves the record to the redo list, so the count stays at 2.
  EXPECT_EQ(watch->ReferenceCount(), 2u);
  stack.Clear();
  // Clear releases the stack's reference, leaving watch as the only holder.
  EXPECT_EQ(watch->ReferenceCount(), 1u);
  EXPECT_EQ(stack.UndoCount() + stack.RedoCount(), 0);
}

TEST_F(UndoStackTest, EmptyRecordUndoesAndRedoesNothing) {
  GridData s0;
  grid.CopyTo(s0);
  CountedPtr<UndoRecord> record = CountedPtr<BrushUndoRecord>::Create();
  record->Region().Capture(grid, TileRect{});  // a stroke that wrote no cell
  stack.Push(record);
  int32_t kind = -1;
  TileRect rect{0, 0, 0, 0};
  // A record over no cells still counts as a step: Undo succeeds with kind 0 and a rectangle
  // without cells, and the grid is untouched.
  ASSERT_TRUE(stack.Undo(grid, kind, rect));
  EXPECT_EQ(kind, 0);
  EXPECT_FALSE(rect.HoldsCells());
  EXPECT_TRUE(SameCells(grid, s0));
  ASSERT_TRUE(stack.Redo(grid, kind, rect));
  EXPECT_TRUE(SameCells(grid, s0));
}

TEST_F(UndoStackTest, StoredCellsCountBothLists) {
  Edit(TileRect{0, 0, 7, 7}, 3);
  Edit(TileRect{0, 0, 1, 2}, 4);
  // The 8 x 8 rectangle stores 64 words and the rows 0 to 1 by columns 0 to 2 rectangle stores 6.
  EXPECT_EQ(stack.StoredCellCount(), 64 + 6);
  int32_t kind;
  TileRect rect;
  stack.Undo(grid, kind, rect);
  // The undone 6-cell record now sits in the redo list and still counts.
  EXPECT_EQ(stack.StoredCellCount(), 64 + 6);
  Edit(TileRect{3, 3, 3, 3}, 5);
  // The new edit drops that redo record and adds one cell, giving 64 + 1.
  EXPECT_EQ(stack.StoredCellCount(), 64 + 1);
}

}  // namespace
}  // namespace qv::terrainedit_test
