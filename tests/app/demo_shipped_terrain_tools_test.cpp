// Terrain tools on the shipped scenarios, through the application. The tools work with fixed
// heights (flatten to 0, raise to 7 or 8, add 32) and the whole-map texturing by height that
// follows them decides what is passable, so the content's height bands must make those
// heights obstruct: open ground is the grass band (heights 0 to 4), everything above it is
// rough. Units are placed and ordered with the program's own tools and watched frame by frame.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/demo_test_support.h"
#include "tests/app/demo_tools_test_support.h"

namespace qv::tools_test {
namespace {

uint32_t TextureOf(uint32_t cell) { return (cell >> 8) & 0x3fu; }
uint32_t HeightOf(uint32_t cell) { return cell & 0xffu; }

constexpr int kPaintPassable = 53;
constexpr int kPaintObstructed = 54;
constexpr int kMountain = 52;
constexpr int kCreateSmallUnit = 55;
constexpr int kCreateMediumUnit = 56;
constexpr int kTextureMap = 94;
constexpr int kAllPassable = 98;
constexpr int kNonePassable = 99;
constexpr int kSimpleMaze = 100;
constexpr uint32_t kAgentBits = kAgentReservationBit | kAgentOccupyBit | kAgentObstructionBit;

// The camera looks straight down from 60 units: about 50 rows and 66 columns around its
// point are inside the window.
constexpr int32_t kViewRows = 20;
constexpr int32_t kViewColumns = 26;

struct Spot {
  int32_t row;
  int32_t column;
};

class ShippedToolTest : public TimedSceneTest, public ::testing::WithParamInterface<const char*> {
 public:
  void SetUp() override {
    TimedSceneTest::SetUp();
    if (HasFatalFailure()) return;
    // One shipped scenario and its content in place of the small scenario.
    LaunchShipped(GetParam());
    if (HasFatalFailure()) return;
    ASSERT_STREQ(App().GetScenarioFiles().CurrentFileName().CStr(), GetParam());
    rows_ = Level().GetGridData().NumRow;
    columns_ = Level().GetGridData().NumCol;
    ASSERT_EQ(rows_, 256);
    ASSERT_EQ(columns_, 256);
  }

  size_t Index(int32_t row, int32_t column) const { return static_cast<size_t>(row) * columns_ + column; }
  const uint32_t* Cells() { return Terrain().GetEditGrid().Cells(); }
  std::vector<uint32_t> Snapshot() { return std::vector<uint32_t>(Cells(), Cells() + rows_ * columns_); }
  uint32_t SimCell(size_t i) { return Simulation().Map()->cells[i]; }

  // The cell is rough (or passable) in the terrain, the level's grid and the simulation's copy.
  bool RoughEverywhere(size_t i) {
    return (Cells()[i] & kRoughTerrainBit) && (Level().GetGridData().Cells()[i] & kRoughTerrainBit) &&
           (SimCell(i) & kRoughTerrainBit);
  }
  bool PassableEverywhere(size_t i) {
    return !(Cells()[i] & kRoughTerrainBit) && !(Level().GetGridData().Cells()[i] & kRoughTerrainBit) &&
           !(SimCell(i) & kRoughTerrainBit);
  }
  bool Free(int32_t row, int32_t column) {
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return false;
    const size_t i = Index(row, column);
    return !(Cells()[i] & kRoughTerrainBit) && !(SimCell(i) & kAgentBits);
  }
  // Every cell of the rectangle is passable and holds no agent's mark.
  bool AllFree(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    for (int32_t r = top; r <= bottom; ++r) {
      for (int32_t c = left; c <= right; ++c) {
        if (!Free(r, c)) return false;
      }
    }
    return true;
  }

  void LookAt(Spot spot) {
    Motion().X.value = static_cast<float>(spot.column) + 0.5f;
    Motion().Z.value = static_cast<float>(spot.row) + 0.5f;
    Frame();
  }
  D3DXVECTOR2 On(Spot spot) {
    return TileCentre(spot.row, spot.column, static_cast<float>(HeightOf(Cells()[Index(spot.row, spot.column)])) / 16.0f);
  }
  void Stroke(int tool, Spot from, Spot to) {
    GuiEvent(tool);
    Frame();
    Drag(On(from), On(to), 12);
    ASSERT_FALSE(Scene().m_boStrokeActive);
  }

