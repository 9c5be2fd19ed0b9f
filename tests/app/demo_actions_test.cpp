// The action handler: each action's effect, the fixed order in which several run in one frame,
// and the commit after every whole-map operation, undo and redo.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/demo_tools_test_support.h"
#include "tests/pathfinding/simulation/map_marks.h"

namespace qv::tools_test {
namespace {

// The height is the low 8 bits of a cell.
uint32_t HeightOf(uint32_t cell) { return cell & 0xffu; }
// The texture is the 6 bits above the height byte, so shifting by 8 and masking with 0x3f drops
// both the height and anything above bit 13.
uint32_t TextureOf(uint32_t cell) { return (cell >> 8) & 0x3fu; }

std::vector<std::string> g_openedPages;

class ActionTest : public DemoSceneTest {
 public:
  Scenario MakeScenario() override {
    Scenario s;
    // Heights rise with the column: 0 at column 0, 186 at column 31; all grass, so the high
    // columns become rough (rock) only when textured by height.
    s.cell = [](int32_t, int32_t column) { return Cell(static_cast<uint32_t>(column * 6), kGrass0); };
    // Three units with velocity 1 at (10, 2), (12, 4) and (10, 30), and one building with velocity
    // 0 at (20, 6). The unit on column 30 stands on the high ground that texturing by height turns
    // rough.
    s.objects = {{1, 1.0f, 10, 2}, {1, 1.0f, 12, 4}, {1, 1.0f, 10, 30}, {2, 0.0f, 20, 6}};
    return s;
  }
  // The actions raised alone in a frame of their own, then the handler.
  void Raise(std::initializer_list<int> actions) {
    // Every action flag is cleared first, so a flag raised by an earlier call cannot run again in
    // this frame.
    for (int i = 0; i < InputMapper::kActionCount; ++i) Actions()[i] = false;
    for (int a : actions) Actions()[a] = true;
    Scene().HandleActions(&App());
  }
  const uint32_t* TerrainCells() { return Terrain().GetEditGrid().Cells(); }
  // Copies the cells rather than keeping the pointer, because the edit grid is changed in place by
  // the next action.
  std::vector<uint32_t> TerrainSnapshot() { return std::vector<uint32_t>(TerrainCells(), TerrainCells() + kRows * kColumns); }
  // The commit is seen in two places. The level's grid must equal the terrain edit grid cell for
  // cell, and the simulation map must be the terrain plus the object marks.
  void ExpectCopiesInStep() {
    const uint32_t* level = Level().GetGridData().Cells();
    for (int i = 0; i < kRows * kColumns; ++i) ASSERT_EQ(level[i], TerrainCells()[i]) << i;
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*Simulation().Map(), TerrainCells(), Simulation()));
  }
  void MoveCamera(float x) {
    // Both fields get the same x, so the camera's current and last positions agree.
    Motion().X.value = x;
    Motion().lastX = x;
  }
};

struct WholeMapCase {
  const char* name;
  int action;
  std::function<void(ActionTest&, const std::vector<uint32_t>& before)> check;
};

class WholeMapActionTest : public ActionTest, public ::testing::WithParamInterface<WholeMapCase> {};

TEST_P(WholeMapActionTest, RunsRecordedForUndoAndCommitted) {
  const WholeMapCase& c = GetParam();
  const std::vector<uint32_t> before = TerrainSnapshot();
  const int records = Terrain().GetUndoStack().UndoCount();
  Raise({c.action});
  // Each whole-map operation adds exactly one undo record.
  EXPECT_EQ(Terrain().GetUndoStack().UndoCount(), records + 1);
  c.check(*this, before);
  ExpectCopiesInStep();
  // The height bands were refreshed first: the scenario's four textures.
  EXPECT_EQ(Terrain().GetTerrainEditGrid().HeightBandTextures().Count(), 4);

  Raise({qv::kActionUndo});
  const std::vector<uint32_t> undone = TerrainSnapshot();
  // After undo only the height byte must match the snapshot. The texture bits are not compared.
  for (int i = 0; i < kRows * kColumns; ++i) ASSERT_EQ(undone[i] & 0xffu, before[i] & 0xffu) << i;
  ExpectCopiesInStep();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, WholeMapActionTest,
    ::testing::Values(
        WholeMapCase{"Flatten", qv::kActionFlatten,
                     [](ActionTest& t, const std::vector<uint32_t>&) {
                       for (int i = 0; i < kRows * kColumns; ++i) ASSERT_EQ(HeightOf(t.TerrainCells()[i]), 0u) << i;
                     }},
        WholeMapCase{"HeightAdjust", qv::kActionHeightAdjust,
                     [](ActionTest& t, const std::vector<uint32_t>& before) {
                       for (int i = 0; i < kRows * kColumns; ++i) {
                         const uint32_t h = HeightOf(before[i]);
                         // Heights drop by 16 and stop at 0. For example, column 2 goes from 12 to
                         // 0, and column 31 goes from 186 to 170.
                         ASSERT_EQ(HeightOf(t.TerrainCells()[i]), h > 16 ? h - 16 : 0u) << i;
                       }
                     }},
        WholeMapCase{"Smooth", qv::kActionSmooth,
                     [](ActionTest& t, const std::vector<uint32_t>& before) { EXPECT_NE(t.TerrainSnapshot(), before); }},
        WholeMapCase{"Fractal", qv::kActionFractal,
                     [](ActionTest& t, const std::vector<uint32_t>& before) { EXPECT_NE(t.TerrainSnapshot(), before); }},
        WholeMapCase{"Maze", qv::kActionMaze,
                     [](ActionTest& t, const std::vector<uint32_t>& before) { EXPECT_NE(t.TerrainSnapshot(), before); }},
        WholeMapCase{"TextureMap", qv::kActionTextureMap,
                     [](ActionTest& t, const std::vector<uint32_t>&) {
                       // Bands of 63 over the four textures, by the highest corner of a cell.
                       EXPECT_EQ(TextureOf(t.TerrainCells()[0]), kDirt0);
                       EXPECT_EQ(TextureOf(t.TerrainCells()[12]), kRough0);
                       EXPECT_EQ(TextureOf(t.TerrainCells()[kColumns - 2]), kRock0);
                     }}),
    [](const ::testing::TestParamInfo<WholeMapCase>& info) { return std::string(info.param.name); });

