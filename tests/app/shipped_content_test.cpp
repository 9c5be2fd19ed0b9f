// The shipped scenarios (assets/, made by tools/make_demo_scenario) fit the editor: their
// libraries hold the 13 height-band textures in band order (grass for the flat ground, the
// only passable band, then rough ground and rock), and their cell textures are what
// "Texture Map" gives (checked here with the band rule and the normalisation written out
// again, not with the terrain code), so a whole-map texturing keeps the terrain and most of
// it passable. The demonstration's orders lead through open ground, the user scenario is a
// sandbox of units of every size, and "Experiment" reaches it from the first start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "app/demo_application.h"
#include "app/demo_scene_manager.h"
#include "app/gui_manager.h"
#include "pathfinding/simulation/command.h"
#include "tests/app/demo_test_support.h"
#include "tests/app/level_test_support.h"

namespace qv::shipped_test {
namespace {

using qv::demo_test::AssetsDir;
using qv::level_test::FakeHost;
using qv::test::BoxCapture;
using qv::test::CurrentDirGuard;
using qv::test::TakeMessages;

constexpr const char* kBandNames[] = {"grass0", "rough0", "rough1", "rough2", "rough3", "rough4", "rough5",
                                      "rock0",  "rock1",  "rock2",  "rock3",  "rock4",  "rock5"};
constexpr int kBandCount = 13;
constexpr int kPassableBands = 1;  // grass
constexpr int kLibraryCount = kBandCount + 5;  // the blend masks and the control skin

uint32_t TextureOf(uint32_t cell) { return (cell >> 8) & 0x3fu; }
uint32_t HeightOf(uint32_t cell) { return cell & 0xffu; }

// ---- The editor's "Texture Map", written out independently ----

// Band rule: the cell's height is the highest of its own and its neighbours at +1 row, +1
// column and both (away from the last row and column); N bands of 255 / N heights, band i
// up to 4 + i x width; the maximum height takes the first band, heights above the last band
// texture 0.
std::vector<uint32_t> BandTextures(const std::vector<uint32_t>& cells, int rows, int cols,
                                   const std::vector<uint32_t>& bands) {
  const uint32_t width = 255 / static_cast<uint32_t>(bands.size());
  std::vector<uint32_t> out(cells.size());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const size_t i = static_cast<size_t>(r) * cols + c;
      uint32_t h = HeightOf(cells[i]);
      if (r + 1 < rows && c + 1 < cols) {
        h = std::max({h, HeightOf(cells[i + 1]), HeightOf(cells[i + cols]), HeightOf(cells[i + cols + 1])});
      }
      uint32_t texture = 0;
      if (h == 255) {
        texture = bands[0];
      } else {
        for (size_t b = 0; b < bands.size(); ++b) {
          if (h <= 4 + b * width) {
            texture = bands[b];
            break;
          }
        }
      }
      out[i] = texture;
    }
  }
  return out;
}

// Normalisation over the 3 x 3 windows in scan order, each seeing the earlier ones' changes:
// keep the two most frequent textures (first seen wins a tie), the rest become the dominant
// one; then lone cells between two equal ones, along the rows and then the columns.
void Normalise(std::vector<uint32_t>& textures, int rows, int cols) {
  for (int r = 0; r + 3 <= rows; ++r) {
    for (int c = 0; c + 3 <= cols; ++c) {
      uint32_t t[3][3];
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) t[i][j] = textures[static_cast<size_t>(r + i) * cols + c + j];
      }
      std::vector<std::pair<uint32_t, int>> counts;  // in order of first appearance
      for (const auto& line : t) {
        for (uint32_t texture : line) {
          auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == texture; });
          if (it == counts.end()) {
            counts.emplace_back(texture, 1);
          } else {
            ++it->second;
          }
        }
      }
      std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      const uint32_t dominant = counts[0].first;
      const bool hasSecond = counts.size() > 1;
      const uint32_t second = hasSecond ? counts[1].first : dominant;
      for (auto& line : t) {
        for (uint32_t& texture : line) {
          if (texture != dominant && (!hasSecond || texture != second)) texture = dominant;
        }
      }
      for (int i = 0; i < 3; ++i) {
        if (t[i][0] == t[i][2] && t[i][1] != t[i][0]) t[i][1] = t[i][0];
      }
      for (int j = 0; j < 3; ++j) {
        if (t[0][j] == t[2][j] && t[1][j] != t[0][j]) t[1][j] = t[0][j];
      }
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) textures[static_cast<size_t>(r + i) * cols + c + j] = t[i][j];
      }
    }
  }
}

