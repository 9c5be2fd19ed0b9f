#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/editable_terrain.h"
#include "foundation/random.h"
#include "platform/dxut/dxut.h"
#include "tests/app/terrain_edit_test_support.h"

namespace qv::terrainedit_test {
namespace {

class EditableTerrainTest : public ::testing::Test {
 protected:
  void SetUp() override { Remake(); }

  // A new terrain over a 32 x 32 grid of height 100, texture 2, bits 24-26 and a flag set.
  void Remake() {
    while (list.Count() > 0) list.RemoveAt(0);
    terrain = new EditableTerrain(list, false);
    TerrainEditGrid& grid = Grid();
    grid.NumRow = 32;
    grid.NumCol = 32;
    InitGrid(grid, 32, 32, kFill);
  }

  TerrainEditGrid& Grid() { return terrain->GetTerrainEditGrid(); }
  bool AnyDirty() const { return terrain->HeightsDirty() || terrain->TexturesDirty(); }
  GridData& Copy(GridData& out) {
    Grid().CopyTo(out);
    return out;
  }
  // Clears the dirty flags the way a draw does; no device, so only the mesh is rebuilt.
  void Redraw() {
    IDirect3DDevice9* saved = DxutState().device;
    DxutState().device = nullptr;
    terrain->Render(nullptr);
    DxutState().device = saved;
  }

