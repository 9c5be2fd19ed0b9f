// Placement tools: units, buildings and trees put on the clicked tile, their marks in the
// simulation's cells, their boxes, and the footprints they refuse.
#include "tests/app/demo_tools_test_support.h"

namespace qv::tools_test {
namespace {

class PlacementTest : public DemoSceneTest {
 public:
  Scenario MakeScenario() override {
    Scenario s;
    // One rough cell (rock) at (5, 20).
    s.cell = [](int32_t row, int32_t column) { return Cell(0, row == 5 && column == 20 ? kRock0 : kGrass0); };
    return s;
  }
  void UseTool(int tool) {
    GuiEvent(tool);
    Frame();
  }
  Agent* Newest() { return Object(Simulation().ObjectCount() - 1); }
};

struct PlacementCase {
  int tool;
  int32_t size;
  bool moves;
};

class PlacementKindTest : public PlacementTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementKindTest, ClickPlacesOneObjectOfTheToolsKind) {
  const PlacementCase c = GetParam();
  Gui().SetSliderValue(113, 3);
  GuiEvent(113);
  UseTool(c.tool);
  const int before = Simulation().ObjectCount();
  const int boxesBefore = Scene().m_Boxes.Count();
  Click(TileCentre(4, 4));
  ASSERT_EQ(Simulation().ObjectCount(), before + 1);
  ASSERT_EQ(Scene().m_Boxes.Count(), boxesBefore + 1);

  Agent* agent = Newest();
  EXPECT_EQ(agent->m_nAgentSize, c.size);
  EXPECT_FLOAT_EQ(agent->m_fAgentVelocity, c.moves ? 3.0f : 0.0f);
  EXPECT_EQ(agent->m_uAgentObstructedTestMask, 0xb0000000u);
  // A building or tree obstructs its footprint whatever the collision setting.
  EXPECT_EQ(agent->m_uAgentReservedMask, c.moves ? 0x80000000u : 0xa0000000u);
  EXPECT_EQ(agent->m_nTargetTile, 4 * kColumns + 4);
  EXPECT_EQ(agent->ReservedTile(), 4 * kColumns + 4);
  EXPECT_EQ(agent->m_movement.heading, 0.0f);
  for (int32_t r = 0; r < kRows; ++r) {
    for (int32_t k = 0; k < kColumns; ++k) {
      const bool inside = r >= 4 && r < 4 + c.size && k >= 4 && k < 4 + c.size;
      if (r >= 10 || k >= 10) continue;  // the loaded objects stand beyond
      EXPECT_EQ((MapCell(r, k) & kAgentReservationBit) != 0, inside) << r << ", " << k;
      EXPECT_EQ((MapCell(r, k) & kAgentObstructionBit) != 0, inside && !c.moves) << r << ", " << k;
      // A unit holds the one cell its movement machine stands on.
      EXPECT_EQ((MapCell(r, k) & kAgentOccupyBit) != 0, c.moves && r == 4 && k == 4) << r << ", " << k;
    }
  }

  // Its box comes right after the terrain node and is the object's.
  const BoxNodePair& pair = Scene().m_Boxes[Scene().m_Boxes.Count() - 1];
  SGLink* terrainLink = Scene().GetSceneGraph().Root()->FirstChild();
  ASSERT_NE(terrainLink->Next(), nullptr);
  EXPECT_EQ(terrainLink->Next()->Node(), pair.node);
  EXPECT_EQ(pair.node->id, static_cast<int32_t>(agent->m_uObjectID));
  EXPECT_EQ(static_cast<SGObjectNode*>(pair.node)->Object(), pair.box.Get());
  // After the frame's box update it stands on the ground with its kind's height.
  EXPECT_FLOAT_EQ(pair.box->Min().x, 4.4f);
  EXPECT_FLOAT_EQ(pair.box->Max().x, 4.0f + static_cast<float>(c.size) - 0.4f);
  EXPECT_FLOAT_EQ(pair.box->Max().y - pair.box->Min().y, c.moves ? 1.0f : 12.0f);
}

INSTANTIATE_TEST_SUITE_P(Tools, PlacementKindTest,
                         ::testing::Values(PlacementCase{55, 1, true}, PlacementCase{56, 2, true},
                                           PlacementCase{57, 4, false}, PlacementCase{58, 2, false}));

TEST_F(PlacementTest, NewBoxStartsAsAUnitBoxOnItsTile) {
  // A click's own frame already runs the box update; the first bounds show right after a
  // direct placement.
  Scene().PlaceBuilding(20 * kColumns + 4);
  const BoxNodePair& pair = Scene().m_Boxes[Scene().m_Boxes.Count() - 1];
  EXPECT_FLOAT_EQ(pair.box->Min().x, 4.0f);
  EXPECT_FLOAT_EQ(pair.box->Min().z, 20.0f);
  EXPECT_FLOAT_EQ(pair.box->Max().x, 5.0f);
  EXPECT_FLOAT_EQ(pair.box->Max().y, 1.0f);
  EXPECT_FLOAT_EQ(pair.box->Max().z, 21.0f);
}

TEST_F(PlacementTest, ReleaseOverTheSameTileFindsItTaken) {
  UseTool(55);
  const int before = Simulation().ObjectCount();
  Press(TileCentre(4, 4));
  EXPECT_EQ(Simulation().ObjectCount(), before + 1);
  Release(TileCentre(4, 4));
  EXPECT_EQ(Simulation().ObjectCount(), before + 1);
}

TEST_F(PlacementTest, ClicksBetweenTwoFramesEachPlaceAUnit) {
  UseTool(55);
  const int before = Simulation().ObjectCount();
  for (const D3DXVECTOR2& p : {TileCentre(4, 4), TileCentre(4, 8), TileCentre(8, 4)}) {
    Send(WM_MOUSEMOVE, 0, p);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, p);
    Send(WM_LBUTTONUP, 0, p);
  }
  // Each press and each release in a frame of its own.
  for (int frame = 0; frame < 6; ++frame) Frame();
  EXPECT_EQ(Simulation().ObjectCount(), before + 3);
  for (const auto& [row, column] : {std::pair{4, 4}, std::pair{4, 8}, std::pair{8, 4}}) {
    EXPECT_NE(MapCell(row, column) & kAgentOccupyBit, 0u) << row << ", " << column;
  }
}