TEST_F(ActionTest, AllPassableFlattensThenTexturesInOneFrame) {
  // Both the flatten and the texturing finish within this single frame, so one Frame is enough to
  // see heights of 0 and grass everywhere.
  GuiEvent(98);
  Frame();
  for (int i = 0; i < kRows * kColumns; ++i) {
    ASSERT_EQ(HeightOf(TerrainCells()[i]), 0u) << i;
    ASSERT_EQ(TextureOf(TerrainCells()[i]), kGrass0) << i;
  }
  ExpectCopiesInStep();
}

TEST_F(ActionTest, NonePassableRaisesThenTextures) {
  GuiEvent(99);
  Frame();
  // Column 0 was height 0: now 32, textured for the band of 32 (dirt0, the second band).
  EXPECT_EQ(HeightOf(TerrainCells()[0]), 32u);
  EXPECT_EQ(TextureOf(TerrainCells()[0]), kDirt0);
  ExpectCopiesInStep();
}

TEST_F(ActionTest, AgentsOnCellsThatBecomeRoughLeaveInTheSameFrame) {
  ASSERT_EQ(Object(2)->m_nState, kAgentIdle);  // on column 30: high ground, still grass
  GuiEvent(94);  // "Texture Map"
  Frame();
  EXPECT_EQ(Object(2)->m_nState, kAgentRemoved);
  EXPECT_EQ(Object(0)->m_nState, kAgentIdle);
  // The untouched unit at (10, 2) still has its reservation mark on the map after the texturing.
  EXPECT_NE(MapCell(10, 2) & kAgentReservationBit, 0u);
  // The removed unit's box stays in the scene graph but is hidden.
  EXPECT_TRUE(static_cast<BoxObject*>(NodeOf(Object(2))->Object())->IsHidden());
}

TEST_F(ActionTest, RedoAfterUndoGivesTheEditBackAndCommits) {
  Raise({qv::kActionFlatten});
  const std::vector<uint32_t> flat = TerrainSnapshot();
  Raise({qv::kActionUndo});
  // Undo must move the terrain away from the flattened state before redo is checked.
  EXPECT_NE(TerrainSnapshot(), flat);
  Raise({qv::kActionRedo});
  EXPECT_EQ(TerrainSnapshot(), flat);
  ExpectCopiesInStep();
  // Nothing more to redo: the terrain stays and the commit still runs.
  Raise({qv::kActionRedo});
  EXPECT_EQ(TerrainSnapshot(), flat);
  ExpectCopiesInStep();
}

TEST_F(ActionTest, DemonstrationStartStopAndGui) {
  Raise({qv::kActionStartDemo});
  EXPECT_TRUE(Scene().m_boDemoRunning);
  Raise({qv::kActionHideGui});
  EXPECT_FALSE(Gui().m_boGuiVisible);
  // Stopping without camera keys leaves the camera where it is.
  MoveCamera(20.0f);
  Raise({qv::kActionStopDemo});
  EXPECT_FALSE(Scene().m_boDemoRunning);
  EXPECT_FLOAT_EQ(Motion().X.value, 20.0f);
}

