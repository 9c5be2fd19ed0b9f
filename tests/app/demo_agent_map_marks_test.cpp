// Agents that edits, orders and loads must not leave stuck or invisible: a unit painted over
// leaves the map at once, an order ends on its target in both path modes, a unit a file puts
// on obstruction comes back beside it, and a building that a load could not place holds
// nothing until a later load places it. The simulation runs on a
// fake clock advanced by the test, 30 frames a second.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/demo_tools_test_support.h"
#include "tests/pathfinding/simulation/map_marks.h"

namespace qv::tools_test {
namespace {

constexpr int kCollisionBox = 124;
constexpr int kInternalPathBox = 122;
constexpr int kObstructionTool = 59;
constexpr int kObstructionText = 60;
constexpr int kCreateAgentTool = 55;
constexpr int kTextureMapButton = 94;
constexpr int kSaveButton = 159;
constexpr uint32_t kObstructed = 0x20000000u;

class AgentMarksTest : public TimedSceneTest {
 public:
  void UseTool(int tool) {
    GuiEvent(tool);
    Frame();
  }
  int32_t Tile(int32_t row, int32_t column) const { return row * kColumns + column; }
  // Selects the unit idle on (row, column) and orders it to the target tile.
  void Order(int32_t row, int32_t column, int32_t targetRow, int32_t targetColumn) {
    Click(ScreenOf(static_cast<float>(column) + 0.5f, 0.5f, static_cast<float>(row) + 0.5f));
    ASSERT_EQ(Scene().m_Command.m_sources.Count(), 1);
    RightClick(TileCentre(targetRow, targetColumn));
  }
  bool BoxHidden(const Agent* agent) {
    const SGObjectNode* node = NodeOf(agent);
    return node && static_cast<BoxObject*>(node->Object())->IsHidden();
  }

  // The simulation's cells are the terrain's plus the marks of the objects on the map: the
  // cell each live unit holds and every live object's reserved footprint, nothing else.
  void ExpectOnlyLiveMarks() {
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*Simulation().Map(), Terrain().GetEditGrid().Cells(), Simulation()));
  }
};

// ---- A unit painted over ----

class PaintedOverTest : public AgentMarksTest, public ::testing::WithParamInterface<bool> {};

// Obstruction painted under and around a walking unit whose target stays free: the unit
// leaves the map with the stroke, and nothing of it stays on the cells.
TEST_P(PaintedOverTest, WalkingUnitLeavesTheMapWithTheStroke) {
  CheckBox(kCollisionBox, GetParam());
  Agent* unit = Object(0);  // (10, 10)
  Order(10, 10, 2, 10);
  Run(2.5);
  ASSERT_EQ(unit->m_nState, kAgentMoving);
  const int32_t row = unit->m_movement.currentCell / kColumns;
  const int32_t column = unit->m_movement.currentCell % kColumns;
  ASSERT_EQ(column, 10);
  ASSERT_TRUE(row > 4 && row < 10) << row;

  Gui().SetControlText(kObstructionText, "20000000");
  UseTool(kObstructionTool);
  Press(TileCentre(row - 1, column - 1));
  for (int32_t r = row - 1; r <= row + 1; ++r) {
    for (int32_t c = column - 1; c <= column + 1; ++c) Move(TileCentre(r, c));
  }
  Release(TileCentre(row + 1, column + 1));
  ASSERT_NE(MapCell(row, column) & kObstructed, 0u);
  ASSERT_EQ(MapCell(2, 10) & kObstructed, 0u);

  EXPECT_EQ(unit->m_nState, kAgentRemoved);
  EXPECT_TRUE(BoxHidden(unit));
  EXPECT_FALSE(unit->HoldsCell());
  EXPECT_EQ(unit->ReservedTile(), -1);
  ExpectOnlyLiveMarks();
  // The other units stay.
  EXPECT_EQ(Object(1)->m_nState, kAgentIdle);
  EXPECT_FALSE(BoxHidden(Object(1)));

  Run(3.0);
  EXPECT_EQ(unit->m_nState, kAgentRemoved);
  ExpectOnlyLiveMarks();
}

