// Selection with the left button and movement orders with the right button, driven by window
// messages through the application into the demonstration scene manager.
#include <vector>

#include "tests/app/demo_tools_test_support.h"

namespace qv::tools_test {
namespace {

using SelectionTest = DemoSceneTest;

// Scenario objects: 0 (10, 10), 1 (10, 14), 2 (20, 20) units; 3 the building at (28, 28).
constexpr int kUnitA = 0;
constexpr int kUnitB = 1;
constexpr int kUnitC = 2;
constexpr int kBuilding = 3;

// An ordered agent reserves its new target at once (its path request may already have been
// served in the same frame).
bool Ordered(const Agent* agent, int32_t row, int32_t column) { return agent->ReservedTile() != row * kColumns + column; }

// Returns the agent's position among the command's sources, or -1 when it is not one, so
// membership can be checked without relying on the order the sources were taken in.
int SourceIndex(const Command& command, const Agent* agent) {
  for (int i = 0; i < command.m_sources.Count(); ++i) {
    if (command.m_sources.At(i).Get() == agent) return i;
  }
  return -1;
}

TEST_F(SelectionTest, LoadedObjectsHaveBoxesOnTheirTiles) {
  // The four loaded objects each get exactly one box, and the loop shows each object's node can be
  // found from the object.
  ASSERT_EQ(Simulation().ObjectCount(), 4);
  ASSERT_EQ(Scene().m_Boxes.Count(), 4);
  for (int i = 0; i < 4; ++i) ASSERT_NE(NodeOf(Object(i)), nullptr) << i;
  // The grid seen from above: every tile centre of the grid is inside the window.
  const D3DXVECTOR2 corner = TileCentre(0, 0);
  const D3DXVECTOR2 far = TileCentre(kRows - 1, kColumns - 1);
  EXPECT_GT(corner.x, 200.0f);
  EXPECT_LT(far.x, 824.0f);
  EXPECT_GT(std::min(corner.y, far.y), 100.0f);
  EXPECT_LT(std::max(corner.y, far.y), 668.0f);
}

TEST_F(SelectionTest, ClickSelectsTheAgentUnderTheCursorAndClickOnGroundEmptiesTheSelection) {
  // The height 0.5 aims at the middle of the unit's box rather than at the ground under it, so the
  // click picks the box.
  Click(ScreenOf(10.5f, 0.5f, 10.5f));
  EXPECT_TRUE(IsSelected(Object(kUnitA)));
  EXPECT_FALSE(IsSelected(Object(kUnitB)));
  EXPECT_FALSE(IsSelected(Object(kUnitC)));
  ASSERT_EQ(Scene().m_Command.m_sources.Count(), 1);
  EXPECT_EQ(Scene().m_Command.m_sources.At(0).Get(), Object(kUnitA));

  // Tile (5, 25) holds no object, so this click lands on ground and empties both the selection
  // marks and the command's sources.
  Click(TileCentre(5, 25));
  EXPECT_FALSE(IsSelected(Object(kUnitA)));
  EXPECT_EQ(Scene().m_Command.m_sources.Count(), 0);
}

TEST_F(SelectionTest, RectangleSelectsEveryObjectInsideIt) {
  // Rows 9 to 11, columns 9 to 15: units A and B, not C.
  Drag(ScreenOf(9.0f, 0.0f, 9.0f), ScreenOf(15.5f, 0.0f, 11.5f));
  EXPECT_TRUE(IsSelected(Object(kUnitA)));
  EXPECT_TRUE(IsSelected(Object(kUnitB)));
  EXPECT_FALSE(IsSelected(Object(kUnitC)));
  EXPECT_EQ(Scene().m_Command.m_sources.Count(), 2);
  EXPECT_GE(SourceIndex(Scene().m_Command, Object(kUnitA)), 0);
  EXPECT_GE(SourceIndex(Scene().m_Command, Object(kUnitB)), 0);
  // Once the button is released, the rectangle's node is hidden again.
  EXPECT_FALSE(Scene().GetSelectionToggle()->IsVisible());
}

TEST_F(SelectionTest, RectangleFollowsTheDragBeforeTheRelease) {
  Press(ScreenOf(9.0f, 0.0f, 9.0f));
  Move(ScreenOf(15.5f, 0.0f, 11.5f));
  EXPECT_TRUE(IsSelected(Object(kUnitB)));
  EXPECT_TRUE(Scene().GetSelectionToggle()->IsVisible());
  // Shrinking the drag to column 11 takes B out of the rectangle while A stays in, so the marks
  // are recomputed on each move and not only at the release.
  Move(ScreenOf(11.5f, 0.0f, 11.5f));
  EXPECT_TRUE(IsSelected(Object(kUnitA)));
  EXPECT_FALSE(IsSelected(Object(kUnitB)));
  // The sources are taken only at the release.
  EXPECT_EQ(Scene().m_Command.m_sources.Count(), 0);
  Release(ScreenOf(11.5f, 0.0f, 11.5f));
  EXPECT_EQ(Scene().m_Command.m_sources.Count(), 1);
}

// The targets the right click gives are those SimulationManager::ExecuteCommand gives for the
// same sources and tile.
TEST_F(SelectionTest, RightClickOnTheTerrainIssuesTheMoveCommand) {
  Drag(ScreenOf(9.0f, 0.0f, 9.0f), ScreenOf(15.5f, 0.0f, 11.5f));
  const int32_t tile = 25 * kColumns + 5;
  RightClick(TileCentre(25, 5));

  const Command& command = Scene().m_Command;
  EXPECT_EQ(command.m_command, kCommandMove);
  EXPECT_TRUE(command.m_boTileIDValid);
  EXPECT_EQ(command.m_uTileIDTarget, tile);
  const int32_t reservedA = Object(kUnitA)->ReservedTile();
  const int32_t reservedB = Object(kUnitB)->ReservedTile();
  // Only A and B were ordered: each reservation moved off its loaded tile, while C still reserves
  // (20, 20).
  EXPECT_NE(reservedA, 10 * kColumns + 10);
  EXPECT_NE(reservedB, 10 * kColumns + 14);
  EXPECT_EQ(Object(kUnitC)->ReservedTile(), 20 * kColumns + 20);

  // The same order given straight to a fresh copy of the scenario.
  Start(scenario_);
  // Start has reloaded the scenario, so A and B are back on their loaded tiles and the direct
  // order starts from the same state the right click did.
  Command direct;
  direct.m_command = kCommandMove;
  direct.AddSource(Object(kUnitA));
  direct.AddSource(Object(kUnitB));
  direct.m_boTileIDValid = true;
  direct.m_uTileIDTarget = tile;
  Simulation().ExecuteCommand(direct);
  // Equal reservations show that the right click handed ExecuteCommand the same sources and tile;
  // the test does not fix which tiles those are.
  EXPECT_EQ(Object(kUnitA)->ReservedTile(), reservedA);
  EXPECT_EQ(Object(kUnitB)->ReservedTile(), reservedB);
}

TEST_F(SelectionTest, RecordCommandsAlsoRecordsTheOrder) {
  // Tool 51 makes the same right click both order the unit and add one entry to the cinematic's
  // command list.
  GuiEvent(51);
  Frame();
  Click(ScreenOf(10.5f, 0.5f, 10.5f));
  RightClick(TileCentre(25, 5));
  EXPECT_EQ(Scene().m_nTool, 51);
  ASSERT_EQ(Cinematic().m_Commands.Count(), 1);

  // Back on tool 50 the right click still gives the order but records nothing, so the count stays
  // at 1.
  GuiEvent(50);
  Frame();
  RightClick(TileCentre(26, 5));
  EXPECT_EQ(Cinematic().m_Commands.Count(), 1);
}

TEST_F(SelectionTest, RightDragMarksTargetsButGivesNoOrder) {
  Click(ScreenOf(10.5f, 0.5f, 10.5f));
  // The right drag covers rows and columns 19 to 21, so C at (20, 20) is the only target marked.
  // Without a right click on a tile, m_command stays 0 and A keeps its reservation.
  RightPress(ScreenOf(19.0f, 0.0f, 19.0f));
  RightMove(ScreenOf(21.5f, 0.0f, 21.5f));
  RightRelease(ScreenOf(21.5f, 0.0f, 21.5f));
  const Command& command = Scene().m_Command;
  ASSERT_EQ(command.m_targets.Count(), 1);
  EXPECT_EQ(command.m_targets.At(0).Get(), Object(kUnitC));
  EXPECT_NE(NodeOf(Object(kUnitC))->flags & qv::kNodeMoveTarget, 0u);
  EXPECT_EQ(command.m_command, 0);
  EXPECT_FALSE(command.m_boTileIDValid);
  EXPECT_EQ(Object(kUnitA)->ReservedTile(), 10 * kColumns + 10);
  EXPECT_FALSE(Object(kUnitA)->m_boPathWanted);
}

TEST_F(SelectionTest, RightClickOffTheTerrainGivesNoOrder) {
  Click(ScreenOf(10.5f, 0.5f, 10.5f));
  // With no terrain under the cursor no tile is set, so no command is given and A gets no path
  // request.
  RightClick(OffTerrain());
  EXPECT_EQ(Scene().m_Command.m_command, 0);
  EXPECT_FALSE(Scene().m_Command.m_boTileIDValid);
  EXPECT_FALSE(Object(kUnitA)->m_boPathWanted);
}

TEST_F(SelectionTest, RightClickWithoutSelectionExecutesAnEmptyMove) {
  RightClick(TileCentre(25, 5));
  // Even with no sources, the command is set to move with a valid tile. The loop shows that no
  // object got a path request from it.
  EXPECT_EQ(Scene().m_Command.m_command, kCommandMove);
  EXPECT_TRUE(Scene().m_Command.m_boTileIDValid);
  EXPECT_EQ(Scene().m_Command.m_sources.Count(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Object(i)->m_boPathWanted) << i;
}

TEST_F(SelectionTest, RightPressSwitchesToTestMovementExceptFromRecordCommands) {
  GuiEvent(110);  // "Paint"
  Frame();
  EXPECT_EQ(Scene().m_nTool, 110);
  // A right press made while the paint tool (110) is active switches the tool to 50 before
  // anything else.
  RightPress(TileCentre(25, 5));
  EXPECT_EQ(Scene().m_nTool, 50);
  // The radio buttons show it.
  Gui().SetRadioButtonChecked(110);
  Scene().SyncControls();
  CDXUTRadioButton* select = Gui().GetDialog(GuiManager::kToolBar).GetRadioButton(50);
  ASSERT_NE(select, nullptr);
  EXPECT_TRUE(select->GetChecked());
  RightRelease(TileCentre(25, 5));

  // From tool 51 a right click leaves the tool unchanged, so recording is not interrupted.
  GuiEvent(51);
  Frame();
  RightClick(TileCentre(25, 5));
  EXPECT_EQ(Scene().m_nTool, 51);
}

TEST_F(SelectionTest, CtrlRectangleInvertsTheSelectionButKeepsTheSources) {
  Drag(ScreenOf(9.0f, 0.0f, 9.0f), ScreenOf(15.5f, 0.0f, 11.5f));
  // Over A, B (selected) and C (not).
  Drag(ScreenOf(9.0f, 0.0f, 9.0f), ScreenOf(21.5f, 0.0f, 21.5f), 4, true);
  // A and B flip off and C flips on; the Ctrl-rectangle flag on C is cleared once the drag ends.
  EXPECT_FALSE(IsSelected(Object(kUnitA)));
  EXPECT_FALSE(IsSelected(Object(kUnitB)));
  EXPECT_TRUE(IsSelected(Object(kUnitC)));
  EXPECT_EQ(NodeOf(Object(kUnitC))->flags & qv::kNodeInCtrlRect, 0u);

  // The sources still hold A and B from the first rectangle, so the order moves them and not C,
  // even though C is the one now shown selected.
  RightClick(TileCentre(25, 5));
  EXPECT_TRUE(Ordered(Object(kUnitA), 10, 10));
  EXPECT_TRUE(Ordered(Object(kUnitB), 10, 14));
  EXPECT_FALSE(Ordered(Object(kUnitC), 20, 20));
}

TEST_F(SelectionTest, BuildingsLeaveTheOrder) {
  Drag(ScreenOf(19.0f, 0.0f, 19.0f), ScreenOf(30.0f, 0.0f, 30.0f));
  EXPECT_TRUE(IsSelected(Object(kUnitC)));
  EXPECT_TRUE(IsSelected(Object(kBuilding)));
  EXPECT_EQ(Scene().m_Command.m_sources.Count(), 2);
  RightClick(TileCentre(5, 5));
  // The right click drops the building from the sources, leaving C alone to be ordered while the
  // building keeps its tile.
  ASSERT_EQ(Scene().m_Command.m_sources.Count(), 1);
  EXPECT_EQ(Scene().m_Command.m_sources.At(0).Get(), Object(kUnitC));
  EXPECT_TRUE(Ordered(Object(kUnitC), 20, 20));
  EXPECT_FALSE(Ordered(Object(kBuilding), 28, 28));
}

TEST_F(SelectionTest, DeleteRemovesTheSelectionAndItsBoxesHideNextFrame) {
  Click(ScreenOf(10.5f, 0.5f, 10.5f));
  ASSERT_NE(MapCell(10, 10) & kAgentReservationBit, 0u);
  Key(VK_DELETE);
  // Delete marks A removed and clears both its reservation and occupy bits at (10, 10), while B
  // stays idle.
  EXPECT_EQ(Object(kUnitA)->m_nState, kAgentRemoved);
  EXPECT_EQ(MapCell(10, 10) & (kAgentReservationBit | kAgentOccupyBit), 0u);
  EXPECT_EQ(Object(kUnitB)->m_nState, kAgentIdle);
  auto* box = static_cast<BoxObject*>(NodeOf(Object(kUnitA))->Object());
  EXPECT_TRUE(box->IsHidden());
  // A hidden box cannot be picked any more.
  Click(ScreenOf(10.5f, 0.5f, 10.5f));
  EXPECT_EQ(Scene().m_Command.m_sources.Count(), 0);
}

// A second Delete of the same sources must not clear marks that another agent made on the
// cells since.
TEST_F(SelectionTest, DeletingAnAlreadyRemovedAgentLeavesOtherMarksAlone) {
  Click(ScreenOf(10.5f, 0.5f, 10.5f));
  Key(VK_DELETE);
  Agent* other = Object(kUnitB);
  // B takes over A's old cell by hand; the second Delete, with the removed A still the only
  // source, must leave B's marks in place.
  other->ReserveTile(10 * kColumns + 10);
  other->OccupyTile(10 * kColumns + 10);
  Key(VK_DELETE);
  EXPECT_NE(MapCell(10, 10) & kAgentOccupyBit, 0u);
  EXPECT_NE(MapCell(10, 10) & kAgentReservationBit, 0u);
}

TEST_F(SelectionTest, DeleteAllRemovesEveryObject) {
  // Event 141 is the delete-all control; one frame applies it to all four objects, the building
  // included.
  GuiEvent(141);
  Frame();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Object(i)->m_nState, kAgentRemoved) << i;
}

// One guard case: the tool that is active, whether a demonstration runs, and whether both delete
// keys are expected to remove objects.
struct DeleteCase {
  int tool;
  bool demoRunning;
  bool removes;
};

class DeleteGuardTest : public DemoSceneTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteGuardTest, DeleteKeysWorkOnlyWithTheSelectionToolsAndNoDemonstration) {
  const DeleteCase c = GetParam();
  Click(ScreenOf(10.5f, 0.5f, 10.5f));
  ASSERT_EQ(Scene().m_Command.m_sources.Count(), 1);
  // The tool and the demonstration flag are set straight on the scene manager after the selection,
  // so only the guard in the delete handling decides the outcome.
  Scene().m_nTool = c.tool;
  Scene().m_boDemoRunning = c.demoRunning;
  Key(VK_DELETE);
  EXPECT_EQ(Object(kUnitA)->m_nState == kAgentRemoved, c.removes);
  // Delete-all is checked against C, which is not selected, so its removal can come only from
  // event 141 and not from the earlier Delete.
  GuiEvent(141);
  Frame();
  EXPECT_EQ(Object(kUnitC)->m_nState == kAgentRemoved, c.removes);
}

// Only tools 50 and 51 with no demonstration running allow deletion; painting (110), unit
// placement (55) and a running demonstration block both keys.
INSTANTIATE_TEST_SUITE_P(Tools, DeleteGuardTest,
                         ::testing::Values(DeleteCase{50, false, true}, DeleteCase{51, false, true},
                                           DeleteCase{110, false, false}, DeleteCase{55, false, false},
                                           DeleteCase{50, true, false}));

}  // namespace
}  // namespace qv::tools_test