TEST_F(ActionTest, StoppingWithCameraKeysMovesTheCameraToTheFirstKey) {
  MoveCamera(10.0f);
  Raise({qv::kActionCaptureKey});
  MoveCamera(30.0f);
  Raise({qv::kActionStartDemo});
  Raise({qv::kActionStopDemo});
  // Stopping returns the camera to the first key at 10, not to the 30 it was moved to.
  EXPECT_FLOAT_EQ(Motion().X.value, 10.0f);
}

TEST_F(ActionTest, CameraKeysWrapAroundAndCanBeModifiedAndDeleted) {
  for (float x : {10.0f, 20.0f, 30.0f}) {
    MoveCamera(x);
    Raise({qv::kActionCaptureKey});
  }
  EXPECT_EQ(Cinematic().GetKeyCount(), 3);
  Raise({qv::kActionLastKey});
  EXPECT_FLOAT_EQ(Motion().X.value, 30.0f);
  Raise({qv::kActionNextKey});  // after the last comes the first
  EXPECT_FLOAT_EQ(Motion().X.value, 10.0f);
  Raise({qv::kActionPrevKey});  // before the first comes the last
  EXPECT_FLOAT_EQ(Motion().X.value, 30.0f);
  Raise({qv::kActionFirstKey});
  EXPECT_FLOAT_EQ(Motion().X.value, 10.0f);

  MoveCamera(15.0f);
  // After FirstKey the current key is the first one, so modifying replaces its 10 with 15. The
  // FirstKey that follows shows 15 even though the camera stands at 25.
  Raise({qv::kActionModifyKey});
  MoveCamera(25.0f);
  Raise({qv::kActionFirstKey});
  EXPECT_FLOAT_EQ(Motion().X.value, 15.0f);
  Raise({qv::kActionDeleteKey});
  EXPECT_EQ(Cinematic().GetKeyCount(), 2);
}

TEST_F(ActionTest, KeyNavigationWithoutKeysLeavesTheCamera) {
  MoveCamera(12.0f);
  // All four navigation actions run in one frame with no keys. None of them may move the camera.
  Raise({qv::kActionFirstKey, qv::kActionLastKey, qv::kActionNextKey, qv::kActionPrevKey});
  EXPECT_FLOAT_EQ(Motion().X.value, 12.0f);
}

TEST_F(ActionTest, CaptionTextsAreAddedAndDeleted) {
  const int texts = Cinematic().m_DemoTexts.Count();
  Raise({qv::kActionAddText});
  EXPECT_EQ(Cinematic().m_DemoTexts.Count(), texts + 1);
  Raise({qv::kActionFirstText});
  Raise({qv::kActionNextText});
  Raise({qv::kActionPrevText});
  Raise({qv::kActionFirstText});
  // The delete follows a navigation back to the first text, and the count returns to its value
  // before the add.
  Raise({qv::kActionDeleteText});
  EXPECT_EQ(Cinematic().m_DemoTexts.Count(), texts);
}

TEST_F(ActionTest, ClearCommandsEmptiesTheRecording) {
  GuiEvent(51);
  Frame();
  // A click on the unit at (10, 2) and a right-click on an empty tile record exactly one command.
  Click(TileCentre(10, 2));
  RightClick(TileCentre(25, 16));
  ASSERT_EQ(Cinematic().m_Commands.Count(), 1);
  Raise({qv::kActionClearCommands});
  EXPECT_EQ(Cinematic().m_Commands.Count(), 0);
}

TEST_F(ActionTest, VelocitySliderReSpeedsTheSelectedUnitsAndDropsBuildings) {
  // Units at (10, 2) and (12, 4) and the building at (20, 6).
  Drag(ScreenOf(1.5f, 0.0f, 9.5f), ScreenOf(8.0f, 0.0f, 22.0f));
  ASSERT_EQ(Scene().m_Command.m_sources.Count(), 3);
  Gui().SetSliderValue(113, 4);
  GuiEvent(113);
  Frame();
  // The slider leaves the building out of the selection.
  ASSERT_EQ(Scene().m_Command.m_sources.Count(), 2);
  EXPECT_FLOAT_EQ(Object(0)->m_fAgentVelocity, 4.0f);
  EXPECT_FLOAT_EQ(Object(1)->m_fAgentVelocity, 4.0f);
  // The unit on column 30 was not selected, so it keeps its velocity of 1.
  EXPECT_FLOAT_EQ(Object(2)->m_fAgentVelocity, 1.0f);
  EXPECT_FLOAT_EQ(Object(3)->m_fAgentVelocity, 0.0f);

  Click(TileCentre(25, 16));  // empty selection
  Gui().SetSliderValue(113, 7);
  GuiEvent(113);
  Frame();
  // With nothing selected, the second slider value of 7 changes no velocity.
  EXPECT_FLOAT_EQ(Object(0)->m_fAgentVelocity, 4.0f);
  EXPECT_FLOAT_EQ(Object(2)->m_fAgentVelocity, 1.0f);
}

