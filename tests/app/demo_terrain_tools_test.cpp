// Terrain tools: brush strokes of the left button, the per-tool brush and texture settings,
// the height-band list, and the commit that keeps the level's grid, the terrain and the
// simulation's cells in step.
#include <string>
#include <vector>

#include "tests/app/demo_tools_test_support.h"
#include "tests/pathfinding/simulation/map_marks.h"

namespace qv::tools_test {
namespace {

uint32_t TextureOf(uint32_t cell) { return (cell >> 8) & 0x3fu; }
uint32_t HeightOf(uint32_t cell) { return cell & 0xffu; }

class TerrainToolTest : public DemoSceneTest {
 public:
  Scenario MakeScenario() override {
    Scenario s;
    // Gentle slopes; one dirt cell at (8, 4).
    s.cell = [](int32_t row, int32_t column) {
      return Cell(static_cast<uint32_t>(row + column), row == 8 && column == 4 ? kDirt0 : kGrass0);
    };
    return s;
  }
  void UseTool(int tool) {
    GuiEvent(tool);
    Frame();
  }
  const uint32_t* TerrainCells() { return Terrain().GetEditGrid().Cells(); }
  uint32_t TerrainCell(int32_t row, int32_t column) { return TerrainCells()[row * kColumns + column]; }
  std::vector<uint32_t> TerrainSnapshot() { return std::vector<uint32_t>(TerrainCells(), TerrainCells() + kRows * kColumns); }
  // The ground height of a tile centre (heights are byte / 16 in world units).
  D3DXVECTOR2 On(int32_t row, int32_t column) {
    return TileCentre(row, column, static_cast<float>(HeightOf(TerrainCell(row, column))) / 16.0f);
  }
  // The three copies agree: the level's grid and the simulation's cells hold the terrain's
  // cells (the simulation's with its agents' marks on top, and the obstruction of its
  // buildings).
  void ExpectCopiesInStep() {
    const uint32_t* level = Level().GetGridData().Cells();
    for (int i = 0; i < kRows * kColumns; ++i) ASSERT_EQ(level[i], TerrainCells()[i]) << i;
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*Simulation().Map(), TerrainCells(), Simulation()));
  }
};

struct BrushCase {
  int tool;
  float brushSize;
  int32_t brush;
};

class BrushChoiceTest : public TerrainToolTest, public ::testing::WithParamInterface<BrushCase> {};

TEST_P(BrushChoiceTest, ToolsChooseTheirBrush) {
  const BrushCase c = GetParam();
  Scene().m_fBrushSize = c.brushSize;
  UseTool(c.tool);
  Press(On(16, 16));
  EXPECT_TRUE(Scene().m_boStrokeActive);
  EXPECT_EQ(Terrain().GetTerrainEditGrid().GetCurrentBrush(), c.brush);
  Release(On(16, 16));
  EXPECT_FALSE(Scene().m_boStrokeActive);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BrushChoiceTest,
    ::testing::Values(BrushCase{110, 0.0f, 1}, BrushCase{110, 1.0f, 1}, BrushCase{111, 2.0f, 2}, BrushCase{112, 3.0f, 3},
                      BrushCase{112, 9.0f, 3}, BrushCase{52, 0.0f, 2}, BrushCase{53, 3.0f, 4}, BrushCase{54, 1.0f, 4},
                      BrushCase{59, 3.0f, 0}));

TEST_F(TerrainToolTest, MoundRaisesAndTrenchLowersAndEachCommits) {
  const uint32_t before = HeightOf(TerrainCell(16, 16));
  UseTool(112);
  Click(On(16, 16));
  EXPECT_GT(HeightOf(TerrainCell(16, 16)), before);
  EXPECT_TRUE(Terrain().GetTerrainEditGrid().GetRaise());
  ExpectCopiesInStep();

  UseTool(111);
  Click(On(16, 16));
  Click(On(16, 16));
  EXPECT_LT(HeightOf(TerrainCell(16, 16)), before);
  EXPECT_FALSE(Terrain().GetTerrainEditGrid().GetRaise());
  ExpectCopiesInStep();
}

TEST_F(TerrainToolTest, PaintTakesTheTextureOfTheCellWhereTheStrokeBegins) {
  Scene().m_fBrushSize = 1.0f;
  UseTool(110);
  Drag(On(8, 4), On(8, 12), 8);
  for (int32_t k = 4; k <= 12; ++k) EXPECT_EQ(TextureOf(TerrainCell(8, k)), kDirt0) << k;
  EXPECT_EQ(App().GetTextureDeviceCache()->GetPaintTexture(), static_cast<int32_t>(kDirt0));
  EXPECT_EQ(TextureOf(TerrainCell(20, 20)), kGrass0);
  ExpectCopiesInStep();
}