INSTANTIATE_TEST_SUITE_P(CollisionDetection, PaintedOverTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// ---- An order onto open ground ----

struct OrderCase {
  const char* name;
  bool internalPathMode;
  bool collision;
};

class OrderEndsOnTargetTest : public AgentMarksTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OrderEndsOnTargetTest, UnitArrivesOnItsTargetAndKeepsItReserved) {
  const OrderCase& c = GetParam();
  CheckBox(kCollisionBox, c.collision);
  CheckBox(kInternalPathBox, c.internalPathMode);
  ASSERT_EQ(Simulation().InternalPathMode, c.internalPathMode);
  Agent* unit = Object(0);  // (10, 10)
  const int32_t target = Tile(16, 4);
  Order(10, 10, 16, 4);
  EXPECT_EQ(unit->ReservedTile(), target);
  Run(15.0);

  EXPECT_TRUE(unit->IsMovementDone());
  EXPECT_EQ(unit->m_movement.currentCell, target);
  EXPECT_EQ(unit->m_movement.rowPosition, 16.0f);
  EXPECT_EQ(unit->m_movement.columnPosition, 4.0f);
  EXPECT_EQ(unit->m_nTargetTile, target);
  EXPECT_EQ(unit->ReservedTile(), target);
  // With collision detection off the reservation is a mark other searches avoid.
  EXPECT_EQ((MapCell(16, 4) & kAgentReservationBit) != 0, !c.collision);
  ExpectOnlyLiveMarks();
}

INSTANTIATE_TEST_SUITE_P(Modes, OrderEndsOnTargetTest,
                         ::testing::Values(OrderCase{"QueuedCollisionOff", false, false},
                                           OrderCase{"QueuedCollisionOn", false, true},
                                           OrderCase{"InternalCollisionOff", true, false},
                                           OrderCase{"InternalCollisionOn", true, true}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// ---- Objects a load places, and one it cannot ----

// A fifth unit saved on the first unit's tile, as a tight group leaves its members: both come
// back on the map, share the tile, and take orders.
class SharedTileLoadTest : public AgentMarksTest {
 public:
  Scenario MakeScenario() override {
    Scenario s;
    s.objects.push_back({1, 1.0f, 10, 10});
    return s;
  }
};

TEST_F(SharedTileLoadTest, BothUnitsComeBackOnTheTileAndTakeOrders) {
  ASSERT_EQ(Simulation().ObjectCount(), 5);
  for (const Agent* unit : {Object(0), Object(4)}) {
    EXPECT_FALSE(unit->m_boNotPlaced);
    EXPECT_EQ(unit->m_movement.currentCell, Tile(10, 10));
    EXPECT_EQ(unit->ReservedTile(), Tile(10, 10));
    ASSERT_NE(NodeOf(unit), nullptr);
    EXPECT_FALSE(BoxHidden(unit));
  }
  ExpectOnlyLiveMarks();

  // Ordered one by one, each leaves for a target of its own.
  Command order;
  order.m_command = kCommandMove;
  order.AddSource(Object(4));
  order.m_boTileIDValid = true;
  order.m_uTileIDTarget = Tile(4, 4);
  Simulation().ExecuteCommand(order);
  Run(12.0);
  EXPECT_EQ(Object(4)->m_movement.currentCell, Tile(4, 4));
  EXPECT_EQ(Object(0)->m_movement.currentCell, Tile(10, 10));
  ExpectOnlyLiveMarks();
}

// A fifth unit saved on painted obstruction, as an earlier version saved a unit ordered onto
// it: the load puts it on the nearest free place, where it shows, holds, reserves and is
// saved.
class MisplacedUnitTest : public AgentMarksTest {
 public:
  Scenario MakeScenario() override {
    Scenario s;
    s.cell = [](int32_t row, int32_t column) { return Cell(0, kGrass0) | (row == 6 && column == 6 ? kObstructed : 0u); };
    s.objects.push_back({1, 1.0f, 6, 6});
    return s;
  }
};

TEST_F(MisplacedUnitTest, ComesBackOnTheNearestFreePlaceAndIsSavedThere) {
  ASSERT_EQ(Simulation().ObjectCount(), 5);
  const uint32_t id = Object(4)->m_uObjectID;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "loaded" : "saved and loaded again");
    const Agent* unit = Simulation().FindObject(id);
    ASSERT_NE(unit, nullptr);
    EXPECT_FALSE(unit->m_boNotPlaced);
    EXPECT_EQ(unit->m_movement.currentCell, Tile(5, 6));
    EXPECT_EQ(unit->m_nTargetTile, Tile(5, 6));
    EXPECT_EQ(unit->ReservedTile(), Tile(5, 6));
    ASSERT_NE(NodeOf(unit), nullptr);
    EXPECT_FALSE(BoxHidden(unit));
    ExpectOnlyLiveMarks();
    if (pass == 0) {
      GuiEvent(kSaveButton);
      Frame();
      Launch();
      ASSERT_EQ(Simulation().ObjectCount(), 5);
    }
  }
}

