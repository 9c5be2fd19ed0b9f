// The terrain mesh built from small grids, its height bounds, ground height, the pick line and
// the tile overlays.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/scene_manager.h"
#include "graphics/sg_object_node.h"
#include "graphics/sg_switch_node.h"
#include "graphics/terrain_geometry.h"
#include "graphics/triangle_list.h"
#include "tests/graphics/terrain_test_support.h"

namespace qv::terrain_test {
namespace {

void ExpectVector(const D3DXVECTOR3& actual, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, x, tolerance);
  EXPECT_NEAR(actual.y, y, tolerance);
  EXPECT_NEAR(actual.z, z, tolerance);
}

TEST(TerrainGeometryTest, ANewGeometryHasTheDefaultGridAndStartValues) {
  TerrainGeometry geometry;
  EXPECT_EQ(geometry.NumCol, 256);
  EXPECT_EQ(geometry.NumRow, 256);
  EXPECT_EQ(geometry.MaxHeight, 255);
  EXPECT_FALSE(geometry.HasCells());
  EXPECT_EQ(geometry.VertexCount(), 0);
  EXPECT_FALSE(geometry.HasMesh());
  EXPECT_EQ(geometry.HighestVertex().y, -1e10f);
  EXPECT_EQ(geometry.LowestVertex().y, 1e10f);
  EXPECT_EQ(geometry.TopPlane(), D3DXPLANE(0, 1, 0, 0));
  EXPECT_EQ(geometry.BottomPlane(), D3DXPLANE(0, 1, 0, 0));
  EXPECT_EQ(geometry.CellSize(), 1.0f);
  EXPECT_EQ(geometry.HeightScale(), 16.0f);
  EXPECT_EQ(geometry.TextureRepeat(), 1.0f);
  EXPECT_EQ(geometry.InverseCellSize(), 1.0f);
  EXPECT_EQ(geometry.GetSceneGraph(), nullptr);
}

TEST(TerrainGeometryTest, TheMeshHasAVertexPerCornerWithTheLastRowAndColumnRepeated) {
  TerrainGeometry geometry;
  // 2 rows of 3 columns; a height of 16 is one world unit.
  SetGrid(geometry, {{Cell(0), Cell(16), Cell(32)}, {Cell(48), Cell(64, 5), Cell(255, 7, 3, 2, 0x90000000u)}});
  ASSERT_TRUE(geometry.BuildMesh());
  ASSERT_EQ(geometry.VertexCount(), 12);
  const float expectedY[3][4] = {{0, 1, 2, 2}, {3, 4, 255.0f / 16, 255.0f / 16}, {3, 4, 255.0f / 16, 255.0f / 16}};
  for (int r = 0; r <= 2; ++r) {
    for (int c = 0; c <= 3; ++c) {
      SCOPED_TRACE(testing::Message() << "vertex row " << r << " column " << c);
      const int v = r * 4 + c;
      const D3DXVECTOR3& p = geometry.Positions()[v];
      EXPECT_EQ(p.x, static_cast<float>(c));
      EXPECT_EQ(p.y, expectedY[r][c]);
      EXPECT_EQ(p.z, static_cast<float>(r));
      EXPECT_EQ(geometry.TexCoords()[v], D3DXVECTOR2(static_cast<float>(c), static_cast<float>(r)));
      EXPECT_EQ(geometry.Colours()[v], 0xffffffffu);
    }
  }
  // The two triangles of cell (1, 2): (v, v + 1, w) and (w, v + 1, w + 1) with v = 6, w = 10.
  D3DXVECTOR3 six[6];
  ASSERT_TRUE(geometry.TileTriangles(1, 2, six));
  const int expected[6] = {6, 7, 10, 10, 7, 11};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(six[i], geometry.Positions()[expected[i]]) << i;
  EXPECT_FALSE(geometry.TileTriangles(2, 0, six));
  EXPECT_FALSE(geometry.TileTriangles(0, 3, six));
  EXPECT_FALSE(geometry.TileTriangles(-1, 0, six));
}

TEST(TerrainGeometryTest, NormalsAreUnitAndFollowTheSlope) {
  TerrainGeometry geometry;
  // Heights rising by one world unit per column: y = x up to the last cell column.
  SetGrid(geometry, {{Cell(0), Cell(16), Cell(32)}, {Cell(0), Cell(16), Cell(32)}, {Cell(0), Cell(16), Cell(32)}});
  ASSERT_TRUE(geometry.BuildMesh());
  for (int v = 0; v < geometry.VertexCount(); ++v) {
    const D3DXVECTOR3& n = geometry.Normals()[v];
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f) << v;
    EXPECT_GT(n.y, 0.0f) << v;
  }
  const float s = std::sqrt(0.5f);
  ExpectVector(geometry.Normals()[1 * 4 + 1], -s, s, 0);  // inside the slope: every face alike
  ExpectVector(geometry.Normals()[0], -s, s, 0);          // a corner with one face
  // Column 3 repeats column 2's heights: its vertices sit on the flat top only.
  ExpectVector(geometry.Normals()[1 * 4 + 3], 0, 1, 0);
  // Column 2 sees the slope on its left and the flat top on its right: two faces of each,
  // halfway between, tilted by 22.5 degrees.
  ExpectVector(geometry.Normals()[1 * 4 + 2], -0.38268343f, 0.92387953f, 0);