// ---- Loading the shipped scenarios ----

class ShippedScenarioTest : public ::testing::Test {
 protected:
  void Load(const char* fileName) {
    ASSERT_EQ(chdir(AssetsDir().c_str()), 0) << AssetsDir();
    ASSERT_TRUE(files_.LoadLevel(fileName));
    TakeMessages();
    ASSERT_TRUE(boxes_.boxes().empty());
    const GridData& grid = level_.GetGridData();
    ASSERT_TRUE(grid.HasCells());
    rows_ = grid.NumRow;
    cols_ = grid.NumCol;
    cells_.assign(grid.Cells(), grid.Cells() + grid.CellCount());
  }
  // The library indices of the band textures, in band order; every one must be there.
  std::vector<uint32_t> Bands() {
    std::vector<uint32_t> bands;
    for (const char* name : kBandNames) {
      const int index = level_.GetTextureData().Find(qv::BaseNameKey(name));
      EXPECT_GE(index, 0) << name;
      bands.push_back(static_cast<uint32_t>(std::max(index, 0)));
    }
    return bands;
  }
  bool Passable(size_t i) const { return (cells_[i] & qv::kRoughTerrainBit) == 0; }
  // The size x size footprint with its first cell at (row, col) lies on the map, all passable.
  bool FootprintFits(int row, int col, int size) const {
    if (row < 0 || col < 0 || row + size > rows_ || col + size > cols_) return false;
    for (int r = row; r < row + size; ++r) {
      for (int c = col; c < col + size; ++c) {
        if (!Passable(static_cast<size_t>(r) * cols_ + c)) return false;
      }
    }
    return true;
  }
  // The connected regions of the first cells of size x size footprints, by steps of one cell
  // along a row or column over passable ground: a region number per cell, -1 where the
  // footprint does not fit.
  const std::vector<int>& Regions(int size) {
    std::vector<int>& regions = regions_[size];
    if (!regions.empty()) return regions;
    std::vector<bool> fits(cells_.size());
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < cols_; ++c) fits[r * cols_ + c] = FootprintFits(r, c, size);
    }
    regions.assign(cells_.size(), -1);
    int next = 0;
    for (int seed = 0; seed < rows_ * cols_; ++seed) {
      if (!fits[seed] || regions[seed] >= 0) continue;
      std::deque<int> queue{seed};
      regions[seed] = next;
      while (!queue.empty()) {
        const int tile = queue.front();
        queue.pop_front();
        const int row = tile / cols_, col = tile % cols_;
        const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& step : steps) {
          const int r = row + step[0], c = col + step[1];
          if (r < 0 || c < 0 || r >= rows_ || c >= cols_) continue;
          const int neighbour = r * cols_ + c;
          if (!fits[neighbour] || regions[neighbour] >= 0) continue;
          regions[neighbour] = next;
          queue.push_back(neighbour);
        }
      }
      ++next;
    }
    return regions;
  }

  CurrentDirGuard guard_;
  BoxCapture boxes_;
  DemoLevel level_;
  FakeHost host_{level_};
  qv::ScenarioFiles files_{level_, host_};
  int rows_ = 0;
  int cols_ = 0;
  std::vector<uint32_t> cells_;
  std::vector<int> regions_[7];
};

struct ContentCase {
  const char* fileName;
  double minPassable;  // share of the cells
};
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.fileName; }