TEST_F(TerrainToolTest, ToolTexturesComeFromTheCacheByName) {
  struct Case {
    int tool;
    int32_t texture;
  };
  for (const Case c : {Case{52, kRock0}, Case{53, kGrass0}, Case{54, kRough0}}) {
    UseTool(c.tool);
    Press(On(16, 16));
    EXPECT_EQ(App().GetTextureDeviceCache()->GetPaintTexture(), c.texture) << c.tool;
    EXPECT_EQ(Terrain().GetTerrainEditGrid().GetPaintTexture(), static_cast<uint32_t>(c.texture)) << c.tool;
    Release(On(16, 16));
  }
}

class NoRockTest : public TerrainToolTest {
 public:
  Scenario MakeScenario() override {
    Scenario s = TerrainToolTest::MakeScenario();
    s.textures = {"dirt0", "grass0", "rough0"};
    return s;
  }
};

TEST_F(NoRockTest, MountainPaintsTextureZeroWithoutRock) {
  UseTool(52);
  Press(On(16, 16));
  EXPECT_EQ(App().GetTextureDeviceCache()->GetPaintTexture(), 0);
  EXPECT_EQ(Terrain().GetTerrainEditGrid().GetPaintTexture(), 0u);
  Release(On(16, 16));
  // "Plain" finds grass0 before any dirt.
  UseTool(53);
  Press(On(16, 16));
  EXPECT_EQ(App().GetTextureDeviceCache()->GetPaintTexture(), 1);
  Release(On(16, 16));
}

TEST_F(TerrainToolTest, PlainAlsoTexturesByHeightAndTwoUndosRestoreTheTerrain) {
  const std::vector<uint32_t> before = TerrainSnapshot();
  const int records = Terrain().GetUndoStack().UndoCount();
  UseTool(53);
  Click(On(20, 20));
  EXPECT_LT(HeightOf(TerrainCell(20, 20)), HeightOf(before[20 * kColumns + 20]));
  // The stroke and the whole-map texturing: two undo records.
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 2);
  ExpectCopiesInStep();

  Key('Z', true);
  Key('Z', true);
  const std::vector<uint32_t> after = TerrainSnapshot();
  for (int i = 0; i < kRows * kColumns; ++i) {
    // The rough flag is derived again at every commit.
    ASSERT_EQ(after[i] & ~qv::kCellRoughFlag, before[i] & ~qv::kCellRoughFlag) << i;
  }
  ExpectCopiesInStep();
}

// A drag off the terrain takes the stroke to the edge and no further: moving about off the
// terrain paints nothing, and the release there still commits.
TEST_F(TerrainToolTest, StrokeRunsToTheEdgeOffTheTerrainAndIsStillCommitted) {
  const std::vector<uint32_t> before = TerrainSnapshot();
  const int records = Terrain().GetUndoStack().UndoCount();
  Scene().m_fBrushSize = 1.0f;
  UseTool(112);
  Press(On(16, 4));
  Move(OffTerrain());  // left of the grid, about row 16
  for (int32_t c = 0; c <= 5; ++c) EXPECT_GT(HeightOf(TerrainCell(16, c)), HeightOf(before[16 * kColumns + c])) << c;
  const std::vector<uint32_t> atEdge = TerrainSnapshot();
  Move(D3DXVECTOR2(OffTerrain().x, 500.0f));
  EXPECT_EQ(TerrainSnapshot(), atEdge);
  Release(D3DXVECTOR2(OffTerrain().x, 500.0f));
  EXPECT_FALSE(Scene().m_boStrokeActive);
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 1);
  ExpectCopiesInStep();
}

TEST_F(TerrainToolTest, PressOffTheTerrainStartsNoStroke) {
  const int records = Terrain().GetUndoStack().UndoCount();
  UseTool(112);
  Press(OffTerrain());
  EXPECT_FALSE(Scene().m_boStrokeActive);
  Move(On(16, 16));
  Release(On(16, 16));
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records);
}