  TerrainGeometry flat;
  SetGrid(flat, {{Cell(9), Cell(9)}, {Cell(9), Cell(9)}});
  ASSERT_TRUE(flat.BuildMesh());
  for (int v = 0; v < flat.VertexCount(); ++v) ExpectVector(flat.Normals()[v], 0, 1, 0);
}

TEST(TerrainGeometryTest, HeightBoundsOnlyWiden) {
  TerrainGeometry geometry;
  SetGrid(geometry, {{Cell(64), Cell(64)}, {Cell(64), Cell(64)}});
  ASSERT_TRUE(geometry.BuildMesh());
  // Equal heights: both planes at that height, the first vertex of equals recorded.
  EXPECT_EQ(geometry.TopPlane(), D3DXPLANE(0, 1, 0, -4));
  EXPECT_EQ(geometry.BottomPlane(), D3DXPLANE(0, 1, 0, -4));
  EXPECT_EQ(geometry.HighestVertex(), D3DXVECTOR3(0, 4, 0));
  EXPECT_EQ(geometry.LowestVertex(), D3DXVECTOR3(0, 4, 0));

  // Raise one cell and lower another: both bounds widen.
  geometry.Cells()[3] = Cell(128);
  geometry.Cells()[0] = Cell(16);
  ASSERT_TRUE(geometry.BuildMesh());
  EXPECT_EQ(geometry.TopPlane().d, -8.0f);
  EXPECT_EQ(geometry.HighestVertex(), D3DXVECTOR3(1, 8, 1));
  EXPECT_EQ(geometry.BottomPlane().d, -1.0f);
  EXPECT_EQ(geometry.LowestVertex(), D3DXVECTOR3(0, 1, 0));

  // Lowering everything keeps the top plane at the old maximum; the bottom follows down.
  for (int i = 0; i < 4; ++i) geometry.Cells()[i] = Cell(0);
  ASSERT_TRUE(geometry.BuildMesh());
  EXPECT_EQ(geometry.TopPlane().d, -8.0f);
  EXPECT_EQ(geometry.BottomPlane().d, 0.0f);
  D3DXVECTOR3 point;
  int32_t row = -1, column = -1;
  EXPECT_TRUE(geometry.PickTile(D3DXVECTOR3(1.5f, 20, 0.5f), D3DXVECTOR3(1.5f, -20, 0.5f), &point, &row, &column));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 1);
  ExpectVector(point, 1.5f, 0, 0.5f);
}