  // A unit of the tool's size placed with "Create Agent", then selected and ordered with
  // "Test Movement".
  Agent* PlaceUnit(int tool, Spot spot) {
    GuiEvent(tool);
    Frame();
    const int before = Simulation().ObjectCount();
    Click(On(spot));
    if (Simulation().ObjectCount() != before + 1) return nullptr;
    return Object(before);
  }
  void Order(Agent* unit, Spot target) {
    GuiEvent(DemoSceneManager::kToolTestMovement);
    Frame();
    const int32_t tile = unit->m_movement.currentCell;
    Click(On(Spot{tile / columns_, tile % columns_}));
    ASSERT_TRUE(IsSelected(unit));
    RightClick(On(target));
  }
  // Frames until the unit stands idle on the target (at most `seconds` of simulated time);
  // `visit` sees the unit's footprint cells every frame.
  template <typename Visit>
  bool Walk(Agent* unit, Spot target, double seconds, Visit visit) {
    const int32_t goal = target.row * columns_ + target.column;
    for (int frame = 0; frame < static_cast<int>(seconds * 30); ++frame) {
      TimedFrame();
      const int32_t cell = unit->m_movement.currentCell;
      for (int32_t r = 0; r < unit->m_nAgentSize; ++r) {
        for (int32_t c = 0; c < unit->m_nAgentSize; ++c) visit(cell / columns_ + r, cell % columns_ + c);
      }
      if (unit->m_nState == kAgentIdle && cell == goal) return true;
    }
    return false;
  }

  // A unit placed on `from` and ordered to `to`, which must get there in time.
  template <typename Visit>
  void PlaceAndWalk(int tool, Spot from, Spot to, double seconds, Visit visit) {
    Agent* unit = PlaceUnit(tool, from);
    ASSERT_NE(unit, nullptr);
    Order(unit, to);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Walk(unit, to, seconds, visit))
        << "state " << unit->m_nState << " at " << unit->m_movement.currentCell << ", ordered from "
        << from.row * columns_ + from.column << " to " << to.row * columns_ + to.column;
  }

  // A stretch of open ground: `length` columns of row `row` from `column`, with `margin`
  // cells of free ground on every side, where the camera sees all of it.
  bool FindOpenStrip(int32_t length, int32_t margin, int32_t skipRow, Spot* found) {
    for (int32_t row = margin + 8; row + margin + 8 < rows_; row += 4) {
      if (std::abs(row - skipRow) < 2 * margin + 8) continue;
      for (int32_t column = margin + 8; column + length + margin + 8 < columns_; column += 4) {
        if (AllFree(row - margin, column - margin, row + margin, column + length - 1 + margin)) {
          *found = Spot{row, column};
          return true;
        }
      }
    }
    return false;
  }