TEST_F(TerrainToolTest, ObstructionPaintsTheHexValueAndBlockedAgentsLeave) {
  Gui().SetControlText(60, "20000000");
  UseTool(59);
  Click(On(10, 10));  // unit A stands there
  EXPECT_EQ(Terrain().GetTerrainEditGrid().GetObstructionValue(), 0x20000000u);
  EXPECT_NE(TerrainCell(10, 10) & 0x20000000u, 0u);
  ExpectCopiesInStep();
  EXPECT_EQ(Object(0)->m_nState, kAgentRemoved);
  // The others hold their reservations again on the refreshed cells.
  EXPECT_EQ(Object(1)->m_nState, kAgentIdle);
  EXPECT_NE(MapCell(10, 14) & kAgentReservationBit, 0u);
  EXPECT_NE(MapCell(20, 20) & kAgentReservationBit, 0u);
  // Its box is hidden from the same frame on.
  EXPECT_TRUE(static_cast<BoxObject*>(NodeOf(Object(0))->Object())->IsHidden());
}

TEST_F(TerrainToolTest, ObstructionObstructsWithTheBoxAsItStarts) {
  // Nothing typed into the box: the tool, chosen and clicked, obstructs the cell.
  UseTool(59);
  Click(On(16, 16));
  EXPECT_EQ(Terrain().GetTerrainEditGrid().GetObstructionValue(), 0x20000000u);
  EXPECT_EQ(TerrainCell(16, 16) & 0xf8000000u, 0x20000000u);
  ExpectCopiesInStep();
}

TEST_F(TerrainToolTest, EmptyObstructionBoxPaintsZero) {
  Terrain().GetTerrainEditGrid().SetObstructionValue(0x20000000u);
  Gui().SetControlText(60, "");
  UseTool(59);
  Click(On(16, 16));
  EXPECT_EQ(Terrain().GetTerrainEditGrid().GetObstructionValue(), 0u);
  Gui().SetControlText(60, "zz");
  Click(On(16, 16));
  EXPECT_EQ(Terrain().GetTerrainEditGrid().GetObstructionValue(), 0u);
}

// One step of a stroke: a mouse message at a tile of row 16 (its key flags as the window
// system reports them after the message), or with message 0 a click on a tool's radio button;
// a frame follows each step.
struct StrokeStep {
  UINT message;
  WPARAM keys;
  int32_t column;
  int tool = 0;
};

struct Interleaving {
  const char* name;
  std::vector<StrokeStep> steps;
};

void PrintTo(const Interleaving& c, std::ostream* os) { *os << c.name; }

constexpr WPARAM kL = MK_LBUTTON;
constexpr WPARAM kR = MK_RBUTTON;

class StrokeInterleavingTest : public TerrainToolTest, public ::testing::WithParamInterface<Interleaving> {};

