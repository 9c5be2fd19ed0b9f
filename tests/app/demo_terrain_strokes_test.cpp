// Terrain strokes follow the drag, whatever the frame rate: a drag seen in few frames paints
// the same wall and raises the same ridge as one seen in many, up to the edge when the
// pointer leaves the terrain, and one undo takes the stroke back.
#include <string>
#include <vector>

#include "pathfinding/core/core_state.h"
#include "pathfinding/core/pathfinding_core.h"
#include "tests/app/demo_tools_test_support.h"

namespace qv::tools_test {
namespace {

struct Tile {
  int32_t row, column;
};

constexpr int kObstruction = 59;
constexpr int kMound = 112;

class TerrainStrokeTest : public DemoSceneTest {
 public:
  const uint32_t* TerrainCells() { return Terrain().GetEditGrid().Cells(); }
  uint32_t TerrainCell(int32_t row, int32_t column) { return TerrainCells()[row * kColumns + column]; }
  uint32_t HeightAt(int32_t row, int32_t column) { return TerrainCell(row, column) & 0xffu; }
  std::vector<uint32_t> TerrainSnapshot() { return std::vector<uint32_t>(TerrainCells(), TerrainCells() + kRows * kColumns); }
  // The pointer over a tile's middle on the flat ground; tiles outside the grid give points
  // beyond its edge, where no terrain is.
  D3DXVECTOR2 Over(Tile t) { return TileCentre(t.row, t.column); }
  void UseTool(int tool) {
    GuiEvent(tool);
    Frame();
  }
  // A press, one frame for each of the later points, the release at the last.
  void Stroke(const std::vector<Tile>& points) {
    Press(Over(points.front()));
    for (size_t i = 1; i < points.size(); ++i) Move(Over(points[i]));
    Release(Over(points.back()));
  }
  // A unit of the size, with the agents' own mask, finds a way between the two tiles over
  // the simulation's map.
  bool CanWalk(int32_t size, Tile from, Tile to) {
    EXPECT_EQ(qv::core::CoreMap(), Simulation().Map());
    IntArray* path = CreateIntArray(0);
    const int found = FindPath(size, kAgentDefaultTestMask, from.row * kColumns + from.column,
                               to.row * kColumns + to.column, path);
    DestroyIntArray(path);
    return found == 1;
  }
};

struct WallCase {
  const char* name;
  std::vector<Tile> drag;  // press, frames, release
  Tile side, otherSide;
};

void PrintTo(const WallCase& c, std::ostream* os) { *os << c.name; }

class ObstructionWallTest : public TerrainStrokeTest, public ::testing::WithParamInterface<WallCase> {};

// A wall of "Obstruction" dragged across the map in a frame or two: units of every size find
// no way through it, not even diagonally between its cells; two undos (the stroke, then the
// texturing the tool runs after it) open the way again, and two redos close it.
TEST_P(ObstructionWallTest, FastDragLeavesAWallUnitsCannotCross) {
  const WallCase& c = GetParam();
  for (int32_t size = 1; size <= 6; ++size) ASSERT_TRUE(CanWalk(size, c.side, c.otherSide)) << size;
  const int records = Terrain().GetUndoStack().UndoCount();
  Gui().SetControlText(60, "20000000");
  UseTool(kObstruction);
  Stroke(c.drag);
  EXPECT_FALSE(Scene().m_boStrokeActive);
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 2);
  for (int32_t size = 1; size <= 6; ++size) EXPECT_FALSE(CanWalk(size, c.side, c.otherSide)) << size;

