// Orders and reservations as a user gives them: units selected with "Test Movement" and
// ordered with the right button, the path mode, collision detection and "TargetGroupTight"
// switched with their check boxes. A queued order served in Internal Path Mode keeps its
// target, an order served at once ends the order still waiting, tight groups move in both
// path modes, and obstruction painted over a shipped building stays when the building goes.
// After each case the simulation's cells are the terrain's plus the live objects' marks.
// The simulation runs on a fake clock advanced by the test, 30 frames a second.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/demo_test_support.h"
#include "tests/app/demo_tools_test_support.h"
#include "tests/pathfinding/simulation/map_marks.h"

namespace qv::tools_test {
namespace {

constexpr int kTightBox = 121;
constexpr int kInternalPathBox = 122;
constexpr int kCollisionBox = 124;
constexpr int kObstructionTool = 59;
constexpr int kObstructionText = 60;
constexpr int kCreateAgentTool = 55;
constexpr uint32_t kObstructed = 0x20000000u;

class OrderMarksTest : public TimedSceneTest {
 public:
  int32_t Columns() { return Simulation().Map()->columns; }
  int32_t Tile(int32_t row, int32_t column) { return row * Columns() + column; }
  float GroundY(int32_t row, int32_t column) {
    return static_cast<float>(Terrain().GetEditGrid().Cells()[Tile(row, column)] & 0xffu) / 16.0f;
  }
  D3DXVECTOR2 On(int32_t row, int32_t column) { return TileCentre(row, column, GroundY(row, column)); }
  // Selects the unit where it stands now (a click on its box) with "Test Movement".
  void Select(const Agent* unit) {
    GuiEvent(DemoSceneManager::kToolTestMovement);
    Frame();
    Click(ScreenOf(unit->m_movement.columnPosition + 0.5f, 0.5f, unit->m_movement.rowPosition + 0.5f));
    ASSERT_EQ(Scene().m_Command.m_sources.Count(), 1);
    ASSERT_EQ(Scene().m_Command.m_sources.At(0).Get(), unit);
  }
  // A right click on the tile orders the selection there.
  void OrderTo(int32_t row, int32_t column) { RightClick(On(row, column)); }

  // The simulation's cells are the terrain's plus the marks of the objects on the map: the
  // cell each live unit holds and every live object's reserved footprint, nothing else.
  void ExpectOnlyLiveMarks(const std::string& when) {
    EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*Simulation().Map(), Terrain().GetEditGrid().Cells(), Simulation())) << when;
  }
};

// ---- Internal Path Mode switched on while a queued order waits ----

// Collision detection off, the shipped default: only then do reservations keep a tile from a
// second order.
TEST_F(OrderMarksTest, QueuedOrderServedInInternalModeKeepsItsTile) {
  CheckBox(kCollisionBox, false);
  Agent* first = Object(0);   // (10, 10)
  Agent* second = Object(1);  // (10, 14)
  Select(first);
  OrderTo(16, 4);
  Run(1.0);
  ASSERT_EQ(first->m_nState, kAgentMoving);
  // Re-ordered while walking: the order waits for the unit to stop, and is served after the
  // mode was switched on.
  const int32_t target = Tile(4, 20);
  OrderTo(4, 20);
  CheckBox(kInternalPathBox, true);
  Run(1.0);
  ASSERT_EQ(first->m_nState, kAgentMovingInternal);
  ASSERT_FALSE(first->m_boPathWanted);
  EXPECT_EQ(first->ReservedTile(), target);

  Select(second);
  OrderTo(4, 20);
  Run(20.0);
  EXPECT_EQ(first->m_movement.currentCell, target);
  EXPECT_NE(second->m_movement.currentCell, target);
  EXPECT_EQ(second->m_movement.currentCell, second->m_nTargetTile);
  EXPECT_TRUE(first->IsMovementDone() && second->IsMovementDone());
  ExpectOnlyLiveMarks("both arrived");
}

// ---- An order served at once while a queued order waits ----