// A "Mound" stroke with other input woven into it ends in one commit, in the frame the left
// button is up at the latest: one undo record, the three copies in step. A second stroke
// over the same cell then stacks on it, and two undos give back the cell as it was.
TEST_P(StrokeInterleavingTest, StrokeEndsInOneCommit) {
  const Interleaving& c = GetParam();
  const std::vector<uint32_t> before = TerrainSnapshot();
  const int records = Terrain().GetUndoStack().UndoCount();
  D3DXVECTOR2 at[20];
  for (int32_t k = 14; k < 20; ++k) at[k] = On(16, k);
  UseTool(112);
  for (const StrokeStep& step : c.steps) {
    if (step.message == 0) {
      GuiEvent(step.tool);
    } else {
      Send(step.message, step.keys, at[step.column]);
    }
    Frame();
  }
  EXPECT_FALSE(Scene().m_boStrokeActive);
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 1);
  EXPECT_GT(HeightOf(TerrainCell(16, 16)), HeightOf(before[16 * kColumns + 16]));
  ExpectCopiesInStep();

  UseTool(112);
  const uint32_t afterFirst = TerrainCell(16, 16);
  Click(at[16]);
  EXPECT_GT(HeightOf(TerrainCell(16, 16)), HeightOf(afterFirst));
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 2);
  ExpectCopiesInStep();

  Key('Z', true);
  EXPECT_EQ(TerrainCell(16, 16) & ~qv::kCellRoughFlag, afterFirst & ~qv::kCellRoughFlag);
  Key('Z', true);
  const std::vector<uint32_t> after = TerrainSnapshot();
  for (int i = 0; i < kRows * kColumns; ++i) {
    ASSERT_EQ(after[i] & ~qv::kCellRoughFlag, before[i] & ~qv::kCellRoughFlag) << i;
  }
  ExpectCopiesInStep();
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, StrokeInterleavingTest,
    ::testing::Values(
        Interleaving{"RightClickInside",
                     {{WM_LBUTTONDOWN, kL, 16}, {WM_RBUTTONDOWN, kL | kR, 16}, {WM_RBUTTONUP, kL, 16}, {WM_LBUTTONUP, 0, 16}}},
        Interleaving{"LeftUpFirst",
                     {{WM_LBUTTONDOWN, kL, 16}, {WM_RBUTTONDOWN, kL | kR, 16}, {WM_LBUTTONUP, kR, 16}, {WM_RBUTTONUP, 0, 16}}},
        Interleaving{"DragsAroundTheRightPress",
                     {{WM_LBUTTONDOWN, kL, 16},
                      {WM_MOUSEMOVE, kL, 17},
                      {WM_RBUTTONDOWN, kL | kR, 17},
                      {WM_MOUSEMOVE, kL | kR, 18},
                      {WM_RBUTTONUP, kL, 18},
                      {WM_MOUSEMOVE, kL, 17},
                      {WM_LBUTTONUP, 0, 17}}},
        Interleaving{"SelectToolChosenMidStroke",
                     {{WM_LBUTTONDOWN, kL, 16},
                      {WM_MOUSEMOVE, kL, 17},
                      {0, 0, 0, DemoSceneManager::kToolTestMovement},
                      {WM_MOUSEMOVE, kL, 18},
                      {WM_LBUTTONUP, 0, 18}}},
        // No tool runs in the demonstration; the left release then stops it.
        Interleaving{"DemonstrationStartedMidStroke",
                     {{WM_LBUTTONDOWN, kL, 16},
                      {WM_MOUSEMOVE, kL, 17},
                      {0, 0, 0, 137},
                      {WM_MOUSEMOVE, kL, 18},
                      {WM_LBUTTONUP, 0, 18}}},
        // "Paint" paints nothing until its own press.
        Interleaving{"PaintChosenMidStroke",
                     {{WM_LBUTTONDOWN, kL, 16},
                      {WM_MOUSEMOVE, kL, 17},
                      {0, 0, 0, 110},
                      {WM_MOUSEMOVE, kL, 16},
                      {WM_LBUTTONUP, 0, 16}}}),
    [](const ::testing::TestParamInfo<Interleaving>& info) { return std::string(info.param.name); });

// The frame that sees the left button up commits: the copies agree straight after it, whether
// the mapper reports the release or not.
TEST_F(TerrainToolTest, CommitComesInTheFrameTheLeftButtonIsUp) {
  const int records = Terrain().GetUndoStack().UndoCount();
  UseTool(112);
  const D3DXVECTOR2 p = On(16, 16);
  Send(WM_LBUTTONDOWN, kL, p);
  Frame();
  Send(WM_RBUTTONDOWN, kL | kR, p);
  Frame();
  EXPECT_TRUE(Scene().m_boStrokeActive);
  Send(WM_LBUTTONUP, kR, p);
  Frame();
  EXPECT_FALSE(Scene().m_boStrokeActive);
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 1);
  ExpectCopiesInStep();
  Send(WM_RBUTTONUP, 0, p);
  Frame();
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 1);
}

// A release that never arrives (let go outside the window): the next mouse message tells the
// button is up, and that frame commits.
TEST_F(TerrainToolTest, LostReleaseStillEndsTheStroke) {
  const int records = Terrain().GetUndoStack().UndoCount();
  UseTool(112);
  Press(On(16, 16));
  Move(On(16, 17));
  EXPECT_TRUE(Scene().m_boStrokeActive);
  Send(WM_MOUSEMOVE, 0, On(16, 18));
  Frame();
  EXPECT_FALSE(Scene().m_boStrokeActive);
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 1);
  ExpectCopiesInStep();
}

// Press and release between two frames: whether the press is reported in the first frame
// (the release then coming a frame late) or not at all, no stroke stays open after that frame,
// and a stroke that began is committed once.
TEST_F(TerrainToolTest, ClickWithinOneFrameLeavesNoStrokeOpen) {
  const uint32_t before = TerrainCell(16, 16);
  const int records = Terrain().GetUndoStack().UndoCount();
  UseTool(112);
  const D3DXVECTOR2 p = On(16, 16);
  Send(WM_LBUTTONDOWN, kL, p);
  Send(WM_LBUTTONUP, 0, p);
  Frame();
  EXPECT_FALSE(Scene().m_boStrokeActive);
  ExpectCopiesInStep();
  Frame();
  EXPECT_FALSE(Scene().m_boStrokeActive);
  const int made = Terrain().GetUndoStack().UndoCount() - records;
  EXPECT_LE(made, 1);
  EXPECT_EQ(HeightOf(TerrainCell(16, 16)) > HeightOf(before), made == 1);
  ExpectCopiesInStep();
}