  Key('Z', true);
  Key('Z', true);
  EXPECT_TRUE(CanWalk(1, c.side, c.otherSide));
  Key('Y', true);
  Key('Y', true);
  EXPECT_FALSE(CanWalk(1, c.side, c.otherSide));
}

INSTANTIATE_TEST_SUITE_P(
    Drags, ObstructionWallTest,
    ::testing::Values(WallCase{"Across", {{16, 0}, {16, 31}}, {5, 3}, {25, 3}},
                      WallCase{"Diagonal", {{0, 0}, {31, 31}}, {3, 25}, {25, 3}},
                      WallCase{"Slanted", {{3, 0}, {28, 31}}, {20, 3}, {3, 25}},
                      WallCase{"Steep", {{0, 9}, {10, 11}, {31, 4}}, {12, 1}, {12, 22}},
                      // Past the right edge: the wall reaches it.
                      WallCase{"OutPastTheEdge", {{16, 0}, {16, 37}}, {5, 3}, {25, 3}},
                      // Off the left edge, then across to beyond the right one in one frame.
                      WallCase{"OverBothEdges", {{16, 12}, {16, -5}, {16, 37}}, {5, 3}, {25, 3}},
                      // Off the map and back on at the other edge.
                      WallCase{"OutAndBack", {{16, 31}, {16, 37}, {16, 20}, {16, -5}, {16, 0}}, {5, 3}, {25, 3}}),
    [](const ::testing::TestParamInfo<WallCase>& info) { return std::string(info.param.name); });

// "Mound" dragged in one frame raises the whole way, as one undo step; the same drag seen in
// sixty frames raises the very same ridge.
TEST_F(TerrainStrokeTest, FastAndSlowMoundDragsRaiseTheSameRidge) {
  const std::vector<uint32_t> before = TerrainSnapshot();
  const int records = Terrain().GetUndoStack().UndoCount();
  Scene().m_fBrushSize = 1.0f;  // two cells wide, 2 higher each time
  UseTool(kMound);
  Stroke({{16, 2}, {16, 29}});
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 1);
  for (int32_t c = 2; c <= 30; ++c) {
    EXPECT_GE(HeightAt(16, c), 2u) << c;
    EXPECT_GE(HeightAt(17, c), 2u) << c;
  }
  EXPECT_EQ(HeightAt(16, 0), 0u);
  const std::vector<uint32_t> fast = TerrainSnapshot();

  Key('Z', true);
  EXPECT_EQ(TerrainSnapshot(), before);
  Key('Y', true);
  EXPECT_EQ(TerrainSnapshot(), fast);
  Key('Z', true);

  Drag(Over({16, 2}), Over({16, 29}), 60);
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 1);
  EXPECT_EQ(TerrainSnapshot(), fast);
}

// A pointer that goes over the sky lifts the stroke: coming back on the terrain it paints on
// from there, with no line across the ground it never passed over, in the same undo step.
TEST_F(TerrainStrokeTest, StrokeOverTheSkyLiftsAndGoesOnWhereThePointerComesBack) {
  // Low over the near edge, looking along the rows: the top of the window shows the sky.
  Motion().Z.value = -6.0f;
  Motion().Y.value = 6.0f;
  Motion().Tilt.value = 0.25f;
  const D3DXVECTOR2 sky(512.0f, 40.0f);
  ASSERT_FALSE(qv::PickTerrainAt(Scene(), sky));
  ASSERT_TRUE(qv::PickTerrainAt(Scene(), Over({6, 28})));

  const std::vector<uint32_t> before = TerrainSnapshot();
  const int records = Terrain().GetUndoStack().UndoCount();
  Gui().SetControlText(60, "20000000");
  UseTool(kObstruction);
  Press(Over({6, 3}));
  Move(sky);
  Move(Over({6, 28}));
  Move(Over({6, 30}));
  Release(Over({6, 30}));
  for (int32_t c : {3, 28, 29, 30}) EXPECT_NE(TerrainCell(6, c) & 0x20000000u, 0u) << c;
  for (int32_t c = 4; c < 28; ++c) EXPECT_EQ(TerrainCell(6, c) & 0x20000000u, 0u) << c;
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 2);
  Key('Z', true);
  Key('Z', true);
  for (int i = 0; i < kRows * kColumns; ++i) {
    ASSERT_EQ(TerrainCells()[i] & ~qv::kCellRoughFlag, before[i] & ~qv::kCellRoughFlag) << i;
  }
}

}  // namespace
}  // namespace qv::tools_test
