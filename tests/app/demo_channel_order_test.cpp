// A unit whose footprint where it stands lies partly on rough ground still follows an
// order. The scene: a corridor two cells wide, closed by two idle units, with a niche one
// cell wide beside them. A unit of size 2 ordered along the corridor with collision
// detection on in Internal Path Mode is stopped by the idle units, and its machine's
// one-cell re-plan takes it round through the niche, half its footprint on the rough ground
// (a queued order's re-plan keeps to ground its whole footprint takes, and waits). Ordered
// again as it steps into the niche, in either mode, it must still arrive. The simulation
// runs on a fake clock advanced by the test, 30 frames a second.
#include <string>

#include "tests/app/demo_tools_test_support.h"

namespace qv::tools_test {
namespace {

constexpr int kCollisionBox = 124;
constexpr int kInternalPathBox = 122;
constexpr int32_t kCorridorRow = 14;  // rows 14 and 15
constexpr int32_t kNicheRow = 16;
constexpr int32_t kBlockColumn = 15;  // the idle units stand here, the niche lies below them

class ChannelOrderTest : public TimedSceneTest, public ::testing::WithParamInterface<bool> {
 public:
  Scenario MakeScenario() override {
    Scenario scenario;
    scenario.cell = [](int32_t row, int32_t column) {
      const bool corridor = (row == kCorridorRow || row == kCorridorRow + 1) && column >= 2 && column <= 29;
      const bool niche = row == kNicheRow && column == kBlockColumn;
      return Cell(0, corridor || niche ? kGrass0 : kRough0);
    };
    scenario.objects = {{2, 1.0f, kCorridorRow, 4}, {1, 1.0f, kCorridorRow, kBlockColumn},
                        {1, 1.0f, kCorridorRow + 1, kBlockColumn}};
    return scenario;
  }

  int32_t Tile(int32_t row, int32_t column) const { return row * kColumns + column; }
  // Selects the unit where its box stands now and orders it to the tile. The click goes
  // to the box's far corner from the idle units, which stand above and beside it.
  void Order(const Agent& unit, int32_t row, int32_t column) {
    const float corner = static_cast<float>(unit.m_nAgentSize) - 0.45f;
    Click(ScreenOf(unit.m_movement.columnPosition + corner, 0.5f, unit.m_movement.rowPosition + corner));
    ASSERT_EQ(Scene().m_Command.m_sources.Count(), 1);
    ASSERT_EQ(Scene().m_Command.m_sources.At(0).Get(), &unit);
    RightClick(TileCentre(row, column));
  }
  // The terrain's rough cells under the unit's footprint where it stands.
  int RoughUnder(const Agent& unit) {
    const uint32_t* cells = Terrain().GetEditGrid().Cells();
    int rough = 0;
    for (int32_t r = 0; r < unit.m_nAgentSize; ++r) {
      for (int32_t c = 0; c < unit.m_nAgentSize; ++c) {
        rough += (cells[unit.m_movement.currentCell + r * kColumns + c] & kRoughTerrainBit) != 0;
      }
    }
    return rough;
  }
};

TEST_P(ChannelOrderTest, UnitOrderedAgainInTheNicheArrives) {
  CheckBox(kCollisionBox, true);
  CheckBox(kInternalPathBox, true);
  GuiEvent(DemoSceneManager::kToolTestMovement);
  Frame();
  Agent& unit = *Object(0);
  ASSERT_EQ(unit.m_nAgentSize, 2);
  const int32_t target = Tile(kCorridorRow, 26);
  Order(unit, kCorridorRow, 26);
  if (HasFatalFailure()) return;

  // Into the niche round the idle units.
  const int32_t niche = Tile(kNicheRow, kBlockColumn);
  bool entering = false;
  for (int frame = 0; frame < 60 * 30 && !entering; ++frame) {
    TimedFrame();
    const IntArray& path = unit.m_movement.path;
    const int32_t next = unit.m_movement.nextIndex;
    entering = unit.m_nState != kAgentIdle && next >= 0 && next < path.count && path.data[next] == niche;
  }
  ASSERT_TRUE(entering) << "the unit never made for the niche; state " << unit.m_nState << " at "
                        << unit.m_movement.currentCell;

  CheckBox(kInternalPathBox, GetParam());
  Order(unit, kCorridorRow, 26);
  if (HasFatalFailure()) return;
  bool inNiche = false;
  bool arrived = false;
  for (int frame = 0; frame < 60 * 30 && !arrived; ++frame) {
    TimedFrame();
    inNiche = inNiche || unit.m_movement.currentCell == niche;
    // A unit of the internal path mode stays in its moving state when its machine arrives.
    arrived = unit.IsMovementDone() && !unit.m_boPathWanted && unit.m_movement.currentCell == target;
  }
  EXPECT_TRUE(inNiche);
  EXPECT_TRUE(arrived) << "state " << unit.m_nState << " at row " << unit.m_movement.currentCell / kColumns
                       << " column " << unit.m_movement.currentCell % kColumns << ", target tile "
                       << unit.m_nTargetTile;
  EXPECT_EQ(RoughUnder(unit), 0);
  EXPECT_EQ(unit.ReservedTile(), target);
  // The idle units stayed where they were.
  EXPECT_EQ(Object(1)->m_movement.currentCell, Tile(kCorridorRow, kBlockColumn));
  EXPECT_EQ(Object(2)->m_movement.currentCell, Tile(kCorridorRow + 1, kBlockColumn));
}

INSTANTIATE_TEST_SUITE_P(PathModes, ChannelOrderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Internal" : "Queued"; });

}  // namespace
}  // namespace qv::tools_test
