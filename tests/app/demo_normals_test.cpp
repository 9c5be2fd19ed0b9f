// The normals switch of the demonstration scene manager: one red unit ray per terrain mesh
// vertex, made when it is switched on, from the terrain as it is then. (Kept apart from the
// terrain renderer's headers, which clash with the line renderer's.)
#include <gtest/gtest.h>

#include "app/demo_scene_manager.h"
#include "graphics/line_renderer.h"
#include "graphics/terrain_geometry.h"

namespace qv::demo_test {
namespace {

void FillGrid(GridData& grid, int32_t rows, int32_t columns, uint32_t height) {
  grid.NumRow = rows;
  grid.NumCol = columns;
  ASSERT_TRUE(grid.AllocateCells());
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      grid.Cells()[r * columns + c] = height ? height : static_cast<uint32_t>((r + c) & 0xff);
    }
  }
}

// The mesh the terrain builds from the same cells.
void ExpectedMesh(TerrainGeometry& geometry, int32_t rows, int32_t columns, uint32_t height) {
  FillGrid(geometry, rows, columns, height);
  ASSERT_TRUE(geometry.BuildMesh());
}

TEST(DemoNormalsTest, OneRedUnitRayPerMeshVertexAndNoneWhenToggledOff) {
  CountedPtr<DemoSceneManager> scene = CountedPtr<DemoSceneManager>::Create();
  GridData grid;
  FillGrid(grid, 256, 256, 0);
  scene->SetTerrainGrid(grid);
  scene->ToggleNormals();
  ASSERT_TRUE(scene->IsShowingNormals());

  TerrainGeometry expected;
  ExpectedMesh(expected, 256, 256, 0);
  const LineRenderer& lines = *scene->GetLineRenderer();
  ASSERT_EQ(lines.Points().Count(), 2 * 257 * 257);
  for (int i : {0, 1000, 40000, 257 * 257 - 1}) {
    SCOPED_TRACE(i);
    const D3DXVECTOR3& from = lines.Points()[2 * i];
    const D3DXVECTOR3& to = lines.Points()[2 * i + 1];
    EXPECT_EQ(from, expected.Positions()[i]);
    const D3DXVECTOR3 n = expected.Normals()[i];
    EXPECT_NEAR(to.x - from.x, n.x, 1e-5f);
    EXPECT_NEAR(to.y - from.y, n.y, 1e-5f);
    EXPECT_NEAR(to.z - from.z, n.z, 1e-5f);
    EXPECT_EQ(lines.Colours()[2 * i], 0xffff0000u);
    EXPECT_EQ(lines.Colours()[2 * i + 1], 0xffff0000u);
  }

  scene->ToggleNormals();
  EXPECT_FALSE(scene->IsShowingNormals());
  EXPECT_EQ(lines.Points().Count(), 0);
}

TEST(DemoNormalsTest, ShownAgainAfterAnEditTheyFollowTheEditedTerrain) {
  CountedPtr<DemoSceneManager> scene = CountedPtr<DemoSceneManager>::Create();
  GridData grid;
  FillGrid(grid, 8, 8, 0);
  scene->SetTerrainGrid(grid);
  scene->ToggleNormals();
  const LineRenderer& lines = *scene->GetLineRenderer();
  ASSERT_EQ(lines.Points().Count(), 2 * 9 * 9);

  // The whole map raised: the lines stay as they were until the switch is used again.
  GridData raised;
  FillGrid(raised, 8, 8, 200);
  scene->SetTerrainGrid(raised);
  const float before = lines.Points()[2 * 40].y;
  scene->ToggleNormals();
  scene->ToggleNormals();
  TerrainGeometry expected;
  ExpectedMesh(expected, 8, 8, 200);
  ASSERT_EQ(lines.Points().Count(), 2 * 9 * 9);
  EXPECT_EQ(lines.Points()[2 * 40], expected.Positions()[40]);
  EXPECT_GT(lines.Points()[2 * 40].y, before);
}

}  // namespace
}  // namespace qv::demo_test
