// Undo and redo of every terrain tool give the map back bit for bit: the terrain, the level's
// grid (what a save writes) and the simulation's cells, which hold the terrain's words under
// the agents' marks. The frames here draw the terrain as the program's do: a dirty terrain is
// rebuilt, and the rebuild codes its blend into the cells, so a cell the undo does not hold
// back, or a copy taken before the coding, shows.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/demo_tools_test_support.h"
#include "tests/pathfinding/simulation/map_marks.h"

namespace qv::tools_test {
namespace {

// A small integer hash: the same patchwork at every run.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// What the user does: a drag of a stroke tool from one tile to another, or a button.
struct ToolCase {
  const char* name;
  int control;
  int records;  // undo steps it takes
  bool stroke;
  int32_t fromRow, fromColumn, toRow, toColumn;
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class TerrainUndoTest : public DemoSceneTest {
 public:
  // Patches of the four textures, many of them one cell wide, so that blend corners stand
  // everywhere, on hills whose heights span the four height bands.
  Scenario MakeScenario() override {
    Scenario s;
    s.cell = [](int32_t row, int32_t column) {
      const uint32_t h = Mix(static_cast<uint32_t>(row / 2 * 97 + column / 3 * 13 + 1));
      const uint32_t texture = Mix(static_cast<uint32_t>(row * 131 + column * 7 + 5)) % 4;
      return Cell(h % 150, texture);
    };
    return s;
  }

  // The frame's drawing of the terrain, which rebuilds it when an edit made it dirty (no
  // device here: the rebuild stops after the mesh, its cells already coded).
  void AfterFrame() override {
    if (!app_ || !Scene().GetTerrain()) return;
    if (Terrain().HeightsDirty() || Terrain().TexturesDirty()) Terrain().Render(app_.get());
  }

  std::vector<uint32_t> TerrainCells() {
    const GridData& grid = Terrain().GetEditGrid();
    return std::vector<uint32_t>(grid.Cells(), grid.Cells() + grid.CellCount());
  }
  // The map as a save would write it.
  std::vector<uint32_t> LevelCells() {
    const GridData& grid = Level().GetGridData();
    return std::vector<uint32_t>(grid.Cells(), grid.Cells() + grid.CellCount());
  }

  // The terrain and the level's grid hold the words `expected`, and the simulation's cells
  // hold the terrain's words under the marks of the objects on the map.
  ::testing::AssertionResult MapIs(const std::vector<uint32_t>& expected) {
    const std::vector<uint32_t> terrain = TerrainCells();
    const GridData& level = Level().GetGridData();
    std::string faults;
    int differ = 0;
    auto compare = [&](const char* copy, const uint32_t* cells, int64_t count) {
      if (count != static_cast<int64_t>(expected.size())) {
        faults += std::string("\n  ") + copy + " has " + std::to_string(count) + " cells";
        return;
      }
      for (int64_t i = 0; i < count; ++i) {
        if (cells[i] == expected[i]) continue;
        if (differ++ < 6) {
          char line[120];
          std::snprintf(line, sizeof line, "\n  %s cell (%lld, %lld) is %08x, not %08x", copy,
                        static_cast<long long>(i / kColumns), static_cast<long long>(i % kColumns), cells[i],
                        expected[i]);
          faults += line;
        }
      }
    };
    compare("terrain", terrain.data(), static_cast<int64_t>(terrain.size()));
    compare("level", level.Cells(), level.CellCount());
    const ::testing::AssertionResult simulation =
        qv::test::MapIsTerrainPlusMarks(*Simulation().Map(), terrain.data(), Simulation());
    if (!simulation) faults += std::string("\n  simulation: ") + simulation.message();
    if (faults.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ << " cells differ" << faults;
  }

  void Use(const ToolCase& c) {
    GuiEvent(c.control);
    Frame();
    if (!c.stroke) return;
    const float fromY = static_cast<float>(TerrainCells()[c.fromRow * kColumns + c.fromColumn] & 0xffu) / 16.0f;
    const float toY = static_cast<float>(TerrainCells()[c.toRow * kColumns + c.toColumn] & 0xffu) / 16.0f;
    Drag(TileCentre(c.fromRow, c.fromColumn, fromY), TileCentre(c.toRow, c.toColumn, toY), 8);
  }

  // The tool once on the map as it stands: the undo steps it took give back the map as it
  // was, bit for bit, and as many redos give back the map the tool made. Returns the map the
  // tool made.
  std::vector<uint32_t> UseUndoRedo(const ToolCase& c) {
    Gui().SetControlText(60, "20000000");  // what "Obstruction" paints
    Frame();
    const std::vector<uint32_t> before = LevelCells();
    EXPECT_TRUE(MapIs(before)) << "before " << c.name;
    const int records = Terrain().GetUndoStack().UndoCount();

    Use(c);
    EXPECT_FALSE(Scene().m_boStrokeActive);
    EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + c.records);
    const std::vector<uint32_t> made = LevelCells();
    EXPECT_NE(made, before) << c.name << " changed nothing";
    EXPECT_TRUE(MapIs(made)) << "after " << c.name;

    for (int i = 0; i < c.records; ++i) Key('Z', true);
    EXPECT_TRUE(MapIs(before)) << "after " << c.records << " undos of " << c.name;
    EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records);

    for (int i = 0; i < c.records; ++i) Key('Y', true);
    EXPECT_TRUE(MapIs(made)) << "after " << c.records << " redos of " << c.name;
    EXPECT_EQ(Terrain().GetUndoStack().RedoCount(), 0);
    return made;
  }
};

class EveryToolUndoTest : public TerrainUndoTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(EveryToolUndoTest, UndoAndRedoGiveTheMapBackBitForBit) {
  Scene().m_fBrushSize = 2.0f;  // "Paint", "Trench" and "Mound": radius 3
  UseUndoRedo(GetParam());
}

// Dirt, with a line of grass coming down column 17 to row 9 and one grass cell at (16, 16).
class BlendCornerUndoTest : public TerrainUndoTest {
 public:
  Scenario MakeScenario() override {
    Scenario s;
    s.cell = [](int32_t row, int32_t column) {
      const bool grass = (column == 17 && row <= 9) || (row == 16 && column == 16);
      return Cell(0, grass ? kGrass0 : kDirt0);
    };
    return s;
  }
};

// "Paint" from the grass cell up to row 10, two cells wide (columns 16 and 17), meets the
// grass line and turns the dirt cell (9, 16) above the stroke into a corner, which takes a
// blend. The cell lies outside the cells the stroke painted; its undo takes the blend away.
TEST_F(BlendCornerUndoTest, TheBlendAStrokeGivesTheCellNextToItGoesWithTheUndo) {
  Scene().m_fBrushSize = 1.0f;  // a 2 x 2 brush from the pointed cell to the next row and column
  const std::vector<uint32_t> before = LevelCells();
  const uint32_t corner = 9 * kColumns + 16;
  ASSERT_EQ(before[corner] & qv::kCellBlendMask, 0u);
  const std::vector<uint32_t> made = UseUndoRedo(ToolCase{"Paint", 110, 1, true, 16, 16, 10, 16});
  EXPECT_EQ(made[corner] & qv::kCellBlendMask, 1u << qv::kCellPatternShift) << "partner grass, pattern 1";
  EXPECT_EQ(made[corner - 1] & qv::kCellTextureMask, kDirt0 << qv::kCellTextureShift);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, EveryToolUndoTest,
    ::testing::Values(
        // Stroke tools; those that obstruct or free ground texture the map by height after
        // the stroke, a second undo step.
        ToolCase{"Mountain", 52, 1, true, 9, 6, 20, 24}, ToolCase{"PaintPassable", 53, 2, true, 9, 6, 20, 24},
        ToolCase{"PaintObstructed", 54, 2, true, 9, 6, 20, 24}, ToolCase{"Obstruction", 59, 2, true, 9, 6, 20, 24},
        ToolCase{"Paint", 110, 1, true, 9, 6, 20, 24}, ToolCase{"Trench", 111, 1, true, 9, 6, 20, 24},
        ToolCase{"Mound", 112, 1, true, 9, 6, 20, 24},
        // A short stroke along one row: a small rectangle, with most of the map around it.
        ToolCase{"PaintShort", 110, 1, true, 15, 14, 15, 17}, ToolCase{"ObstructionShort", 59, 2, true, 15, 14, 15, 17},
        // Whole-map buttons; "All Passable", "None Passable" and "Simple Maze" texture the
        // map by height afterwards.
        ToolCase{"Fractal", 95, 1, false}, ToolCase{"Smooth", 96, 1, false}, ToolCase{"Flatten", 97, 1, false},
        ToolCase{"HeightAdjust", 101, 1, false}, ToolCase{"TextureMap", 94, 1, false},
        ToolCase{"AllPassable", 98, 2, false}, ToolCase{"NonePassable", 99, 2, false},
        ToolCase{"SimpleMaze", 100, 2, false}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::tools_test