class PendingOrderTest : public OrderMarksTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PendingOrderTest, UnitFollowsTheLastOrderAndHoldsOneReservation) {
  CheckBox(kCollisionBox, GetParam());
  Agent* unit = Object(0);  // (10, 10)
  Select(unit);
  OrderTo(16, 4);
  Run(1.0);
  ASSERT_EQ(unit->m_nState, kAgentMoving);
  OrderTo(4, 20);  // queued: waits for the unit to stop
  ASSERT_TRUE(unit->m_boPathWanted);
  CheckBox(kInternalPathBox, true);
  OrderTo(20, 20);  // served at once
  EXPECT_FALSE(unit->m_boPathWanted);
  Run(0.5);
  CheckBox(kInternalPathBox, false);
  const int32_t last = Tile(4, 4);
  OrderTo(4, 4);
  Run(25.0);
  EXPECT_EQ(unit->m_movement.currentCell, last);
  EXPECT_TRUE(unit->IsMovementDone());
  EXPECT_FALSE(unit->m_boPathWanted);
  EXPECT_EQ(unit->m_nTargetTile, last);
  EXPECT_EQ(unit->ReservedTile(), last);
  ExpectOnlyLiveMarks("after the last order");
}

INSTANTIATE_TEST_SUITE_P(CollisionDetection, PendingOrderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// ---- Groups of every size ----

struct GroupCase {
  const char* name;
  bool internalPathMode;
  bool tight;
};

// Units of sizes 1 to 6 and no building.
class GroupOrderTest : public OrderMarksTest, public ::testing::WithParamInterface<GroupCase> {
 public:
  Scenario MakeScenario() override {
    Scenario s;
    s.objects = {{1, 4.0f, 2, 2}, {2, 4.0f, 2, 10}, {3, 4.0f, 2, 20}, {4, 4.0f, 20, 2}, {5, 4.0f, 24, 12}, {6, 4.0f, 24, 24}};
    return s;
  }
};

TEST_P(GroupOrderTest, EveryUnitReachesItsTarget) {
  const GroupCase& c = GetParam();
  CheckBox(kCollisionBox, false);
  CheckBox(kTightBox, c.tight);
  CheckBox(kInternalPathBox, c.internalPathMode);
  ASSERT_EQ(Simulation().TargetGroupType, c.tight ? 1 : 0);
  GuiEvent(DemoSceneManager::kToolTestMovement);
  Frame();
  Drag(On(0, 0), On(31, 31));
  ASSERT_EQ(Scene().m_Command.m_sources.Count(), 6);
  const int32_t tile = Tile(12, 14);
  OrderTo(12, 14);
  Run(c.internalPathMode ? 40.0 : 15.0);  // the machine's own speed in Internal Path Mode: one cell a second
  for (int32_t i = 0; i < 6; ++i) {
    const Agent* unit = Object(i);
    SCOPED_TRACE(unit->m_nAgentSize);
    if (c.tight) EXPECT_EQ(unit->m_nTargetTile, tile);
    EXPECT_EQ(unit->m_movement.currentCell, unit->m_nTargetTile);
    EXPECT_TRUE(unit->IsMovementDone());
    EXPECT_EQ(unit->ReservedTile(), unit->m_nTargetTile);
  }
  ExpectOnlyLiveMarks("after the group arrived");
}

INSTANTIATE_TEST_SUITE_P(Modes, GroupOrderTest,
                         ::testing::Values(GroupCase{"TightQueued", false, true}, GroupCase{"TightInternal", true, true},
                                           GroupCase{"RingsInternal", true, false}),
                         [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// ---- Obstruction painted over a shipped building ----

class ShippedBuildingTest : public OrderMarksTest, public ::testing::WithParamInterface<bool> {
 public:
  void SetUp() override {
    OrderMarksTest::SetUp();
    if (HasFatalFailure()) return;
    LaunchShipped(qv::kDefaultScenarioFileName);
  }

  void LookAt(int32_t row, int32_t column) {
    Motion().X.value = static_cast<float>(column) + 0.5f;
    Motion().Z.value = static_cast<float>(row) + 0.5f;
    Frame();
  }
  // No rough ground and no object's mark within `margin` cells of the block.
  bool Clear(int32_t top, int32_t left, int32_t size, int32_t margin) {
    const int32_t rows = Simulation().Map()->rows;
    for (int32_t r = top - margin; r < top + size + margin; ++r) {
      for (int32_t c = left - margin; c < left + size + margin; ++c) {
        if (r < 0 || c < 0 || r >= rows || c >= Columns()) return false;
        const uint32_t cell = Simulation().Map()->cells[Tile(r, c)];
        const bool own = r >= top && r < top + size && c >= left && c < left + size;
        if ((cell & kRoughTerrainBit) || (!own && (cell & 0xf0000000u))) return false;
      }
    }
    return true;
  }
};

TEST_P(ShippedBuildingTest, PaintedObstructionStaysWhenTheBuildingGoes) {
  CheckBox(kCollisionBox, GetParam());
  ExpectOnlyLiveMarks("loaded");
  // A shipped building (its reservation carries the obstruction bit) with open ground round it.
  Agent* building = nullptr;
  for (int32_t i = 0; i < Simulation().ObjectCount() && !building; ++i) {
    Agent* object = Object(i);
    const int32_t tile = object->m_nTargetTile;
    if (object->m_fAgentVelocity == 0.0f && object->m_nAgentSize >= 3 &&
        (object->m_uAgentReservedMask & kObstructed) && object->m_nState != kAgentRemoved &&
        Clear(tile / Columns(), tile % Columns(), object->m_nAgentSize, 8)) {
      building = object;
    }
  }
  ASSERT_NE(building, nullptr);
  const int32_t top = building->m_nTargetTile / Columns();
  const int32_t left = building->m_nTargetTile % Columns();
  const int32_t size = building->m_nAgentSize;
  LookAt(top + size / 2, left + size / 2);

  // "Obstruction" 20000000 painted over every cell of its footprint.
  Gui().SetControlText(kObstructionText, "20000000");
  GuiEvent(kObstructionTool);
  Frame();
  Press(On(top, left));
  for (int32_t r = top; r < top + size; ++r) {
    for (int32_t c = left; c < left + size; ++c) Move(On(r, c));
  }
  Release(On(top + size - 1, left + size - 1));
  for (int32_t r = top; r < top + size; ++r) {
    for (int32_t c = left; c < left + size; ++c) {
      ASSERT_NE(Terrain().GetEditGrid().Cells()[Tile(r, c)] & kObstructed, 0u) << r << ", " << c;
    }
  }
  // The edit covered it: it leaves the map, and the painted cells stay obstructed.
  EXPECT_EQ(building->m_nState, kAgentRemoved);
  for (int32_t r = top; r < top + size; ++r) {
    for (int32_t c = left; c < left + size; ++c) {
      EXPECT_NE(Simulation().Map()->cells[Tile(r, c)] & kObstructed, 0u) << r << ", " << c;
    }
  }
  ExpectOnlyLiveMarks("after the stroke");

  // A unit made above the footprint and ordered straight across it goes round.
  GuiEvent(kCreateAgentTool);
  Frame();
  const int32_t before = Simulation().ObjectCount();
  const int32_t column = left + size / 2;
  Click(On(top - 4, column));
  ASSERT_EQ(Simulation().ObjectCount(), before + 1);
  Agent* unit = Object(before);
  Select(unit);
  const int32_t goal = Tile(top + size + 3, column);
  OrderTo(top + size + 3, column);
  bool crossed = false;
  for (int frame = 0; frame < 30 * 20 && !(unit->IsMovementDone() && unit->m_movement.currentCell == goal); ++frame) {
    TimedFrame();
    const int32_t cell = unit->m_movement.currentCell;
    crossed = crossed || (cell / Columns() >= top && cell / Columns() < top + size && cell % Columns() >= left &&
                          cell % Columns() < left + size);
  }
  EXPECT_EQ(unit->m_movement.currentCell, goal);
  EXPECT_FALSE(crossed);
  ExpectOnlyLiveMarks("after the unit went round");
}

INSTANTIATE_TEST_SUITE_P(CollisionDetection, ShippedBuildingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace qv::tools_test