TEST(TerrainGeometryTest, AGridWithoutCellsBuildsFlatAndBadDimensionsBuildNothing) {
  TerrainGeometry geometry;
  geometry.NumRow = 2;
  geometry.NumCol = 3;
  ASSERT_TRUE(geometry.BuildMesh());
  EXPECT_EQ(geometry.VertexCount(), 12);
  for (int v = 0; v < 12; ++v) EXPECT_EQ(geometry.Positions()[v].y, 0.0f);

  // A smaller grid shrinks the arrays to its own count.
  geometry.NumRow = 1;
  geometry.NumCol = 1;
  ASSERT_TRUE(geometry.BuildMesh());
  EXPECT_EQ(geometry.VertexCount(), 4);

  geometry.NumRow = 0;
  EXPECT_FALSE(geometry.BuildMesh());
  EXPECT_EQ(geometry.VertexCount(), 0);
  EXPECT_FALSE(geometry.HasMesh());
  EXPECT_EQ(geometry.GetGroundHeight(0.5f, 0.5f), 0.0f);
  D3DXVECTOR3 point(7, 7, 7);
  int32_t row = 9, column = 9;
  EXPECT_FALSE(geometry.PickTile(D3DXVECTOR3(0, 5, 0), D3DXVECTOR3(0, -5, 0), &point, &row, &column));
  EXPECT_EQ(row, 9);
}

struct HeightCase {
  float x, z, expected;
  const char* what;
};

TEST(TerrainGeometryTest, GroundHeightAtCornersCentresEdgesAndOutside) {
  TerrainGeometry geometry;
  // Vertex heights: row 0: 0 2 2; row 1: 4 8 8; row 2 repeats row 1.
  SetGrid(geometry, {{Cell(0), Cell(32)}, {Cell(64), Cell(128)}});
  ASSERT_TRUE(geometry.BuildMesh());
  const HeightCase cases[] = {
      {0, 0, 0, "vertex (0, 0)"},
      {1, 0, 2, "vertex (1, 0)"},
      {0, 1, 4, "vertex (0, 1)"},
      {1, 1, 8, "vertex (1, 1)"},
      {0.25f, 0.25f, 1.5f, "first triangle: y = 2x + 4z"},
      {0.75f, 0.75f, 5.5f, "second triangle: y = -2 + 4x + 6z"},
      {0.5f, 0.5f, 3, "cell centre on the diagonal"},
      {1, 0.5f, 5, "edge between two cells"},
      {2, 0.5f, 5, "far x edge: last cell, fx = 1, second triangle"},
      {2, 0, 2, "far x edge at fz = 0: the value C"},
      {0.25f, 2, 5, "far z edge"},
      {2, 2, 8, "far corner"},
      {-5, -5, 0, "outside, before the grid"},
      {10, 0.5f, 5, "outside, beyond the far x edge"},
      {10, 10, 8, "outside, beyond both far edges"},
      {-3, 0.75f, 3, "outside, clamped onto the x = 0 edge"},
  };
  for (const HeightCase& c : cases) {
    EXPECT_NEAR(geometry.GetGroundHeight(c.x, c.z), c.expected, 1e-5f) << c.what;
  }
  // At a vertex the result is the vertex's own y exactly.
  EXPECT_EQ(geometry.GetGroundHeight(1, 1), geometry.Positions()[4].y);
  EXPECT_EQ(geometry.GetGroundHeight(2, 0), geometry.Positions()[2].y);
}

class TerrainPickTest : public testing::Test {
 protected:
  void SetUp() override {
    // Flat 4 x 4 at height 16: one world unit, so both planes sit at y = 1.
    std::vector<std::vector<uint32_t>> rows(4, std::vector<uint32_t>(4, Cell(16)));
    SetGrid(geometry_, rows);
    ASSERT_TRUE(geometry_.BuildMesh());
  }
  bool Pick(D3DXVECTOR3 p0, D3DXVECTOR3 p1) { return geometry_.PickTile(p0, p1, &point_, &row_, &column_); }

  TerrainGeometry geometry_;
  D3DXVECTOR3 point_{-7, -7, -7};
  int32_t row_ = -7;
  int32_t column_ = -7;
};

