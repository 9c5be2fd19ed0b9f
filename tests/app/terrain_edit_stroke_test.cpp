#include <gtest/gtest.h>

#include <cmath>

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
  EXPECT_EQ(terrain->GetLastRestoredRect(), (TileRect{7, 7, 18, 24}));
  EXPECT_TRUE(terrain->HeightsDirty());
  Redraw();
  EXPECT_FLOAT_EQ(Grid().GetGroundHeight(10.0f, 10.0f), 100 * 16.0f / 256.0f);
  terrain->Redo();
  EXPECT_TRUE(SameCells(Grid(), after));
  EXPECT_TRUE(terrain->HeightsDirty());
  terrain->Undo();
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
  EXPECT_EQ(terrain->GetLastRestoredRect(), (TileRect{2, 2, 9, 9}));
  EXPECT_TRUE(SameCells(Grid(), press));
  terrain->Undo();
  EXPECT_EQ(terrain->GetLastRestoredRect(), (TileRect{2, 2, 2, 3}));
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
