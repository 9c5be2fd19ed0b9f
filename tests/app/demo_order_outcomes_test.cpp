// Where ordered units end, with collision detection off (the shipped default): a unit goes
// where its last order sent it, or, when it cannot get there, rests on the nearest free place
// it can reach. Cases where that once went wrong: a re-order not yet served when a save or an
// edit came, a walled-in tile ordered before any edit (while searches are bounded by the
// visited-cell limit of a fresh load), a unit standing inside another unit's reserved place,
// and an edit that obstructs the cell a walker is stepping onto. Orders go through the
// simulation's order call, frames through the scene manager, on a clock only the test moves.
#include <cmath>
#include <string>
#include <vector>

#include "pathfinding/simulation/command.h"
#include "tests/app/demo_tools_test_support.h"
#include "tests/pathfinding/simulation/map_marks.h"

namespace qv::tools_test {
namespace {

constexpr int kInternalPathBox = 122;
constexpr int kObstructionTool = 59;
constexpr int kObstructionText = 60;
constexpr int kSaveButton = 159;
constexpr uint32_t kObstructed = 0x20000000u;

// A flat grass scenario of any size (the shared helper writes 32 x 32).
bool WriteLargeScenario(int32_t rows, int32_t columns, const std::vector<ObjectSpec>& objects) {
  DemoLevel level;
  for (const char* name : {"grass0", "dirt0", "rough0", "rock0"}) level.GetTextureData().AddTexture(NamedTexture(name));
  GridData& grid = level.GetGridData();
  grid.NumRow = rows;
  grid.NumCol = columns;
  if (!grid.AllocateCells()) return false;
  for (int32_t i = 0; i < rows * columns; ++i) grid.Cells()[i] = Cell(0, kGrass0);
  SimulationManager& simulation = level.GetSimulationManager();
  for (const ObjectSpec& spec : objects) {
    Agent* agent = simulation.CreateAgent();
    agent->m_nAgentSize = spec.size;
    agent->m_fAgentVelocity = spec.velocity;
    agent->m_nTargetTile = spec.row * columns + spec.column;
  }
  level.SetFileName("Test.QVLM");
  return level.Save();
}

class OrderOutcomeTest : public TimedSceneTest {
 public:
  int32_t Columns() { return Simulation().Map()->columns; }
  int32_t Tile(int32_t row, int32_t column) { return row * Columns() + column; }
  std::string At(int32_t tile) {
    return "(" + std::to_string(tile / Columns()) + ", " + std::to_string(tile % Columns()) + ")";
  }
  // The path finder's distance between two cells.
  double Distance(int32_t a, int32_t b) {
    const int32_t dr = std::abs(a / Columns() - b / Columns()), dc = std::abs(a % Columns() - b % Columns());
    return std::max(dr, dc) - std::min(dr, dc) + 1.4142 * std::min(dr, dc);
  }
  void Order(const std::vector<Agent*>& units, int32_t tile) {
    CountedPtr<Command> command = CountedPtr<Command>::Create();
    command->m_command = kCommandMove;
    for (Agent* unit : units) command->AddSource(unit);
    command->m_boTileIDValid = true;
    command->m_uTileIDTarget = tile;
    Simulation().ExecuteCommand(*command);
  }
  void UseInternalPathMode(bool on) {
    CheckBox(kInternalPathBox, on);
    ASSERT_EQ(Simulation().InternalPathMode, on);
  }
  // One click of "Obstruction" 20000000 on the tile (the default camera sees the whole map).
  void Obstruct(int32_t row, int32_t column) {
    Gui().SetControlText(kObstructionText, "20000000");
    GuiEvent(kObstructionTool);
    Frame();
    Click(TileCentre(row, column));
    ASSERT_NE(Terrain().GetEditGrid().Cells()[Tile(row, column)] & kObstructed, 0u);
  }
  bool OnMap(const Agent* unit) { return unit->m_nState != kAgentRemoved && !unit->m_boNotPlaced; }
  // Replaces the scenario by a large one and starts the program on it: no edit yet.
  void LaunchLarge(int32_t rows, int32_t columns, const std::vector<ObjectSpec>& objects) {
    app_.reset();
    ASSERT_TRUE(WriteLargeScenario(rows, columns, objects));
    Launch();
    ASSERT_EQ(Simulation().Map()->rows, rows);
  }
};

// ---- A re-ordered walker is judged by its new order at once ----

// Unit A walks to T1 and is sent on to R; unit B is sent to T1 and served at once, while A's
// new search still waits for A to finish its step.
class ReorderTest : public OrderOutcomeTest {
 public:
  void ReorderAndSendAnother() {
    a_ = Object(0);  // (10, 10)
    b_ = Object(1);  // (10, 14)
    Order({a_}, t1_);
    Run(1.0);
    ASSERT_FALSE(a_->IsMovementDone());
    Order({a_}, r_);
    Order({b_}, t1_);
    TimedFrame();
    ASSERT_TRUE(a_->m_boPathWanted) << "A's new search is served already: the window is gone";
  }
  Agent* a_ = nullptr;
  Agent* b_ = nullptr;
  const int32_t t1_ = 4 * kColumns + 20;
  const int32_t r_ = 24 * kColumns + 6;
};

TEST_F(ReorderTest, SaveBeforeTheNewSearchKeepsTheNewOrderAndNoTwoUnitsOnOneTile) {
  ReorderAndSendAnother();
  const uint32_t idA = a_->m_uObjectID, idB = b_->m_uObjectID;
  GuiEvent(kSaveButton);
  Frame();
  Launch();
  Agent* a = Simulation().FindObject(idA);
  Agent* b = Simulation().FindObject(idB);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(OnMap(a) && OnMap(b));
  EXPECT_NE(a->m_movement.currentCell, b->m_movement.currentCell) << "both stand on " << At(a->m_movement.currentCell);
  Run(40.0);
  EXPECT_EQ(a->m_movement.currentCell, r_) << "A rests at " << At(a->m_movement.currentCell);
  EXPECT_EQ(b->m_movement.currentCell, t1_) << "B rests at " << At(b->m_movement.currentCell);
}

TEST_F(ReorderTest, EditOnTheOldTargetLeavesTheReorderedUnitAlone) {
  ReorderAndSendAnother();
  Obstruct(t1_ / kColumns, t1_ % kColumns);
  EXPECT_TRUE(OnMap(a_)) << "A was removed by an edit on the tile it is no longer sent to";
  Run(40.0);
  EXPECT_EQ(a_->m_movement.currentCell, r_) << "A rests at " << At(a_->m_movement.currentCell);
  EXPECT_TRUE(qv::test::MapIsTerrainPlusMarks(*Simulation().Map(), Terrain().GetEditGrid().Cells(), Simulation()));
}

// ---- In both path modes ----

class PathModeOutcomeTest : public OrderOutcomeTest, public ::testing::WithParamInterface<bool> {};

// Before any edit searches stop after 16000 visited cells. A tile walled in by the places of
// eight resting units cannot be reached: the unit rests where it can come nearest to it, two
// cells away, however far its search would have to look to know that.
TEST_P(PathModeOutcomeTest, WalledInTileBeforeAnyEditStopsTheUnitOnTheNearestFreeCell) {
  const int32_t row = 80, column = 80;
  std::vector<ObjectSpec> objects = {{1, 1.0f, 66, 80}};
  for (int32_t dr = -1; dr <= 1; ++dr) {
    for (int32_t dc = -1; dc <= 1; ++dc) {
      if (dr || dc) objects.push_back({1, 1.0f, row + dr, column + dc});
    }
  }
  LaunchLarge(160, 160, objects);
  UseInternalPathMode(GetParam());
  Agent* unit = Object(0);
  const int32_t tile = Tile(row, column);
  Order({unit}, tile);
  Run(30.0);
  const int32_t cell = unit->m_movement.currentCell;
  EXPECT_TRUE(unit->IsMovementDone());
  EXPECT_LE(Distance(cell, tile), 2.0 + 1e-6) << "rests at " << At(cell) << ", the tile is " << At(tile);
  EXPECT_EQ(unit->m_nTargetTile, cell);
}

// A small unit standing inside a larger unit's reserved place (where collision detection on
// let it come to rest) walks out of it and goes where it is sent, at the first order.
TEST_P(PathModeOutcomeTest, UnitInsideAnotherUnitsPlaceCarriesOutItsFirstOrder) {
  // Far enough that a search or a flood bounded by the visited-cell limit cannot see it.
  LaunchLarge(160, 160, {{3, 1.0f, 78, 80}, {1, 1.0f, 79, 81}});
  UseInternalPathMode(GetParam());
  Agent* unit = Object(1);
  const int32_t tile = Tile(152, 81);
  Order({unit}, tile);
  Run(85.0);
  EXPECT_TRUE(unit->IsMovementDone());
  EXPECT_EQ(unit->m_movement.currentCell, tile) << "rests at " << At(unit->m_movement.currentCell);
}

// A walker less than half way to a cell that a stroke obstructs does not step onto it: it
// stops, or turns back, and goes round to its target.
TEST_P(PathModeOutcomeTest, WalkerNeverStepsOntoACellObstructedAhead) {
  UseInternalPathMode(GetParam());
  Agent* unit = Object(2);  // (20, 20)
  const int32_t target = Tile(20, 30);
  Order({unit}, target);
  // Just past the middle of a cell, heading for the next one along the row.
  for (int i = 0; i < 300 && !(unit->m_movement.columnPosition > 22.1f); ++i) TimedFrame();
  ASSERT_GT(unit->m_movement.columnPosition, 22.1f);
  ASSERT_LT(unit->m_movement.columnPosition, 22.4f);
  ASSERT_EQ(unit->m_movement.currentCell, Tile(20, 22));
  const int32_t ahead = Tile(20, 23);
  Obstruct(20, 23);
  ASSERT_TRUE(OnMap(unit));
  for (int i = 0; i < 30 * 30; ++i) {
    TimedFrame();
    ASSERT_NE(unit->m_movement.currentCell, ahead) << "stepped onto the obstructed cell after " << i << " frames";
  }
  EXPECT_TRUE(OnMap(unit));
  EXPECT_EQ(unit->m_movement.currentCell, target) << "rests at " << At(unit->m_movement.currentCell);
}

INSTANTIATE_TEST_SUITE_P(InternalPathMode, PathModeOutcomeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace qv::tools_test