TEST_F(TerrainPickTest, AVerticalLineHitsTheCellUnderItFromAboveAndFromBelow) {
  ASSERT_TRUE(Pick(D3DXVECTOR3(2.5f, 10, 1.25f), D3DXVECTOR3(2.5f, -10, 1.25f)));
  EXPECT_EQ(row_, 1);
  EXPECT_EQ(column_, 2);
  ExpectVector(point_, 2.5f, 1, 1.25f);

  row_ = column_ = -7;
  ASSERT_TRUE(Pick(D3DXVECTOR3(0.75f, -10, 3.5f), D3DXVECTOR3(0.75f, 10, 3.5f)));
  EXPECT_EQ(row_, 3);
  EXPECT_EQ(column_, 0);
  ExpectVector(point_, 0.75f, 1, 3.5f);
}

TEST_F(TerrainPickTest, MissesLeaveTheOutputsUnchanged) {
  // Parallel to the height planes.
  EXPECT_FALSE(Pick(D3DXVECTOR3(-1, 1, 2), D3DXVECTOR3(5, 1, 2)));
  // Outside the grid: the cell box is clamped to the edge cells, which the line misses.
  EXPECT_FALSE(Pick(D3DXVECTOR3(10, 10, 1), D3DXVECTOR3(10, -10, 1)));
  EXPECT_FALSE(Pick(D3DXVECTOR3(-0.5f, 10, -0.5f), D3DXVECTOR3(-0.5f, -10, -0.5f)));
  // Crossings far away or not a number never reach the cell loop as bad indices.
  EXPECT_FALSE(Pick(D3DXVECTOR3(1e30f, 10, -1e30f), D3DXVECTOR3(1e30f, -10, -1e30f)));
  EXPECT_FALSE(Pick(D3DXVECTOR3(NAN, 10, 1), D3DXVECTOR3(NAN, -10, 1)));
  EXPECT_EQ(row_, -7);
  EXPECT_EQ(column_, -7);
  EXPECT_EQ(point_, D3DXVECTOR3(-7, -7, -7));
}

TEST_F(TerrainPickTest, OnAFlatGridTheCellBoxIsTheCellUnderTheCrossing) {
  // Both planes at y = 1: the box is the single cell under the crossing point, so a line
  // down a shared edge or corner takes the cell whose low edge it is.
  ASSERT_TRUE(Pick(D3DXVECTOR3(2, 10, 1.5f), D3DXVECTOR3(2, -10, 1.5f)));
  EXPECT_EQ(row_, 1);
  EXPECT_EQ(column_, 2);
  ASSERT_TRUE(Pick(D3DXVECTOR3(1, 11, 1.5f), D3DXVECTOR3(3, -9, 1.5f)));
  EXPECT_EQ(column_, 2);
  ASSERT_TRUE(Pick(D3DXVECTOR3(2, 10, 2), D3DXVECTOR3(2, -10, 2)));
  EXPECT_EQ(row_, 2);
  EXPECT_EQ(column_, 2);
}

TEST_F(TerrainPickTest, EqualHitsOnASharedEdgeGoToTheCellTestedFirst) {
  // A raised far cell lifts the top plane to y = 4, so slanted lines span two cells.
  geometry_.Cells()[3 * 4 + 3] = Cell(64);
  ASSERT_TRUE(geometry_.BuildMesh());
  ASSERT_EQ(geometry_.TopPlane().d, -4.0f);
  // Through x = 2 at y = 1: the edge between columns 1 and 2 of row 1, hit by both at t = 0.5.
  ASSERT_TRUE(Pick(D3DXVECTOR3(1, 11, 1.5f), D3DXVECTOR3(3, -9, 1.5f)));
  EXPECT_EQ(row_, 1);
  EXPECT_EQ(column_, 1);
  ExpectVector(point_, 2, 1, 1.5f);
  // Through z = 2: the edge between rows 1 and 2 of column 1.
  ASSERT_TRUE(Pick(D3DXVECTOR3(1.5f, 11, 1), D3DXVECTOR3(1.5f, -9, 3)));
  EXPECT_EQ(row_, 1);
  EXPECT_EQ(column_, 1);
  ExpectVector(point_, 1.5f, 1, 2);
}