// A fifth object, a building, saved on painted obstruction: the load cannot place it.
class UnplacedBuildingTest : public AgentMarksTest {
 public:
  Scenario MakeScenario() override {
    Scenario s;
    s.cell = [](int32_t row, int32_t column) { return Cell(0, kGrass0) | (row == 6 && column == 6 ? kObstructed : 0u); };
    s.objects.push_back({2, 0.0f, 6, 6});
    return s;
  }
  Agent* Unplaced() { return Object(4); }
  // Paints the obstruction bits at (6, 6) away.
  void ClearObstruction() {
    Gui().SetControlText(kObstructionText, "0");
    UseTool(kObstructionTool);
    Click(TileCentre(6, 6));
    ASSERT_EQ(Terrain().GetEditGrid().Cells()[Tile(6, 6)] & kObstructed, 0u);
  }
};

TEST_F(UnplacedBuildingTest, HoldsNothingThroughEditsAndOrders) {
  ASSERT_EQ(Simulation().ObjectCount(), 5);
  ASSERT_EQ(NodeOf(Unplaced()), nullptr);
  EXPECT_TRUE(Unplaced()->m_boNotPlaced);
  EXPECT_NE(Unplaced()->m_nState, kAgentRemoved);

  GuiEvent(kTextureMapButton);
  Frame();
  EXPECT_EQ(MapCell(6, 6) & (kAgentReservationBit | kAgentOccupyBit), 0u);
  EXPECT_EQ(Unplaced()->ReservedTile(), -1);
  EXPECT_FALSE(Unplaced()->HoldsCell());
  ExpectOnlyLiveMarks();

  // An order naming it (as a recorded command would) leaves it out.
  Command order;
  order.m_command = kCommandMove;
  order.AddSource(Unplaced());
  order.m_boTileIDValid = true;
  order.m_uTileIDTarget = Tile(4, 4);
  Simulation().ExecuteCommand(order);
  Run(1.0);
  EXPECT_EQ(Unplaced()->ReservedTile(), -1);
  EXPECT_FALSE(Unplaced()->m_boPathWanted);
  ExpectOnlyLiveMarks();

  // Its tile, once open, takes a new unit.
  ClearObstruction();
  UseTool(kCreateAgentTool);
  const int32_t before = Simulation().ObjectCount();
  Click(TileCentre(6, 6));
  ASSERT_EQ(Simulation().ObjectCount(), before + 1);
  const Agent* created = Object(before);
  EXPECT_EQ(created->m_movement.currentCell, Tile(6, 6));
  EXPECT_NE(NodeOf(created), nullptr);
  EXPECT_TRUE(Unplaced()->m_boNotPlaced);
  ExpectOnlyLiveMarks();
}

TEST_F(UnplacedBuildingTest, StaysInTheFileAndComesBackWhenItsTileIsFree) {
  const uint32_t id = Unplaced()->m_uObjectID;
  ClearObstruction();
  GuiEvent(kSaveButton);
  Frame();

  Launch();
  ASSERT_EQ(Simulation().ObjectCount(), 5);
  const Agent* back = Simulation().FindObject(id);
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->m_boNotPlaced);
  EXPECT_EQ(back->m_movement.currentCell, Tile(6, 6));
  ASSERT_NE(NodeOf(back), nullptr);
  EXPECT_FALSE(BoxHidden(back));
  EXPECT_NE(MapCell(6, 6) & kAgentReservationBit, 0u);
  EXPECT_NE(MapCell(7, 7) & kAgentObstructionBit, 0u);
  ExpectOnlyLiveMarks();
}

}  // namespace
}  // namespace qv::tools_test