class ShippedTerrainTest : public ShippedScenarioTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ShippedTerrainTest, TextureMapKeepsTheTerrainAndItsOpenGround) {
  const ContentCase c = GetParam();
  Load(c.fileName);
  // The band textures lead the library, then the blend masks and the control skin.
  const TextureData& library = level_.GetTextureData();
  ASSERT_EQ(library.Count(), kLibraryCount);
  for (int i = 0; i < kBandCount; ++i) {
    EXPECT_TRUE(qv::BaseNameKey(library.Get(i)->GetName()).Equals(qv::BaseNameKey(kBandNames[i]))) << i;
    EXPECT_TRUE(library.Get(i)->HasImage()) << i;
  }
  const std::vector<uint32_t> bands = Bands();

  // Open ground is flat (heights 0 to 4, the grass band), obstacles rise above it and stay
  // within the last band (above it the rule falls back to texture 0, grass).
  uint32_t highest = 0;
  int64_t passableBefore = 0, raisedPassable = 0;
  for (size_t i = 0; i < cells_.size(); ++i) {
    highest = std::max(highest, HeightOf(cells_[i]));
    passableBefore += Passable(i);
    raisedPassable += Passable(i) && HeightOf(cells_[i]) > 4;
  }
  EXPECT_LE(highest, 4u + (kBandCount - 1) * (255u / kBandCount));
  EXPECT_EQ(raisedPassable, 0);

  std::vector<uint32_t> textures = BandTextures(cells_, rows_, cols_, bands);
  Normalise(textures, rows_, cols_);
  int64_t changed = 0, passableAfter = 0;
  for (size_t i = 0; i < cells_.size(); ++i) {
    changed += textures[i] != TextureOf(cells_[i]);
    const auto passableEnd = bands.begin() + kPassableBands;
    passableAfter += std::find(bands.begin(), passableEnd, textures[i]) != passableEnd;
  }
  const double count = static_cast<double>(cells_.size());
  std::printf("%s: texture map changes %lld of %zu cells (%.1f%%); passable %.1f%% before, %.1f%% after\n",
              c.fileName, static_cast<long long>(changed), cells_.size(), 100.0 * changed / count,
              100.0 * passableBefore / count, 100.0 * passableAfter / count);
  EXPECT_LE(changed, cells_.size() / 100);
  EXPECT_GE(passableAfter, c.minPassable * count);
  EXPECT_GE(passableBefore, c.minPassable * count);
}

INSTANTIATE_TEST_SUITE_P(Both, ShippedTerrainTest,
                         ::testing::Values(ContentCase{qv::kDefaultScenarioFileName, 0.6},
                                           ContentCase{qv::kUserScenarioFileName, 0.6}));

TEST_F(ShippedScenarioTest, EveryRecordedOrderStartsOnOpenGroundConnectedToItsTarget) {
  Load(qv::kDefaultScenarioFileName);
  const CinematicData& script = level_.GetCinematicData();
  ASSERT_GE(script.m_Commands.Count(), 1);
  // Each group's orders take it away and back home; its units stand at home at the start,
  // and every target must lie in the open region of each unit's starting footprint.
  for (int i = 0; i < script.m_Commands.Count(); ++i) {
    SCOPED_TRACE(i);
    const Command& order = *script.m_Commands[i];
    ASSERT_TRUE(order.m_boTileIDValid);
    const int target = order.m_uTileIDTarget;
    ASSERT_TRUE(target >= 0 && target < rows_ * cols_);
    for (int s = 0; s < order.m_sources.Count(); ++s) {
      const Agent* agent = order.m_sources.At(s).Get();
      ASSERT_NE(agent, nullptr);
      const int size = agent->m_nAgentSize;
      const int start = agent->m_nTargetTile;
      SCOPED_TRACE(testing::Message() << "agent " << agent->m_uObjectID << " size " << size << " from " << start);
      ASSERT_TRUE(FootprintFits(start / cols_, start % cols_, size));
      // The agent's footprint can come to cover or touch the target tile.
      const std::vector<int>& regions = Regions(size);
      bool arrives = false;
      const int tr = target / cols_, tc = target % cols_;
      for (int r = std::max(0, tr - size); r <= std::min(rows_ - 1, tr + 1) && !arrives; ++r) {
        for (int c = std::max(0, tc - size); c <= std::min(cols_ - 1, tc + 1) && !arrives; ++c) {
          arrives = regions[r * cols_ + c] == regions[start];
        }
      }
      EXPECT_TRUE(arrives) << "target " << target;
    }
  }
}