TEST(TerrainGeometryPickTest, ASlantedLineTakesTheNearestOfTwoHitsOnAHill) {
  TerrainGeometry geometry;
  // One row; vertex column 2 is a peak of height 8 between flat ground at 0.
  SetGrid(geometry, {{Cell(0), Cell(0), Cell(128), Cell(0), Cell(0)}});
  ASSERT_TRUE(geometry.BuildMesh());
  const D3DXVECTOR3 west(-1, 4.5f, 0.5f), east(6, 3.5f, 0.5f);
  D3DXVECTOR3 point;
  int32_t row = -1, column = -1;
  // Westward start: the rising face (x = 86.5 / 57) comes first.
  ASSERT_TRUE(geometry.PickTile(west, east, &point, &row, &column));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 1);
  EXPECT_NEAR(point.x, 86.5f / 57, 1e-4f);
  // Eastward start: the falling face (x = 2.5) comes first.
  ASSERT_TRUE(geometry.PickTile(east, west, &point, &row, &column));
  EXPECT_EQ(column, 2);
  EXPECT_NEAR(point.x, 2.5f, 1e-4f);
  EXPECT_NEAR(point.y, 4.0f, 1e-4f);
}

class TerrainOverlayTest : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::vector<uint32_t>> rows(5, std::vector<uint32_t>(5, Cell(32)));
    SetGrid(geometry_, rows);
    ASSERT_TRUE(geometry_.BuildMesh());
    baseObjects_ = scene_->GetDeviceObjects().Count();
  }
  SGSwitchNode& Switch() { return *scene_->GetSceneGraph().OverlaySwitch(); }
  // The triangle list of overlay i, checked to be an object node's object in the scene
  // manager's device-object list.
  const TriangleList* Overlay(int i) {
    SGNode* node = Switch().Child(i);
    EXPECT_EQ(node->GetType(), SGNode::kTypeObject);
    DeviceObject* object = static_cast<SGObjectNode*>(node)->Object();
    EXPECT_GE(scene_->GetDeviceObjects().IndexOf(object), 0);
    return dynamic_cast<const TriangleList*>(object);
  }
  // The tiles an overlay covers, each checked to be its two triangles on the mesh.
  std::vector<int> TilesOf(const TriangleList* overlay) {
    std::vector<int> tiles;
    if (!overlay) return tiles;
    const DynArray<D3DXVECTOR3>& positions = overlay->Positions();
    EXPECT_EQ(positions.Count() % 6, 0);
    for (int i = 0; i < positions.Count(); i += 6) {
      const int row = static_cast<int>(positions[i].z), column = static_cast<int>(positions[i].x);
      D3DXVECTOR3 six[6];
      EXPECT_TRUE(geometry_.TileTriangles(row, column, six));
      for (int k = 0; k < 6; ++k) EXPECT_EQ(positions[i + k], six[k]);
      tiles.push_back(row * 5 + column);
    }
    return tiles;
  }

  CountedPtr<SceneManager> scene_ = CountedPtr<SceneManager>::Create();
  TerrainGeometry geometry_;
  int baseObjects_ = 0;
};

TEST_F(TerrainOverlayTest, BeforeATerrainPickOverlaysDoNothing) {
  const int32_t tiles[] = {0, 1};
  std::vector<uint32_t> cells(25, 1);
  geometry_.AddTileListOverlay(tiles, 2, 0xff00ff00u);
  geometry_.AddMaskedTileOverlay(cells.data(), 12, 2, 1, 0xff00ff00u);
  geometry_.ClearTileOverlays();
  EXPECT_EQ(geometry_.NextTileOverlay(), -1);
  EXPECT_EQ(Switch().ChildCount(), 0);
  EXPECT_EQ(scene_->GetDeviceObjects().Count(), baseObjects_);

  // A scene but no mesh yet: still nothing.
  TerrainGeometry unbuilt;
  SetGrid(unbuilt, {{Cell(0)}});
  unbuilt.SetSceneGraph(&scene_->GetSceneGraph());
  unbuilt.AddTileListOverlay(tiles, 1, 0xff00ff00u);
  EXPECT_EQ(Switch().ChildCount(), 0);
}

