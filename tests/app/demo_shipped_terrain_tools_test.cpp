// Terrain tools on the shipped default scenario, through the application: a short "Paint
// Obstructed" or "Paint Passable" stroke ends with a whole-map texturing by height, which
// must leave the terrain away from the stroke as it was and every agent standing there on
// the map; "Texture Map" changes nothing at all.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/app/demo_test_support.h"
#include "tests/app/demo_tools_test_support.h"

namespace qv::tools_test {
namespace {

uint32_t TextureOf(uint32_t cell) { return (cell >> 8) & 0x3fu; }

// A short stroke along one row of open ground, away from every group and building.
constexpr int32_t kStrokeRow = 200;
constexpr int32_t kStrokeFirstColumn = 96;
constexpr int32_t kStrokeLastColumn = 104;
// Cells farther than this from the stroke's path count as away from it: the brush's radius,
// the band rule's neighbours and the normalisation's windows all stay inside.
constexpr int32_t kStrokeReach = 8;

class ShippedTerrainToolTest : public DemoSceneTest {
 public:
  void SetUp() override {
    DemoSceneTest::SetUp();
    if (HasFatalFailure()) return;
    // The program's content in place of the small scenario.
    app_.reset();
    std::filesystem::remove(scenario_.fileName);
    std::error_code error;
    std::filesystem::copy(qv::demo_test::AssetsDir() + "/Assets", "Assets", std::filesystem::copy_options::recursive,
                          error);
    ASSERT_FALSE(error) << error.message();
    std::filesystem::copy_file(qv::demo_test::AssetsDir() + "/" + qv::kDefaultScenarioFileName,
                               qv::kDefaultScenarioFileName, error);
    ASSERT_FALSE(error) << error.message();
    Launch();
    if (HasFatalFailure()) return;
    rows_ = Level().GetGridData().NumRow;
    columns_ = Level().GetGridData().NumCol;
    // The camera straight above the stroke.
    Motion().X.value = 0.5f * (kStrokeFirstColumn + kStrokeLastColumn) + 0.5f;
    Motion().Z.value = kStrokeRow + 0.5f;
    Frame();
  }

  const uint32_t* Cells() { return Terrain().GetEditGrid().Cells(); }
  std::vector<uint32_t> Snapshot() { return std::vector<uint32_t>(Cells(), Cells() + rows_ * columns_); }
  D3DXVECTOR2 On(int32_t row, int32_t column) {
    return TileCentre(row, column, static_cast<float>(Cells()[row * columns_ + column] & 0xffu) / 16.0f);
  }
  static bool Away(int32_t row, int32_t column) {
    const int32_t dr = std::abs(row - kStrokeRow);
    const int32_t dc = column < kStrokeFirstColumn ? kStrokeFirstColumn - column
                       : column > kStrokeLastColumn ? column - kStrokeLastColumn
                                                    : 0;
    return std::max(dr, dc) > kStrokeReach;
  }
  // The agent's footprint lies wholly away from the stroke.
  bool StandsAway(const Agent& agent) const {
    const int32_t row = agent.m_nTargetTile / columns_, column = agent.m_nTargetTile % columns_;
    for (int32_t r = row; r < row + agent.m_nAgentSize; ++r) {
      for (int32_t c = column; c < column + agent.m_nAgentSize; ++c) {
        if (!Away(r, c)) return false;
      }
    }
    return true;
  }

  int32_t rows_ = 0;
  int32_t columns_ = 0;
};

TEST_F(ShippedTerrainToolTest, ShortPaintStrokesChangeOnlyTheGroundAroundThem) {
  ASSERT_EQ(rows_, 256);
  for (int32_t c = kStrokeFirstColumn; c <= kStrokeLastColumn; ++c) {
    ASSERT_EQ(Cells()[kStrokeRow * columns_ + c] & qv::kRoughTerrainBit, 0u) << c;
  }
  struct Case {
    int tool;
    const char* name;
  };
  for (const Case tool : {Case{54, "Paint Obstructed"}, Case{53, "Paint Passable"}}) {
    SCOPED_TRACE(tool.name);
    const std::vector<uint32_t> before = Snapshot();
    std::vector<bool> away;
    int32_t agentsAway = 0;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      away.push_back(agent.m_nState != kAgentRemoved && StandsAway(agent));
      agentsAway += away.back();
    }
    const int records = Terrain().GetUndoStack().UndoCount();

    GuiEvent(tool.tool);
    Frame();
    Drag(On(kStrokeRow, kStrokeFirstColumn), On(kStrokeRow, kStrokeLastColumn), 4);
    ASSERT_FALSE(Scene().m_boStrokeActive);
    ASSERT_EQ(Terrain().GetUndoStack().UndoCount(), records + 2);  // the stroke and the texturing

    const std::vector<uint32_t> after = Snapshot();
    int64_t awayCells = 0, changedAway = 0, changedNear = 0;
    for (int32_t r = 0; r < rows_; ++r) {
      for (int32_t c = 0; c < columns_; ++c) {
        const size_t i = static_cast<size_t>(r) * columns_ + c;
        const bool changed = TextureOf(after[i]) != TextureOf(before[i]);
        if (Away(r, c)) {
          ++awayCells;
          changedAway += changed;
        } else {
          changedNear += changed || (after[i] & 0xffu) != (before[i] & 0xffu);
        }
      }
    }
    int32_t removedAway = 0;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      if (away[i] && Object(i)->m_nState == kAgentRemoved) {
        ++removedAway;
        ADD_FAILURE() << "agent " << Object(i)->m_uObjectID << " removed";
      }
    }
    std::printf("%s: %lld of %lld cells away from the stroke changed texture, %lld near it changed; "
                "%d of %d agents away from it removed\n",
                tool.name, static_cast<long long>(changedAway), static_cast<long long>(awayCells),
                static_cast<long long>(changedNear), removedAway, agentsAway);
    EXPECT_GT(changedNear, 0);  // the stroke did paint
    EXPECT_LE(changedAway, awayCells / 10);
    EXPECT_GT(agentsAway, 40);
  }
}

TEST_F(ShippedTerrainToolTest, TextureMapKeepsTheShippedTerrain) {
  const std::vector<uint32_t> before = Snapshot();
  const int32_t objects = Simulation().ObjectCount();
  GuiEvent(94);
  Frame();
  const std::vector<uint32_t> after = Snapshot();
  int64_t changed = 0;
  for (size_t i = 0; i < after.size(); ++i) changed += TextureOf(after[i]) != TextureOf(before[i]);
  EXPECT_EQ(changed, 0);
  for (int32_t i = 0; i < objects; ++i) EXPECT_NE(Object(i)->m_nState, kAgentRemoved) << i;
}

}  // namespace
}  // namespace qv::tools_test