// The press is read in a frame whose input already holds the release (it came after the
// mapper's update, or the mapper reports it a frame late): the stroke begins and is committed
// in that frame, and the late release changes nothing.
TEST_F(TerrainToolTest, PressReadAfterTheButtonWentUpCommitsInThatFrame) {
  const uint32_t before = TerrainCell(16, 16);
  const int records = Terrain().GetUndoStack().UndoCount();
  UseTool(112);
  const D3DXVECTOR2 p = On(16, 16);
  Send(WM_LBUTTONDOWN, kL, p);
  Mapper().Update();
  ASSERT_TRUE(Actions()[qv::kActionLeftPress]);
  Send(WM_LBUTTONUP, 0, p);
  Scene().OnFrameMove(app_.get());
  Scene().OnFrameRender(app_.get());
  EXPECT_FALSE(Scene().m_boStrokeActive);
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 1);
  EXPECT_GT(HeightOf(TerrainCell(16, 16)), HeightOf(before));
  ExpectCopiesInStep();
  Frame();
  EXPECT_TRUE(Actions()[qv::kActionLeftRelease]);
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 1);
  ExpectCopiesInStep();
}

// An undo while the left button still paints commits the stroke first and then undoes it:
// the terrain is as before the stroke, with the stroke's record ready to redo.
TEST_F(TerrainToolTest, UndoDuringAStrokeUndoesTheStrokeSoFar) {
  const std::vector<uint32_t> before = TerrainSnapshot();
  const int records = Terrain().GetUndoStack().UndoCount();
  UseTool(112);
  Press(On(16, 16));
  Move(On(16, 18));
  ASSERT_NE(TerrainSnapshot(), before);
  Key('Z', true);
  EXPECT_FALSE(Scene().m_boStrokeActive);
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records);
  EXPECT_EQ(Terrain().GetUndoStack().RedoCount(), 1);
  Move(On(16, 19));
  Release(On(16, 19));
  const std::vector<uint32_t> after = TerrainSnapshot();
  for (int i = 0; i < kRows * kColumns; ++i) {
    ASSERT_EQ(after[i] & ~qv::kCellRoughFlag, before[i] & ~qv::kCellRoughFlag) << i;
  }
  ExpectCopiesInStep();
  Key('Y', true);
  EXPECT_GT(HeightOf(TerrainCell(16, 16)), HeightOf(before[16 * kColumns + 16]));
  ExpectCopiesInStep();
}

class HeightBandTest : public TerrainToolTest {
 public:
  Scenario MakeScenario() override {
    Scenario s = TerrainToolTest::MakeScenario();
    s.textures.clear();
    for (const char* kind : {"rock", "rough", "dirt", "grass"}) {
      for (int i = 5; i >= 0; --i) {
        const std::string name = std::string(kind) + std::to_string(i);
        if (name != "rough2") s.textures.push_back(name);
      }
    }
    return s;
  }
};

TEST_F(HeightBandTest, BandListHoldsTheTexturesFoundInBandOrder) {
  Scene().UpdateHeightBandTextures(&App());
  const HeightBandTextureList& bands = Terrain().GetTerrainEditGrid().HeightBandTextures();
  ASSERT_EQ(bands.Count(), 23);
  const TextureDeviceCache& cache = *App().GetTextureDeviceCache();
  EXPECT_EQ(static_cast<int>(bands.At(0)), cache.FindTexture("grass0"));
  EXPECT_EQ(static_cast<int>(bands.At(6)), cache.FindTexture("dirt0"));
  EXPECT_EQ(static_cast<int>(bands.At(14)), cache.FindTexture("rough3"));
  EXPECT_EQ(static_cast<int>(bands.At(22)), cache.FindTexture("rock5"));
}

TEST_F(TerrainToolTest, BandListIsReplacedNotAppended) {
  Scene().UpdateHeightBandTextures(&App());
  Scene().UpdateHeightBandTextures(&App());
  EXPECT_EQ(Terrain().GetTerrainEditGrid().HeightBandTextures().Count(), 4);
}

}  // namespace
}  // namespace qv::tools_test