TEST_F(TerrainOverlayTest, ATileListOverlayCoversTheListedTilesInOrder) {
  geometry_.SetSceneGraph(&scene_->GetSceneGraph());
  const int32_t tiles[] = {24, 0, 7, -1, 25, 1000000};
  geometry_.AddTileListOverlay(tiles, 6, 0x80ff0000u);
  ASSERT_EQ(Switch().ChildCount(), 1);
  EXPECT_EQ(scene_->GetDeviceObjects().Count(), baseObjects_ + 1);
  const TriangleList* overlay = Overlay(0);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(TilesOf(overlay), (std::vector<int>{24, 0, 7}));
  for (int i = 0; i < overlay->Colours().Count(); ++i) EXPECT_EQ(overlay->Colours()[i], 0x80ff0000u);
  // On the surface: the tiles' own vertex heights.
  EXPECT_EQ(overlay->Positions()[0].y, 2.0f);

  // An empty list is still one (empty) overlay, and the switch steps over both.
  geometry_.AddTileListOverlay(nullptr, 0, 0xffffffffu);
  ASSERT_EQ(Switch().ChildCount(), 2);
  EXPECT_EQ(Overlay(1)->Positions().Count(), 0);
  EXPECT_EQ(geometry_.NextTileOverlay(), 0);
  EXPECT_EQ(geometry_.NextTileOverlay(), 1);
  EXPECT_EQ(geometry_.NextTileOverlay(), 2);
  EXPECT_EQ(Switch().Selected(), -1);

  // Clearing takes the overlays out of the switch and the device-object list.
  geometry_.ClearTileOverlays();
  EXPECT_EQ(Switch().ChildCount(), 0);
  EXPECT_EQ(scene_->GetDeviceObjects().Count(), baseObjects_);
}

TEST_F(TerrainOverlayTest, AMaskedOverlayTakesTheMarkedTilesOfTheHalfOpenSquare) {
  geometry_.SetSceneGraph(&scene_->GetSceneGraph());
  std::vector<uint32_t> cells(25, 0);
  // Marked: the whole 3 x 3 block around tile 12 (row 2, column 2), plus a far corner.
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) cells[r * 5 + c] = 0x80000000u;
  cells[0] = 0x40000000u;
  cells[7] = 0x40000000u;  // (1, 2) carries a bit outside the first mask below

  // Radius 1: rows and columns centre - 1 .. centre (the upper bound is excluded).
  geometry_.AddMaskedTileOverlay(cells.data(), 12, 1, 0x80000000u, 0xff0000ffu);
  // A radius past the grid is clipped to it; either bit of the mask counts.
  geometry_.AddMaskedTileOverlay(cells.data(), 0, 1000000, 0xc0000000u, 0xff0000ffu);
  // Around the last tile the high bounds are lowered to the grid's size.
  geometry_.AddMaskedTileOverlay(cells.data(), 24, 2, 0x80000000u, 0xff0000ffu);
  ASSERT_EQ(Switch().ChildCount(), 3);
  EXPECT_EQ(TilesOf(Overlay(0)), (std::vector<int>{6, 11, 12}));
  EXPECT_EQ(Overlay(0)->Colours()[0], 0xff0000ffu);
  EXPECT_EQ(TilesOf(Overlay(1)), (std::vector<int>{0, 6, 7, 8, 11, 12, 13, 16, 17, 18}));
  EXPECT_EQ(TilesOf(Overlay(2)), (std::vector<int>{12, 13, 17, 18}));
}

}  // namespace
}  // namespace qv::terrain_test