TEST_F(ShippedScenarioTest, TheUserScenarioIsASandboxOfEverySize) {
  Load(qv::kUserScenarioFileName);
  SimulationManager& simulation = level_.GetSimulationManager();
  int units[7] = {};
  int buildings = 0;
  for (int32_t i = 0; i < simulation.ObjectCount(); ++i) {
    const Agent& agent = *simulation.Object(i);
    SCOPED_TRACE(agent.m_uObjectID);
    ASSERT_GE(agent.m_nAgentSize, 1);
    ASSERT_LE(agent.m_nAgentSize, 6);
    EXPECT_TRUE(FootprintFits(agent.m_nTargetTile / cols_, agent.m_nTargetTile % cols_, agent.m_nAgentSize));
    if (agent.m_fAgentVelocity > 0.0f) {
      ++units[agent.m_nAgentSize];
    } else {
      ++buildings;
    }
  }
  for (int size = 1; size <= 6; ++size) EXPECT_GE(units[size], 2) << size;
  EXPECT_GE(buildings, 3);
  // Open ground: the largest unit reaches most of the map from where it stands.
  const Agent* largest = nullptr;
  for (int32_t i = 0; i < simulation.ObjectCount(); ++i) {
    const Agent* agent = simulation.Object(i);
    if (agent->m_fAgentVelocity > 0.0f && (!largest || agent->m_nAgentSize > largest->m_nAgentSize)) largest = agent;
  }
  ASSERT_NE(largest, nullptr);
  const std::vector<int>& regions = Regions(largest->m_nAgentSize);
  const int home = regions[largest->m_nTargetTile];
  EXPECT_GT(std::count(regions.begin(), regions.end(), home), static_cast<long>(cells_.size() * 3 / 4));
  // Nothing to play back: a sandbox.
  EXPECT_EQ(level_.GetCinematicData().m_Commands.Count(), 0);
}

// ---- "Experiment" from the first start ----

class ShippedExperimentTest : public qv::demo_test::DemoWorkDirTest {};

TEST_F(ShippedExperimentTest, ExperimentGoesFromTheDemoToTheShippedUserScenario) {
  for (const char* name : {qv::kDefaultScenarioFileName, qv::kUserScenarioFileName}) AddShippedFile(name);
  DemoApplication app;
  ASSERT_TRUE(app.IsScenarioLoaded());
  EXPECT_STREQ(app.GetScenarioFiles().CurrentFileName().CStr(), qv::kDefaultScenarioFileName);
  EXPECT_FALSE(app.IsUserScenario());

  // The "Experiment" button raises its action; the frame after serves the switch.
  app.GetSceneManager()->GetGui()->OnGUIEvent(0, 107, nullptr);
  for (int frame = 0; frame < 3 && !app.IsUserScenario(); ++frame) ASSERT_EQ(app.OnFrameMove(), S_OK) << frame;
  ASSERT_TRUE(app.IsUserScenario());
  EXPECT_STREQ(app.GetScenarioFiles().CurrentFileName().CStr(), qv::kUserScenarioFileName);
  EXPECT_EQ(app.GetLevel().GetSimulationManager().ObjectCount(), 16);
  EXPECT_EQ(app.GetLevel().GetTextureData().Count(), kLibraryCount);
  EXPECT_GT(app.GetSceneManager()->m_Boxes.Count(), 0);
  // Without a device the new scene reports missing shaders; nothing about the files.
  for (const auto& box : boxes_.boxes()) {
    EXPECT_EQ(box.text.find("Unable"), std::string::npos) << box.text;
    EXPECT_NE(box.text, "FINAL FAIL");
  }
}

}  // namespace
}  // namespace qv::shipped_test