TEST_F(PlacementTest, DragLaysUnitsAlongItsWay) {
  UseTool(55);
  const int before = Simulation().ObjectCount();
  Drag(TileCentre(4, 2), TileCentre(4, 7), 5);
  // Press on column 2, a drag event on each of columns 3 to 7, the release again on 7.
  ASSERT_EQ(Simulation().ObjectCount(), before + 6);
  for (int32_t k = 2; k <= 7; ++k) EXPECT_NE(MapCell(4, k) & kAgentOccupyBit, 0u) << k;
}

TEST_F(PlacementTest, RefusedFootprints) {
  UseTool(57);
  const int before = Simulation().ObjectCount();
  // The last three rows and columns leave no room for a 4 x 4 footprint.
  Click(TileCentre(kRows - 3, 4));
  Click(TileCentre(4, kColumns - 2));
  // A loaded unit's tile, a footprint reaching over the rough cell, and no terrain at all.
  Click(TileCentre(9, 8));
  Click(TileCentre(3, 18));
  Click(OffTerrain());
  EXPECT_EQ(Simulation().ObjectCount(), before);
  UseTool(55);
  Click(TileCentre(5, 20));
  EXPECT_EQ(Simulation().ObjectCount(), before);
  // A building fits with its last row and column on the grid's last ones.
  UseTool(57);
  Click(TileCentre(kRows - 4, kColumns - 4 - 6));
  EXPECT_EQ(Simulation().ObjectCount(), before + 1);
}

// A building and a tree placed with the tools stay obstacles whatever the collision setting:
// their footprints keep the obstruction bit, which units' searches avoid, and no unit is
// placed inside them.
TEST_F(PlacementTest, BuildingsAndTreesStayObstaclesWhileCollisionIsSwitched) {
  UseTool(57);
  Click(TileCentre(4, 4));
  UseTool(58);
  Click(TileCentre(4, 12));
  const int32_t placed = Simulation().ObjectCount();
  for (const bool collision : {true, false, true}) {
    SCOPED_TRACE(collision);
    Gui().SetCheckBoxChecked(124, collision);  // "Collision Detection"
    GuiEvent(124);
    Frame();
    ASSERT_EQ(Simulation().CollisionDetect(), collision);
    for (int32_t r = 4; r < 8; ++r) {
      for (int32_t k = 4; k < 8; ++k) EXPECT_NE(MapCell(r, k) & kAgentObstructionBit, 0u) << r << ", " << k;
    }
    for (int32_t r = 4; r < 6; ++r) {
      for (int32_t k = 12; k < 14; ++k) EXPECT_NE(MapCell(r, k) & kAgentObstructionBit, 0u) << r << ", " << k;
    }
    UseTool(55);
    Click(TileCentre(6, 6));
    Click(TileCentre(5, 13));
    EXPECT_EQ(Simulation().ObjectCount(), placed);
    EXPECT_EQ(IsFootprintFree(6 * kColumns + 6, 1, kAgentDefaultTestMask), 0);
  }
}

// With collision detection on a unit's reservation has no bit and it holds one cell: a
// building or tree is still not placed over any part of its footprint.
TEST_F(PlacementTest, NothingIsPlacedOverAUnitsFootprint) {
  Gui().SetCheckBoxChecked(124, true);  // "Collision Detection"
  GuiEvent(124);
  Frame();
  UseTool(56);  // "Unit Medium"
  Click(TileCentre(4, 4));
  const int32_t placed = Simulation().ObjectCount();
  ASSERT_EQ(Newest()->m_nAgentSize, 2);
  UseTool(57);
  Click(TileCentre(5, 5));
  UseTool(58);
  Click(TileCentre(3, 5));
  UseTool(55);
  Click(TileCentre(5, 5));
  EXPECT_EQ(Simulation().ObjectCount(), placed);
  UseTool(58);
  Click(TileCentre(4, 6));  // beside it
  EXPECT_EQ(Simulation().ObjectCount(), placed + 1);
}

TEST_F(PlacementTest, UnitsTakeTheVelocityOfTheSliderAtTheirPlacement) {
  UseTool(55);
  Gui().SetSliderValue(113, 2);
  GuiEvent(113);
  Click(TileCentre(3, 3));
  Agent* first = Newest();
  Gui().SetSliderValue(113, 5);
  GuiEvent(113);
  Click(TileCentre(3, 6));
  EXPECT_FLOAT_EQ(first->m_fAgentVelocity, 2.0f);
  EXPECT_FLOAT_EQ(Newest()->m_fAgentVelocity, 5.0f);
}

TEST_F(PlacementTest, PlacedObjectsCanBeSelectedAndOrdered) {
  UseTool(55);
  Click(TileCentre(3, 3));
  Agent* unit = Newest();
  UseTool(50);
  Click(ScreenOf(3.5f, 0.5f, 3.5f));
  ASSERT_EQ(Scene().m_Command.m_sources.Count(), 1);
  EXPECT_EQ(Scene().m_Command.m_sources.At(0).Get(), unit);
  RightClick(TileCentre(25, 5));
  EXPECT_NE(unit->ReservedTile(), 3 * kColumns + 3);
}

}  // namespace
}  // namespace qv::tools_test