TEST_F(ActionTest, ScenarioSwitchRequests) {
  Raise({qv::kActionNextScenario});
  EXPECT_TRUE(App().m_boSwitchRequested);
  EXPECT_FALSE(App().m_boSwitchToUserScenario);
  // The flag is reset so that the second request can be seen on its own.
  App().m_boSwitchRequested = false;
  Raise({qv::kActionExperiment});
  EXPECT_TRUE(App().m_boSwitchRequested);
  EXPECT_TRUE(App().m_boSwitchToUserScenario);
}

TEST_F(ActionTest, SaveWritesTheCurrentScenario) {
  Cinematic().m_fScenarioInterval = 41.0f;
  Raise({qv::kActionSave});
  DataTreeReaderRef reader;
  ASSERT_TRUE(OpenScenarioFile(reader, "Test.QVLM"));
  DemoLevel saved;
  // The file is read back into a fresh level, so the interval can only come from what was saved.
  saved.Load(*reader, "Test.QVLM");
  EXPECT_FLOAT_EQ(saved.GetCinematicData().m_fScenarioInterval, 41.0f);
}

TEST_F(ActionTest, WebPageOpensTheMakersAddress) {
  g_openedPages.clear();
  qv::SetWebPageOpener([](const char* address) { g_openedPages.push_back(address); });
  GuiEvent(104);
  Frame();
  ASSERT_EQ(g_openedPages.size(), 1u);
  EXPECT_EQ(g_openedPages[0], qv::kMakerWebPageAddress);
}

// The children of this process that have ended and not been waited for.
int ZombieChildren() {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // The command name sits in parentheses and may itself hold spaces or ')'. Splitting after the
    // last ')' leaves the state and then the parent pid as the first two fields.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 1));
    char state = 0;
    long parent = 0;
    fields >> state >> parent;
    if (state == 'Z' && parent == static_cast<long>(getpid())) ++zombies;
  }
  return zombies;
}

// The desktop's opener (here a stand-in that notes the address and ends at once) runs for
// each press however quickly they come, and each is waited for when it ends.
TEST_F(ActionTest, EveryWebPageOpenerIsWaitedForWhenItEnds) {
  const std::filesystem::path bin = directory_ / "bin";
  std::filesystem::create_directory(bin);
  {
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\necho \"$1\" >> \"" << (directory_ / "opened").string() << "\"\n";
  }
  // owner_all makes the script executable; without it the shell could not run it as xdg-open.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Putting bin first on PATH makes this script the xdg-open that is found.
  ASSERT_EQ(setenv("PATH", (bin.string() + ":" + path).c_str(), 1), 0);
  for (int i = 0; i < 3; ++i) {
    GuiEvent(104);
    Frame();
  }
  const auto lines = [&] {
    std::ifstream in(directory_ / "opened");
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == qv::kMakerWebPageAddress ? 1 : 0;
    return n;
  };
  // Waits for the openers to run and be waited for; the bound is for a hang only.
  int zombies = -1;
  // The loop waits up to 6000 × 50 ms = 300 s. ZombieChildren is only called once three lines are
  // written, so zombies stays -1 and the test fails if the openers never all ran.
  for (int i = 0; i < 6000 && (lines() < 3 || (zombies = ZombieChildren()) != 0); ++i) usleep(50000);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(lines(), 3);
  EXPECT_EQ(zombies, 0);
}

TEST_F(ActionTest, TimingTestAndStartInOneFrame) {
  const int32_t number = qv::TimingFileNumber();
  // File number 0 gives the "000" in the expected file name. The old number is restored once the
  // frame has run.
  qv::SetTimingFileNumber(0);
  // Control 93 supplies the path prefix that the timing file name is appended to.
  Gui().SetControlText(93, (directory_.string() + "/timing_").c_str());
  // Both actions run in one frame: the timing file is written and the demonstration still starts.
  Raise({qv::kActionTimingTest, qv::kActionStartDemo});
  qv::SetTimingFileNumber(number);
  EXPECT_TRUE(std::filesystem::exists(directory_ / "timing_PathTiming000.csv"));
  EXPECT_TRUE(Scene().m_boDemoRunning);
}

// The handler runs also while the demonstration plays, but no tool does.
TEST_F(ActionTest, ActionsRunDuringTheDemonstration) {
  // The running flag is set directly instead of through the start action.
  Scene().m_boDemoRunning = true;
  GuiEvent(97);  // "Flatten"
  Frame();
  // The last column had height 186 before the frame, so a 0 there shows the flatten ran during the
  // demonstration.
  EXPECT_EQ(HeightOf(TerrainCells()[kColumns - 1]), 0u);
  EXPECT_TRUE(Scene().m_boDemoRunning);
}

}  // namespace
}  // namespace qv::tools_test