  static constexpr uint32_t kFill = 0x15000264u;  // flags 0x10000000, bits 24-26 = 5, texture 2
  DeviceObjectList list;
  EditableTerrain* terrain = nullptr;  // held by the list
};

TEST_F(EditableTerrainTest, StartsIdleWithTheDefaultTools) {
  EXPECT_EQ(terrain->GetEditType(), EditableTerrain::kEditNone);
  EXPECT_FALSE(terrain->IsInStroke());
  EXPECT_FALSE(terrain->GetStrokeRect().HoldsCells());
  EXPECT_FALSE(AnyDirty());
  EXPECT_EQ(Grid().GetCurrentBrush(), 3);
  EXPECT_TRUE(Grid().GetRaise());
  EXPECT_EQ(Grid().GetPaintTexture(), 0u);
  EXPECT_EQ(Grid().HeightBandTextures().Count(), 0);
  ASSERT_EQ(Grid().BrushCount(), 5);
  // The dome's top cells sit at d = sqrt(0.5) from the centre corner.
  auto dome = [](float a, float r) { return a * std::sqrt(1.0f - 0.5f / ((r + 0.5f) * (r + 0.5f))); };
  struct Expected {
    int cells;
    float centreWeight;
  } expected[5] = {{1, 1.0f}, {16, dome(2.0f, 1)}, {64, dome(4.0f, 3)}, {196, dome(8.0f, 6)}, {64, 1.0f}};
  for (int i = 0; i < 5; ++i) {
    const Brush* brush = Grid().GetBrush(i);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->Count(), expected[i].cells) << i;
    float top = 0.0f;
    for (int k = 0; k < brush->Count(); ++k) {
      if ((*brush)[k].rowOffset == 0 && (*brush)[k].columnOffset == 0) top = (*brush)[k].weight;
    }
    EXPECT_NEAR(top, expected[i].centreWeight, 1e-3f) << i;
  }
  EXPECT_EQ((*Grid().GetBrush(0))[0].raiseValue, 2.0f);
  EXPECT_EQ(Grid().GetBrush(5), nullptr);
  EXPECT_EQ(Grid().GetBrush(-1), nullptr);
}

TEST_F(EditableTerrainTest, OneCellBrushChangesOneCellAndMarksItsFlag) {
  struct Case {
    int32_t type;
    bool heights, textures;
  } cases[] = {{3, true, false}, {4, false, true}, {5, false, true}, {6, false, true}};
  for (const Case& k : cases) {
    Remake();
    Grid().SetCurrentBrush(0);
    Grid().SetPaintTexture(9);
    Grid().SetObstructionValue(0x20000000u);
    GridData before;
    Copy(before);
    terrain->BeginStroke(k.type, 7, 11);
    EXPECT_EQ(terrain->GetStrokeRect(), (TileRect{7, 11, 7, 11})) << k.type;
    EXPECT_EQ(terrain->HeightsDirty(), k.heights) << k.type;
    EXPECT_EQ(terrain->TexturesDirty(), k.textures) << k.type;
    int changed = 0;
    for (int64_t i = 0; i < Grid().CellCount(); ++i) changed += Grid().Cells()[i] != before.Cells()[i] ? 1 : 0;
    EXPECT_EQ(changed, 1) << k.type;
    const uint32_t cell = Cell(Grid(), 7, 11);
    EXPECT_EQ(cell & 0x07000000u, 0x05000000u) << k.type;  // bits 24-26 kept by every write
  }
}

TEST_F(EditableTerrainTest, StrokeUndoAndRedoRestoreExactCells) {
  Grid().SetCurrentBrush(2);
  GridData before, after;
  Copy(before);
  terrain->BeginStroke(3, 10, 10);
  terrain->ContinueStroke(3, 10, 12);
  terrain->ContinueStroke(3, 14, 20);
  terrain->CommitStroke(3);
  Copy(after);
  EXPECT_EQ(terrain->GetStrokeRect(), (TileRect{7, 7, 18, 24}));
  EXPECT_EQ(terrain->GetUndoStack().UndoCount(), 1);
  EXPECT_TRUE(terrain->IsInStroke());  // the stroke byte stays set after a commit

  Redraw();
  EXPECT_FALSE(AnyDirty());
  EXPECT_GT(Height(after, 10, 10), 100);
  EXPECT_FLOAT_EQ(Grid().GetGroundHeight(10.0f, 10.0f), Height(after, 10, 10) * 16.0f / 256.0f);

  terrain->Undo();
  EXPECT_TRUE(SameCells(Grid(), before));
  // The stroke's cells and the ring around them.
  EXPECT_EQ(terrain->GetLastRestoredRect(), (TileRect{6, 6, 19, 25}));
  EXPECT_TRUE(terrain->HeightsDirty());
  Redraw();
  EXPECT_FLOAT_EQ(Grid().GetGroundHeight(10.0f, 10.0f), 100 * 16.0f / 256.0f);
  terrain->Redo();
  EXPECT_TRUE(SameCells(Grid(), after));
  EXPECT_TRUE(terrain->HeightsDirty());
  terrain->Undo();
  EXPECT_TRUE(SameCells(Grid(), before));
}

// The redraw codes a blend into a cell by its neighbours: a stroke that makes a corner next to
// its cells gives the cell outside them a blend, which its undo must take back. At the grid's
// corner the ring stops at the edge.
TEST_F(EditableTerrainTest, UndoGivesBackTheBlendTheRedrawGaveTheStrokesNeighbours) {
  InitGrid(Grid(), 32, 32, 0x00000164u);  // texture 1, height 100, no flags
  for (int32_t row = 0; row <= 9; ++row) Cell(Grid(), row, 17) = 0x00000064u;  // a line of texture 0
  Redraw();
  GridData before;
  Copy(before);
  Grid().SetCurrentBrush(0);
  Grid().SetPaintTexture(0);
  terrain->BeginStroke(4, 10, 16);
  terrain->ContinueStroke(4, 10, 17);
  terrain->CommitStroke(4);
  Redraw();
  // (9, 16): texture 1 left and above, texture 0 right, below and diagonally below: pattern 1.
  ASSERT_EQ(Cell(Grid(), 9, 16), 0x00100164u);
  terrain->Undo();
  EXPECT_EQ(terrain->GetLastRestoredRect(), (TileRect{9, 15, 11, 18}));
  Redraw();
  EXPECT_TRUE(SameCells(Grid(), before));

  terrain->BeginStroke(5, 0, 0);
  terrain->CommitStroke(5);
  terrain->Undo();
  EXPECT_EQ(terrain->GetLastRestoredRect(), (TileRect{0, 0, 1, 1}));
  EXPECT_TRUE(SameCells(Grid(), before));
}

TEST_F(EditableTerrainTest, UndoOfATextureStrokeMarksHeights) {
  Grid().SetCurrentBrush(4);
  Grid().SetPaintTexture(5);
  terrain->BeginStroke(4, 5, 5);
  terrain->CommitStroke(4);
  Redraw();
  terrain->Undo();
  EXPECT_TRUE(terrain->HeightsDirty());  // every record reports kind 0
  EXPECT_FALSE(terrain->TexturesDirty());
}

TEST_F(EditableTerrainTest, NewStrokeAfterUndoLeavesNothingToRedo) {
  Grid().SetCurrentBrush(1);
  terrain->BeginStroke(3, 4, 4);
  terrain->CommitStroke(3);
  terrain->BeginStroke(3, 8, 8);
  terrain->CommitStroke(3);
  terrain->Undo();
  GridData afterUndo;
  Copy(afterUndo);
  EXPECT_EQ(terrain->GetUndoStack().RedoCount(), 1);
  terrain->BeginStroke(3, 20, 20);
  terrain->CommitStroke(3);
  EXPECT_EQ(terrain->GetUndoStack().RedoCount(), 0);
  GridData third;
  Copy(third);
  terrain->Redo();  // nothing
  EXPECT_TRUE(SameCells(Grid(), third));
  terrain->Undo();
  EXPECT_TRUE(SameCells(Grid(), afterUndo));
}

TEST_F(EditableTerrainTest, TypeChangeMidDragCommitsTheFirstPart) {
  Grid().SetCurrentBrush(0);
  Grid().SetPaintTexture(7);
  GridData press;
  Copy(press);
  terrain->BeginStroke(3, 2, 2);
  terrain->ContinueStroke(3, 2, 3);
  terrain->ContinueStroke(4, 9, 9);  // commits the height part first
  EXPECT_EQ(terrain->GetEditType(), 4);
  ASSERT_EQ(terrain->GetUndoStack().UndoCount(), 1);
  terrain->CommitStroke(4);
  ASSERT_EQ(terrain->GetUndoStack().UndoCount(), 2);
  // The second record covers both parts, captured from the press.
  EXPECT_EQ(terrain->GetStrokeRect(), (TileRect{2, 2, 9, 9}));
  GridData done;
  Copy(done);
  terrain->Undo();
  EXPECT_EQ(terrain->GetLastRestoredRect(), (TileRect{1, 1, 10, 10}));
  EXPECT_TRUE(SameCells(Grid(), press));
  terrain->Undo();
  EXPECT_EQ(terrain->GetLastRestoredRect(), (TileRect{1, 1, 3, 4}));
  EXPECT_TRUE(SameCells(Grid(), press));
  terrain->Redo();
  terrain->Redo();
  EXPECT_TRUE(SameCells(Grid(), done));
}

TEST_F(EditableTerrainTest, StrokeOutsideTheGridChangesNothing) {
  GridData before;
  Copy(before);
  terrain->BeginStroke(6, -50, 200);
  terrain->ContinueStroke(6, 40, 40);
  EXPECT_FALSE(terrain->GetStrokeRect().HoldsCells());
  EXPECT_FALSE(AnyDirty());
  terrain->CommitStroke(6);
  ASSERT_EQ(terrain->GetUndoStack().UndoCount(), 1);
  EXPECT_EQ(terrain->GetUndoStack().StoredCellCount(), 0);
  terrain->Undo();
  terrain->Redo();
  EXPECT_TRUE(SameCells(Grid(), before));
  EXPECT_FALSE(AnyDirty());
}

TEST_F(EditableTerrainTest, StrokeProtocolOutsideAStroke) {
  GridData before;
  Copy(before);
  terrain->ContinueStroke(3, 5, 5);  // no BeginStroke yet
  terrain->CommitStroke(3);
  EXPECT_TRUE(SameCells(Grid(), before));
  EXPECT_EQ(terrain->GetUndoStack().UndoCount(), 0);
  terrain->Undo();  // nothing to undo
  terrain->Redo();
  EXPECT_FALSE(AnyDirty());

  terrain->BeginStroke(7, 5, 5);  // no brush
  terrain->CommitStroke(7);
  terrain->CommitStroke(2);
  EXPECT_EQ(terrain->GetUndoStack().UndoCount(), 0);
  EXPECT_TRUE(SameCells(Grid(), before));

  // After a commit the stroke stays open: a drag without a press paints on into the same
  // rectangle and commits from the same snapshot.
  Grid().SetCurrentBrush(0);
  terrain->BeginStroke(3, 1, 1);
  terrain->CommitStroke(3);
  terrain->ContinueStroke(3, 6, 6);
  terrain->CommitStroke(3);
  EXPECT_EQ(terrain->GetStrokeRect(), (TileRect{1, 1, 6, 6}));
  terrain->Undo();
  EXPECT_TRUE(SameCells(Grid(), before));
}

// ---- Strokes along the drag ----

struct Point {
  int32_t row, column;
};

// The cells whose word differs between two grids.
std::vector<Point> ChangedCells(const GridData& before, const GridData& after) {
  std::vector<Point> cells;
  for (int32_t r = 0; r < after.NumRow; ++r) {
    for (int32_t c = 0; c < after.NumCol; ++c) {
      if (Cell(before, r, c) != Cell(after, r, c)) cells.push_back({r, c});
    }
  }
  return cells;
}

// The cells joined side by side (a unit of one cell cannot pass between them, not even
// diagonally) from a to b.
bool JoinedSideBySide(const std::vector<Point>& cells, Point a, Point b) {
  std::set<std::pair<int32_t, int32_t>> left;
  for (const Point& p : cells) left.insert({p.row, p.column});
  if (!left.erase({a.row, a.column})) return false;
  std::vector<Point> open = {a};
  while (!open.empty()) {
    const Point p = open.back();
    open.pop_back();
    if (p.row == b.row && p.column == b.column) return true;
    for (const Point& n : {Point{p.row - 1, p.column}, Point{p.row + 1, p.column}, Point{p.row, p.column - 1},
                           Point{p.row, p.column + 1}}) {
      if (left.erase({n.row, n.column})) open.push_back(n);
    }
  }
  return false;
}

// Distance from a cell's centre to the line through the centres of a and b.
double DistanceToLine(Point p, Point a, Point b) {
  const double dr = b.row - a.row, dc = b.column - a.column;
  const double length = std::sqrt(dr * dr + dc * dc);
  if (length == 0.0) return std::hypot(p.row - a.row, p.column - a.column);
  return std::fabs((p.row - a.row) * dc - (p.column - a.column) * dr) / length;
}

// One far drag sample with the one-cell "Obstruction" brush paints the whole line: a wall
// joined side by side from the press to the sample, of cells the line crosses, no wider
// than needed.
TEST_F(EditableTerrainTest, FarDragSamplePaintsAGaplessLine) {
  struct Case {
    Point from, to;
  } cases[] = {
      {{16, 0}, {16, 31}}, {{0, 7}, {31, 7}},  {{0, 0}, {31, 31}},  {{31, 0}, {0, 31}}, {{3, 2}, {27, 30}},
      {{30, 29}, {2, 4}},  {{5, 1}, {9, 30}}, {{1, 20}, {30, 17}}, {{12, 12}, {12, 12}},
  };
  for (const Case& k : cases) {
    Remake();
    Grid().SetCurrentBrush(0);
    Grid().SetObstructionValue(0x20000000u);
    GridData before, after;
    Copy(before);
    terrain->BeginStroke(EditableTerrain::kEditObstruction, k.from.row, k.from.column);
    terrain->ContinueStroke(EditableTerrain::kEditObstruction, k.to.row, k.to.column);
    Copy(after);
    const std::vector<Point> painted = ChangedCells(before, after);
    const int32_t shortest = std::abs(k.to.row - k.from.row) + std::abs(k.to.column - k.from.column) + 1;
    const std::string where = std::to_string(k.from.row) + "," + std::to_string(k.from.column) + " -> " +
                              std::to_string(k.to.row) + "," + std::to_string(k.to.column);
    EXPECT_TRUE(JoinedSideBySide(painted, k.from, k.to)) << where;
    EXPECT_EQ(static_cast<int32_t>(painted.size()), shortest) << where;
    for (const Point& p : painted) {
      EXPECT_LE(DistanceToLine(p, k.from, k.to), std::sqrt(0.5) + 1e-9) << where << " at " << p.row << "," << p.column;
      EXPECT_EQ(Cell(after, p.row, p.column) & 0xf8000000u, 0x20000000u) << where;
    }
    // The wall is one step of undo and redo.
    terrain->CommitStroke(EditableTerrain::kEditObstruction);
    terrain->Undo();
    EXPECT_TRUE(SameCells(Grid(), before)) << where;
    terrain->Redo();
    EXPECT_TRUE(SameCells(Grid(), after)) << where;
  }
}

// A brush that adds up raises a path by the same amount however the drag was sampled: one
// far sample, one sample a cell or less along, or many samples in the same cell.
TEST_F(EditableTerrainTest, SlowAndFastDragsRaiseAPathAlike) {
  const Point from{6, 5}, to{24, 17};
  auto stroke = [&](int samples, int repeats, GridData& out) {
    Remake();
    Grid().SetCurrentBrush(2);  // round, radius 3: it adds 4 at its middle
    Grid().SetRaise(true);
    terrain->BeginStroke(EditableTerrain::kEditHeights, from.row, from.column);
    for (int i = 1; i <= samples; ++i) {
      const double t = static_cast<double>(i) / samples;
      const int32_t r = static_cast<int32_t>(std::lround(from.row + t * (to.row - from.row)));
      const int32_t c = static_cast<int32_t>(std::lround(from.column + t * (to.column - from.column)));
      for (int k = 0; k < repeats; ++k) terrain->ContinueStroke(EditableTerrain::kEditHeights, r, c);
    }
    terrain->CommitStroke(EditableTerrain::kEditHeights);
    Copy(out);
  };
  auto raised = [](const GridData& grid) {
    int64_t sum = 0;
    for (int64_t i = 0; i < grid.CellCount(); ++i) sum += (grid.Cells()[i] & 0xffu) - 100;
    return sum;
  };
  GridData fast, slow, slower;
  stroke(1, 1, fast);
  stroke(30, 1, slow);
  stroke(90, 3, slower);
  EXPECT_GT(raised(fast), 0);
  EXPECT_EQ(raised(slow), raised(fast));
  EXPECT_EQ(raised(slower), raised(fast));
  // No gap: every cell of the fast drag's line is raised by the brush's middle at least.
  for (int32_t r = from.row; r <= to.row; ++r) {
    for (int32_t c = from.column; c <= to.column; ++c) {
      if (DistanceToLine({r, c}, from, to) < 0.5) {
        EXPECT_GE(Height(fast, r, c), 104) << r << "," << c;
      }
    }
  }
  // A sample in the stroke's last cell adds nothing.
  Remake();
  Grid().SetCurrentBrush(2);
  terrain->BeginStroke(EditableTerrain::kEditHeights, 10, 10);
  GridData pressed;
  Copy(pressed);
  terrain->ContinueStroke(EditableTerrain::kEditHeights, 10, 10);
  EXPECT_TRUE(SameCells(Grid(), pressed));
}

// Off the grid the stroke goes on: a line out and back in paints up to the edge and from it,
// a brush reaches in from cells outside, and cells far off cost no more than the grid.
TEST_F(EditableTerrainTest, DragOffTheGridRunsToTheEdgeAndBack) {
  Grid().SetCurrentBrush(0);
  Grid().SetObstructionValue(0x20000000u);
  GridData before, after;
  Copy(before);
  terrain->BeginStroke(EditableTerrain::kEditObstruction, 5, 5);
  terrain->ContinueStroke(EditableTerrain::kEditObstruction, 5, -40);
  terrain->ContinueStroke(EditableTerrain::kEditObstruction, 25, -40);
  terrain->ContinueStroke(EditableTerrain::kEditObstruction, 25, 5);
  Copy(after);
  std::vector<Point> expected;
  for (int32_t c = 0; c <= 5; ++c) expected.push_back({5, c});
  for (int32_t c = 0; c <= 5; ++c) expected.push_back({25, c});
  std::vector<Point> painted = ChangedCells(before, after);
  ASSERT_EQ(painted.size(), expected.size());
  for (size_t i = 0; i < painted.size(); ++i) {
    EXPECT_EQ(painted[i].row * 100 + painted[i].column, expected[i].row * 100 + expected[i].column) << i;
  }

  // The round brush of radius 6 reaches 7 cells: a line 3 columns left of the grid paints the
  // edge's columns 0 to 4 all along.
  Remake();
  Grid().SetCurrentBrush(3);
  Grid().SetPaintTexture(9);
  terrain->BeginStroke(EditableTerrain::kEditTexture, 2, -3);
  terrain->ContinueStroke(EditableTerrain::kEditTexture, 29, -3);
  for (int32_t r = 2; r <= 29; ++r) {
    for (int32_t c = 0; c <= 3; ++c) EXPECT_EQ((Cell(Grid(), r, c) >> 8) & 0x3fu, 9u) << r << "," << c;
  }
  EXPECT_EQ(terrain->GetStrokeRect().col0, 0);

  // The farthest cells there are: the line through the grid is painted, nothing else.
  Remake();
  Grid().SetCurrentBrush(0);
  Grid().SetObstructionValue(0x20000000u);
  Copy(before);
  terrain->BeginStroke(EditableTerrain::kEditObstruction, 16, 16);
  terrain->ContinueStroke(EditableTerrain::kEditObstruction, INT32_MIN, INT32_MAX);
  terrain->ContinueStroke(EditableTerrain::kEditObstruction, INT32_MAX, INT32_MAX);
  terrain->ContinueStroke(EditableTerrain::kEditObstruction, INT32_MAX, INT32_MIN);
  Copy(after);
  painted = ChangedCells(before, after);
  EXPECT_TRUE(JoinedSideBySide(painted, {16, 16}, {0, 31})) << painted.size();
  EXPECT_EQ(painted.size(), 32u);
  terrain->CommitStroke(EditableTerrain::kEditObstruction);
  terrain->Undo();
  EXPECT_TRUE(SameCells(Grid(), before));
}

// Where the stroke cannot follow the pointer it lifts: the next sample starts a new piece of
// the same stroke at its own cell, without a line from where the pointer went away.
TEST_F(EditableTerrainTest, LiftedStrokeGoesOnFromTheNextSampleAsOneStroke) {
  Grid().SetCurrentBrush(0);
  Grid().SetObstructionValue(0x20000000u);
  GridData before, after;
  Copy(before);
  int32_t row = -1, column = -1;
  EXPECT_FALSE(terrain->GetStrokeCell(row, column));
  terrain->BeginStroke(EditableTerrain::kEditObstruction, 5, 5);
  terrain->LiftStroke();
  EXPECT_FALSE(terrain->GetStrokeCell(row, column));
  terrain->ContinueStroke(EditableTerrain::kEditObstruction, 20, 20);
  ASSERT_TRUE(terrain->GetStrokeCell(row, column));
  EXPECT_EQ(row * 100 + column, 2020);
  Copy(after);
  EXPECT_EQ(ChangedCells(before, after).size(), 2u);
  terrain->ContinueStroke(EditableTerrain::kEditObstruction, 20, 25);
  Copy(after);
  EXPECT_EQ(ChangedCells(before, after).size(), 7u);
  for (int32_t c = 20; c <= 25; ++c) EXPECT_NE(Cell(after, 20, c) & 0x20000000u, 0u) << c;
  EXPECT_EQ(terrain->GetStrokeRect(), (TileRect{5, 5, 20, 25}));
  terrain->CommitStroke(EditableTerrain::kEditObstruction);
  EXPECT_EQ(terrain->GetUndoStack().UndoCount(), 1);
  terrain->Undo();
  EXPECT_TRUE(SameCells(Grid(), before));
  terrain->Redo();
  EXPECT_TRUE(SameCells(Grid(), after));
}

TEST_F(EditableTerrainTest, WholeMapOperationsUndoAndRedoEveryWord) {
  // Cells with blend codes, flags and bits 24-26 that the operations and the normalisation
  // change: undo must bring every word back.
  auto prepare = [&]() {
    FillPattern(Grid(), 0x5a5a);
    Grid().HeightBandTextures().Append(3);
    Grid().HeightBandTextures().Append(4);
  };
  struct Op {
    const char* name;
    void (*run)(EditableTerrain&);
  } ops[] = {
      {"Flatten", [](EditableTerrain& t) { t.Flatten(0.0f); }},
      {"GenerateMaze", [](EditableTerrain& t) { t.GenerateMaze(2); }},
      {"TextureByHeight", [](EditableTerrain& t) { t.TextureByHeight(); }},
      {"AddToAll", [](EditableTerrain& t) { t.AddToAll(-40.0f); }},
      {"SmoothHeights", [](EditableTerrain& t) { t.SmoothHeights(4); }},
      {"GenerateFractal", [](EditableTerrain& t) { t.GenerateFractal(64.0f, 0.75f, 0.5f, true); }},
  };
  for (const Op& op : ops) {
    Remake();
    prepare();
    GridData before, after;
    Copy(before);
    SeedRand15(11);
    op.run(*terrain);
    Copy(after);
    EXPECT_FALSE(SameCells(before, after)) << op.name;
    EXPECT_TRUE(terrain->HeightsDirty() && terrain->TexturesDirty()) << op.name;
    // The normalisation ran: no blend code is left.
    for (int64_t i = 0; i < after.CellCount(); ++i) ASSERT_EQ(after.Cells()[i] & 0x00ffc000u, 0u) << op.name;
    ASSERT_EQ(terrain->GetUndoStack().UndoCount(), 1) << op.name;
    Redraw();  // the rebuild writes blend codes into the cells: redo brings those back too
    Copy(after);
    terrain->Undo();
    EXPECT_TRUE(SameCells(Grid(), before)) << op.name;
    EXPECT_EQ(terrain->GetLastRestoredRect(), (TileRect{0, 0, 31, 31})) << op.name;
    EXPECT_TRUE(terrain->HeightsDirty()) << op.name;
    terrain->Redo();
    EXPECT_TRUE(SameCells(Grid(), after)) << op.name;
  }
}

TEST_F(EditableTerrainTest, OperationsRunTheirAlgorithm) {
  terrain->Flatten(300.0f);
  EXPECT_EQ(Height(Grid(), 5, 5), 255);
  terrain->AddToAll(-16.0f);
  EXPECT_EQ(Height(Grid(), 5, 5), 239);
  terrain->GenerateMaze(4);  // 32 / 4 / 2 - 1 = 3 maze cells a side over 28 rows and columns
  EXPECT_EQ(Height(Grid(), 0, 0), 7);
  EXPECT_EQ(Height(Grid(), 30, 30), 0);
  terrain->TextureByHeight();  // default bands appended: heights 0 and 7 take texture 0 and 1
  EXPECT_EQ(Grid().HeightBandTextures().Count(), 2);
  EXPECT_EQ(terrain->GetUndoStack().UndoCount(), 4);
  // Ops on a too-small grid still record, and undo leaves it as it was.
  terrain->GenerateMaze(64);
  EXPECT_EQ(terrain->GetUndoStack().UndoCount(), 5);
}

TEST_F(EditableTerrainTest, EmptyTerrainGetsFractalHillsAtInit) {
  DeviceObjectList own;
  EditableTerrain* fresh = new EditableTerrain(own, false);
  ASSERT_FALSE(fresh->GetEditGrid().HasCells());
  SeedRand15(8);
  fresh->OnInit(nullptr);
  const TerrainGeometry& grid = fresh->GetEditGrid();
  ASSERT_TRUE(grid.HasCells());
  EXPECT_EQ(grid.NumRow, 256);
  int low = 255, high = 0;
  for (int64_t i = 0; i < grid.CellCount(); ++i) {
    low = std::min<int>(low, grid.Cells()[i] & 0xff);
    high = std::max<int>(high, grid.Cells()[i] & 0xff);
  }
  EXPECT_GT(high - low, 50);
  EXPECT_EQ(fresh->GetUndoStack().UndoCount(), 0);  // not an edit

  // The same seed, the same hills.
  DeviceObjectList other;
  EditableTerrain* again = new EditableTerrain(other, false);
  SeedRand15(8);
  again->OnInit(nullptr);
  EXPECT_TRUE(SameCells(grid, again->GetEditGrid()));
}

TEST_F(EditableTerrainTest, BrushIndexOutsideTheListAppliesNothing) {
  GridData before;
  Copy(before);
  for (int32_t index : {-1, 5, 1000}) {
    Grid().SetCurrentBrush(index);
    terrain->BeginStroke(6, 10, 10);
    EXPECT_FALSE(terrain->GetStrokeRect().HoldsCells());
  }
  EXPECT_TRUE(SameCells(Grid(), before));
}

}  // namespace
}  // namespace qv::terrainedit_test