  // Shortest numbers of steps along rows and columns over open cells from `from` to every
  // cell, -1 where unreachable.
  std::vector<int32_t> Distances(Spot from, const std::vector<bool>& open) {
    std::vector<int32_t> steps(open.size(), -1);
    std::deque<size_t> queue{Index(from.row, from.column)};
    steps[queue.front()] = 0;
    while (!queue.empty()) {
      const size_t i = queue.front();
      queue.pop_front();
      const int32_t row = static_cast<int32_t>(i) / columns_, column = static_cast<int32_t>(i) % columns_;
      const int32_t moves[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (const auto& move : moves) {
        const int32_t r = row + move[0], c = column + move[1];
        if (r < 0 || c < 0 || r >= rows_ || c >= columns_) continue;
        const size_t n = Index(r, c);
        if (!open[n] || steps[n] >= 0) continue;
        steps[n] = steps[i] + 1;
        queue.push_back(n);
      }
    }
    return steps;
  }
  std::vector<bool> OpenCells() {
    std::vector<bool> open(static_cast<size_t>(rows_) * columns_);
    for (int32_t r = 0; r < rows_; ++r) {
      for (int32_t c = 0; c < columns_; ++c) open[Index(r, c)] = Free(r, c);
    }
    return open;
  }

  int32_t rows_ = 0;
  int32_t columns_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Both, ShippedToolTest, ::testing::Values(qv::kDefaultScenarioFileName, qv::kUserScenarioFileName));

TEST_P(ShippedToolTest, PaintObstructedStrokeObstructsItsCellsAndUnitsGoRoundIt) {
  constexpr int32_t kLength = 24;
  Spot strip;
  ASSERT_TRUE(FindOpenStrip(kLength, 12, -1000, &strip));
  const Spot from = strip, to{strip.row, strip.column + kLength - 1};
  LookAt(Spot{strip.row, strip.column + kLength / 2});
  const std::vector<uint32_t> before = Snapshot();
  Stroke(kPaintObstructed, from, to);

  // The cells under the brush are raised to 8; every one is rough in all three grids.
  int32_t stroked = 0;
  std::vector<bool> underBrush(before.size());
  for (int32_t r = strip.row - 6; r <= strip.row + 6; ++r) {
    for (int32_t c = strip.column - 6; c < strip.column + kLength + 6; ++c) {
      const size_t i = Index(r, c);
      if (HeightOf(Cells()[i]) != 8 || HeightOf(before[i]) == 8) continue;
      underBrush[i] = true;
      ++stroked;
      EXPECT_TRUE(RoughEverywhere(i)) << r << ", " << c;
    }
  }
  EXPECT_GE(stroked, 6 * kLength);

  // Units of size 1 and 2 ordered from one side of the stroke to the other go round it.
  struct Case {
    int tool;
    int32_t column;
  };
  for (const Case c : {Case{kCreateSmallUnit, strip.column + 8}, Case{kCreateMediumUnit, strip.column + 14}}) {
    SCOPED_TRACE(c.tool);
    int32_t onStroke = 0;
    PlaceAndWalk(c.tool, Spot{strip.row - 9, c.column}, Spot{strip.row + 8, c.column}, 60.0,
                 [&](int32_t r, int32_t k) { onStroke += underBrush[Index(r, k)]; });
    EXPECT_EQ(onStroke, 0);
  }
}

TEST_P(ShippedToolTest, PaintPassableStrokeOpensAWayThroughAnObstacle) {
  // A row that crosses an obstacle 3 to 18 cells wide between two landings of open ground;
  // of those, the one where going round is farthest (or impossible).
  const std::vector<bool> open = OpenCells();
  Spot from{}, to{};
  double bestDetour = 0.0;
  for (int32_t row = 24; row < rows_ - 24; row += 3) {
    for (int32_t column = 24; column < columns_ - 48; ++column) {
      if (!AllFree(row - 1, column - 3, row + 1, column)) continue;
      int32_t width = 0;
      while (width <= 18 && (Cells()[Index(row, column + 1 + width)] & kRoughTerrainBit)) ++width;
      if (width < 3 || width > 18) continue;
      const int32_t landing = column + 1 + width;
      if (!AllFree(row - 1, landing, row + 1, landing + 3)) continue;
      const Spot a{row, column - 2}, b{row, landing + 2};
      const int32_t around = Distances(a, open)[Index(b.row, b.column)];
      const double detour = around < 0 ? 1e9 : static_cast<double>(around) / (b.column - a.column);
      if (detour > bestDetour) {
        bestDetour = detour;
        from = a;
        to = b;
      }
    }
  }
  const bool found = bestDetour >= 1.2;
  std::printf("Paint Passable across (%d, %d) - (%d, %d), going round %.1f times as far\n", from.row, from.column,
              to.row, to.column, bestDetour);
  ASSERT_TRUE(found);
  std::vector<bool> wasRough(open.size());
  for (size_t i = 0; i < open.size(); ++i) wasRough[i] = (Cells()[i] & kRoughTerrainBit) != 0;
  LookAt(Spot{from.row, (from.column + to.column) / 2});
  Stroke(kPaintPassable, from, to);
  for (int32_t c = from.column; c <= to.column; ++c) EXPECT_TRUE(PassableEverywhere(Index(from.row, c))) << c;

  int32_t crossed = 0;
  PlaceAndWalk(kCreateSmallUnit, from, to, 30.0, [&](int32_t r, int32_t k) { crossed += wasRough[Index(r, k)]; });
  EXPECT_GT(crossed, 0);
}

TEST_P(ShippedToolTest, WholeMapPassabilityButtons) {
  struct Case {
    int button;
    const char* name;
    bool passable;
  };
  for (const Case c : {Case{kNonePassable, "None Passable", false}, Case{kAllPassable, "All Passable", true}}) {
    SCOPED_TRACE(c.name);
    GuiEvent(c.button);
    Frame();
    int64_t wrong = 0;
    for (size_t i = 0; i < static_cast<size_t>(rows_) * columns_; ++i) {
      wrong += c.passable ? !PassableEverywhere(i) : !RoughEverywhere(i);
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_P(ShippedToolTest, SimpleMazeWallsObstructAndAUnitKeepsToTheCorridors) {
  GuiEvent(kSimpleMaze);
  Frame();
  // A cell is drawn between its own height and those of its neighbours at +1 row and column:
  // any of them raised makes it wall, all of them flat makes it corridor.
  std::vector<bool> corridor(static_cast<size_t>(rows_) * columns_);
  int64_t walls = 0, corridors = 0;
  for (int32_t r = 0; r < rows_; ++r) {
    for (int32_t c = 0; c < columns_; ++c) {
      uint32_t h = HeightOf(Cells()[Index(r, c)]);
      if (r + 1 < rows_ && c + 1 < columns_) {
        h = std::max({h, HeightOf(Cells()[Index(r, c + 1)]), HeightOf(Cells()[Index(r + 1, c)]),
                      HeightOf(Cells()[Index(r + 1, c + 1)])});
      }
      const size_t i = Index(r, c);
      corridor[i] = h == 0;
      if (h == 0) {
        ++corridors;
        EXPECT_TRUE(PassableEverywhere(i)) << r << ", " << c;
      } else {
        ++walls;
        EXPECT_TRUE(RoughEverywhere(i)) << r << ", " << c;
      }
    }
  }
  ASSERT_GT(walls, 10000);
  ASSERT_GT(corridors, 10000);
  if (HasFailure()) return;

  // A unit in a corridor near the middle, ordered to a corridor cell the camera sees that is
  // a long way round through the maze.
  Spot start{};
  bool placed = false;
  for (int32_t r = 120; r < 136 && !placed; ++r) {
    for (int32_t c = 120; c < 136 && !placed; ++c) {
      if (Free(r, c)) {
        start = Spot{r, c};
        placed = true;
      }
    }
  }
  ASSERT_TRUE(placed);
  const std::vector<int32_t> distances = Distances(start, OpenCells());
  Spot target{};
  int32_t best = 0;
  for (int32_t r = start.row - kViewRows; r <= start.row + kViewRows; ++r) {
    for (int32_t c = start.column - kViewColumns; c <= start.column + kViewColumns; ++c) {
      if (!Free(r, c)) continue;
      const int32_t d = distances[Index(r, c)];
      if (d > best && d <= 60) {
        best = d;
        target = Spot{r, c};
      }
    }
  }
  ASSERT_GE(best, 20);
  LookAt(start);
  int32_t onWall = 0;
  PlaceAndWalk(kCreateSmallUnit, start, target, 120.0, [&](int32_t r, int32_t k) { onWall += !corridor[Index(r, k)]; });
  EXPECT_EQ(onWall, 0);
}

TEST_P(ShippedToolTest, MountainStaysRoughAfterAPaintPassableStrokeElsewhere) {
  constexpr int32_t kLength = 16;
  Spot ridge;
  ASSERT_TRUE(FindOpenStrip(kLength, 10, -1000, &ridge));
  LookAt(Spot{ridge.row, ridge.column + kLength / 2});
  Stroke(kMountain, ridge, Spot{ridge.row, ridge.column + kLength - 1});

  // The ridge: cells drawn above the grass band.
  std::vector<size_t> ridgeCells;
  for (int32_t r = ridge.row - 8; r <= ridge.row + 8; ++r) {
    for (int32_t c = ridge.column - 8; c < ridge.column + kLength + 8; ++c) {
      const uint32_t h = std::max({HeightOf(Cells()[Index(r, c)]), HeightOf(Cells()[Index(r, c + 1)]),
                                   HeightOf(Cells()[Index(r + 1, c)]), HeightOf(Cells()[Index(r + 1, c + 1)])});
      if (h > 4) ridgeCells.push_back(Index(r, c));
    }
  }
  ASSERT_GE(ridgeCells.size(), static_cast<size_t>(3 * kLength));
  uint32_t peak = 0;
  for (size_t i : ridgeCells) peak = std::max(peak, HeightOf(Cells()[i]));
  std::printf("Mountain stroke: %zu cells above the grass band, up to height %u\n", ridgeCells.size(), peak);

  Spot plain;
  ASSERT_TRUE(FindOpenStrip(8, 8, ridge.row, &plain));
  LookAt(plain);
  Stroke(kPaintPassable, plain, Spot{plain.row, plain.column + 7});
  int64_t opened = 0;
  for (size_t i : ridgeCells) opened += !RoughEverywhere(i);
  EXPECT_EQ(opened, 0);
}

// A short "Paint Obstructed" or "Paint Passable" stroke ends with a whole-map texturing by
// height, which must leave the terrain away from the stroke as it was and every agent
// standing there on the map.
TEST_P(ShippedToolTest, ShortPaintStrokesChangeOnlyTheGroundAroundThem) {
  constexpr int32_t kLength = 9;
  // Cells farther than this from the stroke's path count as away from it: the brush's radius,
  // the band rule's neighbours and the normalisation's windows all stay inside.
  constexpr int32_t kReach = 8;
  Spot strip;
  ASSERT_TRUE(FindOpenStrip(kLength, 2, -1000, &strip));
  LookAt(Spot{strip.row, strip.column + kLength / 2});
  auto away = [&](int32_t row, int32_t column) {
    const int32_t dr = std::abs(row - strip.row);
    const int32_t last = strip.column + kLength - 1;
    const int32_t dc = column < strip.column ? strip.column - column : column > last ? column - last : 0;
    return std::max(dr, dc) > kReach;
  };
  auto standsAway = [&](const Agent& agent) {
    const int32_t row = agent.m_nTargetTile / columns_, column = agent.m_nTargetTile % columns_;
    for (int32_t r = row; r < row + agent.m_nAgentSize; ++r) {
      for (int32_t c = column; c < column + agent.m_nAgentSize; ++c) {
        if (!away(r, c)) return false;
      }
    }
    return true;
  };
  struct Case {
    int tool;
    const char* name;
  };
  for (const Case tool : {Case{kPaintObstructed, "Paint Obstructed"}, Case{kPaintPassable, "Paint Passable"}}) {
    SCOPED_TRACE(tool.name);
    const std::vector<uint32_t> before = Snapshot();
    std::vector<bool> agentAway;
    int32_t agentsAway = 0;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      const Agent& agent = *Object(i);
      agentAway.push_back(agent.m_nState != kAgentRemoved && standsAway(agent));
      agentsAway += agentAway.back();
    }
    const int records = Terrain().GetUndoStack().UndoCount();
    Stroke(tool.tool, strip, Spot{strip.row, strip.column + kLength - 1});
    ASSERT_EQ(Terrain().GetUndoStack().UndoCount(), records + 2);  // the stroke and the texturing

    const std::vector<uint32_t> after = Snapshot();
    int64_t awayCells = 0, changedAway = 0, changedNear = 0;
    for (int32_t r = 0; r < rows_; ++r) {
      for (int32_t c = 0; c < columns_; ++c) {
        const size_t i = Index(r, c);
        const bool changed = TextureOf(after[i]) != TextureOf(before[i]);
        if (away(r, c)) {
          ++awayCells;
          changedAway += changed;
        } else {
          changedNear += changed || HeightOf(after[i]) != HeightOf(before[i]);
        }
      }
    }
    int32_t removedAway = 0;
    for (int32_t i = 0; i < Simulation().ObjectCount(); ++i) {
      if (agentAway[i] && Object(i)->m_nState == kAgentRemoved) {
        ++removedAway;
        ADD_FAILURE() << "agent " << Object(i)->m_uObjectID << " removed";
      }
    }
    std::printf("%s: %lld of %lld cells away from the stroke changed texture, %lld near it changed; "
                "%d of %d agents away from it removed\n",
                tool.name, static_cast<long long>(changedAway), static_cast<long long>(awayCells),
                static_cast<long long>(changedNear), removedAway, agentsAway);
    if (tool.tool == kPaintObstructed) {
      EXPECT_GT(changedNear, 0);  // the stroke did paint
    }
    EXPECT_LE(changedAway, awayCells / 100);
    EXPECT_GT(agentsAway, Simulation().ObjectCount() / 2);
  }
}

// "Texture Map" on the shipped terrain changes no cell and removes no agent.
TEST_P(ShippedToolTest, TextureMapKeepsTheShippedTerrain) {
  const std::vector<uint32_t> before = Snapshot();
  const int32_t objects = Simulation().ObjectCount();
  GuiEvent(kTextureMap);
  Frame();
  const std::vector<uint32_t> after = Snapshot();
  int64_t changed = 0;
  for (size_t i = 0; i < after.size(); ++i) changed += TextureOf(after[i]) != TextureOf(before[i]);
  EXPECT_EQ(changed, 0);
  for (int32_t i = 0; i < objects; ++i) EXPECT_NE(Object(i)->m_nState, kAgentRemoved) << i;
}

}  // namespace
}  // namespace qv::tools_test
