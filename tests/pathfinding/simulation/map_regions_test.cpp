// The map's regions: the numbering against a plain flood of footprints, its freshness after
// edits and marks, and the stand-in of an unreachable target against what a search of the
// whole map finds.
#include "pathfinding/simulation/map_regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/object_marks.h"

namespace {

constexpr uint32_t kWall = 0x20000000u;
constexpr uint32_t kRough = 0x10000000u;
constexpr uint32_t kReserved = 0x80000000u;
constexpr uint32_t kMask = 0xb0000000u;

// A map with its marks and regions; the core is bound to it for the reference searches.
class RegionsTest : public ::testing::Test {
 protected:
  void SetUp() override { qv::ResetPathfindingCore(); }
  void TearDown() override {
    regions_.Bind(nullptr);
    marks_.Unbind();
    qv::ResetPathfindingCore();
    DestroyGrid2D(map_);
    map_ = nullptr;
  }

  void Make(int32_t rows, int32_t columns, const std::vector<uint32_t>& terrain) {
    map_ = CreateGrid2D(rows, columns);
    ASSERT_NE(map_, nullptr);
    std::copy(terrain.begin(), terrain.end(), map_->cells);
    ASSERT_TRUE(marks_.Bind(map_, terrain.data()));
    ASSERT_EQ(SetMap(map_), 1);
    regions_.Bind(&marks_);
  }
  // Rows of '.' open, '#' wall, '~' rough.
  void Make(const std::vector<std::string>& rows) {
    std::vector<uint32_t> terrain;
    for (const std::string& row : rows) {
      for (char c : row) terrain.push_back(c == '#' ? kWall : c == '~' ? kRough : 0u);
    }
    Make(static_cast<int32_t>(rows.size()), static_cast<int32_t>(rows[0].size()), terrain);
  }
  int32_t At(int32_t row, int32_t column) const { return row * map_->columns + column; }

  // The reference: a flood over footprints free of mask, in the eight directions.
  std::vector<int32_t> Flood(int32_t size, uint32_t mask, int32_t from) const {
    std::vector<int32_t> reached;
    if (!IsFootprintFree(from, static_cast<uint32_t>(size), mask)) return reached;
    std::vector<bool> seen(static_cast<size_t>(map_->rows * map_->columns), false);
    seen[static_cast<size_t>(from)] = true;
    reached.push_back(from);
    for (size_t head = 0; head < reached.size(); ++head) {
      const int32_t r = reached[head] / map_->columns, c = reached[head] % map_->columns;
      for (int32_t dr = -1; dr <= 1; ++dr) {
        for (int32_t dc = -1; dc <= 1; ++dc) {
          const int32_t nr = r + dr, nc = c + dc;
          if (nr < 0 || nr >= map_->rows || nc < 0 || nc >= map_->columns) continue;
          const int32_t next = At(nr, nc);
          if (seen[static_cast<size_t>(next)] || !IsFootprintFree(next, static_cast<uint32_t>(size), mask)) continue;
          seen[static_cast<size_t>(next)] = true;
          reached.push_back(next);
        }
      }
    }
    return reached;
  }

  // Every pair of cells shares a region number exactly when the flood joins them, and cells
  // whose footprint does not fit have none.
  void ExpectNumberingMatchesFloods(int32_t size, uint32_t mask) {
    const int32_t cells = map_->rows * map_->columns;
    std::vector<int32_t> component(static_cast<size_t>(cells), 0);
    int32_t components = 0;
    for (int32_t i = 0; i < cells; ++i) {
      if (component[static_cast<size_t>(i)] != 0 || !IsFootprintFree(i, static_cast<uint32_t>(size), mask)) continue;
      ++components;
      for (int32_t cell : Flood(size, mask, i)) component[static_cast<size_t>(cell)] = components;
    }
    std::map<int32_t, int32_t> regionOfComponent;
    std::map<int32_t, int32_t> componentOfRegion;
    for (int32_t i = 0; i < cells; ++i) {
      const int32_t region = regions_.RegionOf(size, mask, i);
      const int32_t expected = component[static_cast<size_t>(i)];
      ASSERT_EQ(region == 0, expected == 0) << "size " << size << " cell " << i;
      if (expected == 0) continue;
      auto [a, newA] = regionOfComponent.emplace(expected, region);
      auto [b, newB] = componentOfRegion.emplace(region, expected);
      ASSERT_EQ(a->second, region) << "size " << size << " cell " << i << ": one component, two regions";
      ASSERT_EQ(b->second, expected) << "size " << size << " cell " << i << ": two components, one region";
    }
  }

  Grid2D* map_ = nullptr;
  ObjectMarks marks_;
  MapRegions regions_;
};

TEST_F(RegionsTest, NumberingFollowsTheFootprintAndTheEightDirections) {
  Make({
      "....#.....",
      "....#.....",
      "....#..~..",
      "#####.....",
      "...#......",
      "...#.##...",
      "...#.#....",
      ".....#....",
  });
  // One cell: the top-left room is closed (no diagonal step crosses the corner at (3, 4));
  // the bottom-left one opens at (7, 3), and the rest is one region.
  EXPECT_NE(regions_.RegionOf(1, kMask, At(0, 0)), regions_.RegionOf(1, kMask, At(0, 5)));
  EXPECT_EQ(regions_.RegionOf(1, kMask, At(0, 5)), regions_.RegionOf(1, kMask, At(7, 0)));
  EXPECT_EQ(regions_.RegionOf(1, kMask, At(2, 7)), 0);  // rough
  // Two cells square: the one-cell gap at (7, 4) below the wall at (4..7, 3) is too narrow.
  EXPECT_NE(regions_.RegionOf(2, kMask, At(4, 0)), regions_.RegionOf(2, kMask, At(0, 8)));
  EXPECT_EQ(regions_.RegionOf(2, kMask, At(7, 0)), 0);  // runs off the bottom
  EXPECT_EQ(regions_.RegionOf(2, kMask, At(0, 9)), 0);  // runs off the right
  for (int32_t size = 1; size <= 4; ++size) ExpectNumberingMatchesFloods(size, kMask);
  // Only the lasting bits count: the same numbering for a mask with units' bits or without.
  EXPECT_EQ(regions_.RegionOf(1, 0x30000000u, At(0, 5)), regions_.RegionOf(1, kMask, At(0, 5)));
}

TEST_F(RegionsTest, NumberingMatchesFloodsOnRandomMaps) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const int32_t rows = 20 + static_cast<int32_t>(random() % 30);
    const int32_t columns = 20 + static_cast<int32_t>(random() % 30);
    std::vector<uint32_t> terrain(static_cast<size_t>(rows * columns), 0u);
    const uint32_t percent = 15 + random() % 30;
    for (uint32_t& cell : terrain) cell = random() % 100 < percent ? (random() % 2 ? kWall : kRough) : 0u;
    Make(rows, columns, terrain);
    for (int32_t size : {1, 2, 3, 6, 7}) ExpectNumberingMatchesFloods(size, kMask);
    TearDown();
    SetUp();
  }
}

// Made once, and again only when a lasting bit changes: an edit that opens a wall joins two
// regions, a building's obstruction closes a gap; units' reservations, held cells and heights
// change nothing.
TEST_F(RegionsTest, NumberedAgainOnlyAfterALastingBitChanged) {
  Make({
      "....#....",
      "....#....",
      "....#....",
  });
  const int32_t left = At(1, 1);
  const int32_t right = At(1, 7);
  EXPECT_NE(regions_.RegionOf(1, kMask, left), regions_.RegionOf(1, kMask, right));
  EXPECT_EQ(regions_.Numberings(), 1u);

  marks_.Add(Footprint{At(0, 0), 2}, ObjectMarks::kReservation | ObjectMarks::kOccupation);
  std::vector<uint32_t> heights(marks_.Terrain(), marks_.Terrain() + 27);
  for (uint32_t& cell : heights) cell |= 0x33u;
  marks_.UpdateTerrain(heights.data());
  EXPECT_NE(regions_.RegionOf(1, kMask, left), regions_.RegionOf(1, kMask, right));
  EXPECT_EQ(regions_.Numberings(), 1u);

  std::vector<uint32_t> door = heights;
  door[static_cast<size_t>(At(2, 4))] = 0u;
  marks_.UpdateTerrain(door.data());
  EXPECT_EQ(regions_.RegionOf(1, kMask, left), regions_.RegionOf(1, kMask, right));
  EXPECT_EQ(regions_.Numberings(), 2u);

  marks_.Add(Footprint{At(2, 4), 1}, ObjectMarks::kObstruction);  // a building in the door
  EXPECT_NE(regions_.RegionOf(1, kMask, left), regions_.RegionOf(1, kMask, right));
  marks_.Remove(Footprint{At(2, 4), 1}, ObjectMarks::kObstruction);
  EXPECT_EQ(regions_.RegionOf(1, kMask, left), regions_.RegionOf(1, kMask, right));
  EXPECT_EQ(regions_.Numberings(), 4u);
}

// Questions going round more sizes and masks than are kept: every answer is of its own size
// and mask, whichever kept numbering's place it took.
TEST_F(RegionsTest, NumberingsGivenUpForOthersAreNeverReadForThem) {
  constexpr uint32_t kFlag = 0x08000000u;  // a flag bit painted on some cells
  std::mt19937 random(3);
  std::vector<uint32_t> terrain(18 * 18, 0u);
  for (uint32_t& cell : terrain) {
    const uint32_t roll = random() % 100;
    cell = roll < 8 ? kWall : roll < 16 ? kRough : roll < 22 ? kFlag : 0u;
  }
  Make(18, 18, terrain);
  const uint32_t masks[] = {kWall, kRough, kWall | kRough, kWall | kFlag};
  for (int round = 0; round < 2; ++round) {
    for (int32_t size = 1; size <= 10; ++size) {
      for (uint32_t mask : masks) {
        SCOPED_TRACE("round " + std::to_string(round) + " size " + std::to_string(size) + " mask " +
                     std::to_string(mask));
        ExpectNumberingMatchesFloods(size, mask);
      }
    }
  }
}

// Units of nine sizes asked about in turn, and masks that differ only in bits no cell has:
// while the map stays as it is, each size is numbered once.
TEST_F(RegionsTest, EachSizeIsNumberedOnceWhileTheMapStays) {
  std::mt19937 random(5);
  std::vector<uint32_t> terrain(40 * 40, 0u);
  for (uint32_t& cell : terrain) cell = random() % 100 < 10 ? kWall : 0u;
  Make(40, 40, terrain);
  for (int round = 0; round < 4; ++round) {
    for (int32_t size = 1; size <= 9; ++size) {
      regions_.StandIn({size, kMask, At(1, 1), At(38, 38), true});
      regions_.RegionOf(size, kMask | 0x08000000u, At(20, 20));  // no cell has 0x08000000
      regions_.RegionOf(size, kWall, At(20, 20));                 // nor the rough bit
    }
  }
  EXPECT_EQ(regions_.Numberings(), 9u);
}

// A numbering made in small steps is the one made at once, also when the ground changes or
// another numbering is made between its steps; a question finishes it at once.
TEST_F(RegionsTest, NumberingMadeInStepsIsTheOneMadeAtOnce) {
  std::mt19937 random(9);
  std::vector<uint32_t> terrain(30 * 30, 0u);
  for (uint32_t& cell : terrain) cell = random() % 100 < 20 ? kWall : 0u;
  Make(30, 30, terrain);

  int steps = 1;
  while (!regions_.Prepare(2, kMask, 64)) ++steps;
  EXPECT_GT(steps, 20);  // 30 rows twice, then the runs
  EXPECT_EQ(regions_.Numberings(), 1u);
  ExpectNumberingMatchesFloods(2, kMask);
  EXPECT_EQ(regions_.Numberings(), 1u);  // the question numbered nothing
  EXPECT_TRUE(regions_.Prepare(2, kMask, 64));

  // An edit half way: begun afresh, on the new ground.
  std::vector<uint32_t> edited = terrain;
  for (int32_t r = 0; r < 30; ++r) edited[static_cast<size_t>(At(r, 15))] = kWall;
  for (int k = 0; k < 10; ++k) EXPECT_FALSE(regions_.Prepare(1, kMask, 64));
  marks_.UpdateTerrain(edited.data());
  while (!regions_.Prepare(1, kMask, 64)) {
  }
  const uint64_t made = regions_.Numberings();
  ExpectNumberingMatchesFloods(1, kMask);
  EXPECT_EQ(regions_.Numberings(), made);  // ready as said: the question numbered nothing
  EXPECT_NE(regions_.RegionOf(1, kMask, At(0, 0)), regions_.RegionOf(1, kMask, At(0, 29)));

  // Another numbering made between the steps of one, and a question in the middle of it.
  marks_.UpdateTerrain(terrain.data());
  for (int k = 0; k < 10; ++k) EXPECT_FALSE(regions_.Prepare(3, kMask, 64));
  ExpectNumberingMatchesFloods(1, kMask);
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(regions_.Prepare(3, kMask, 64));
  ExpectNumberingMatchesFloods(3, kMask);
  EXPECT_TRUE(regions_.Prepare(3, kMask, 64));
}

// Made in steps (as the simulation has them): a question whose numbering is not ready cannot
// tell and wants it; the steps make the wanted numberings one after the other, the first wanted
// first, and neither other questions nor a numbering made at once in between throw a numbering's
// work away.
TEST_F(RegionsTest, QuestionsInStepsWantTheNumberingAndNoneThrowsItsWorkAway) {
  std::mt19937 random(11);
  std::vector<uint32_t> terrain(30 * 30, 0u);
  for (uint32_t& cell : terrain) cell = random() % 100 < 20 ? kWall : 0u;
  Make(30, 30, terrain);
  // What a numbering of each size takes alone, in steps of 64 cells.
  int alone[3] = {};
  for (int32_t size = 1; size <= 2; ++size) {
    regions_.Bind(&marks_);
    alone[size] = 1;
    while (!regions_.Prepare(size, kMask, 64)) ++alone[size];
  }
  regions_.Bind(&marks_);
  regions_.SetMaking(MapRegions::Making::kInSteps);
  const int32_t start = At(0, 0);
  const int32_t target = At(29, 29);
  EXPECT_EQ(regions_.StandIn({1, kMask, start, target, true}), -1);
  EXPECT_EQ(regions_.StandIn({2, kMask, start, target, true}), -1);
  EXPECT_EQ(regions_.Numberings(), 0u);  // nothing made at the question

  int steps = 0;
  int stepsToFirst = 0;
  uint64_t madeAtOnce = 0;
  while (!regions_.Step(64)) {
    ++steps;
    if (regions_.Numberings() - madeAtOnce == 1 && stepsToFirst == 0) stepsToFirst = steps;
    // Questions about the other size, and a third size made at once, between the steps.
    regions_.StandIn({2, kMask, start, target, true});
    if (steps == 3) {
      const uint64_t before = regions_.Numberings();
      EXPECT_EQ(regions_.RegionOf(3, kMask, At(15, 15)) != 0, IsFootprintFree(At(15, 15), 3, kMask) != 0);
      madeAtOnce = regions_.Numberings() - before;
    }
    ASSERT_LT(steps, 1000);
  }
  EXPECT_EQ(stepsToFirst, alone[1]) << "steps " << steps << " alone " << alone[1] << " + " << alone[2];
  EXPECT_EQ(steps, alone[1] + alone[2]);
  EXPECT_EQ(regions_.Numberings(), 3u);
  ExpectNumberingMatchesFloods(1, kMask);
  ExpectNumberingMatchesFloods(2, kMask);
  EXPECT_EQ(regions_.Numberings(), 3u);  // ready as said
}

// A place given to another numbering while its own is under way: the work done was for the
// other size, and the numbering that takes the place begins afresh, as does the first when it
// gets a place again.
TEST_F(RegionsTest, APlaceGivenToAnotherWhileItsNumberingIsUnderWayBeginsAfresh) {
  std::mt19937 random(13);
  std::vector<uint32_t> terrain(24 * 24, 0u);
  for (uint32_t& cell : terrain) cell = random() % 100 < 15 ? kWall : 0u;
  Make(24, 24, terrain);
  for (int k = 0; k < 12; ++k) EXPECT_FALSE(regions_.Prepare(1, kMask, 16));  // under way
  // 32 places on a map this small: 32 other sizes take every place, the last one size 1's.
  for (int32_t size = 2; size <= 33; ++size) regions_.RegionOf(size, kMask, At(0, 0));
  ExpectNumberingMatchesFloods(33, kMask);
  ExpectNumberingMatchesFloods(1, kMask);
}

// A mask bit no cell had counts for nothing until an edit paints it: then it splits the regions
// its line crosses.
TEST_F(RegionsTest, ABitNoCellHadSplitsTheRegionsOnceAnEditPaintsIt) {
  constexpr int32_t kRows = 10, kColumns = 60;
  std::vector<uint32_t> terrain(kRows * kColumns, 0u);
  terrain[0] = kRough;  // a bit of the mask some cell has
  Make(kRows, kColumns, terrain);
  regions_.SetMaking(MapRegions::Making::kInSteps);
  const int32_t left = At(5, 5);
  const int32_t right = At(5, 55);
  EXPECT_EQ(regions_.RegionOf(1, kMask, left), regions_.RegionOf(1, kMask, right));
  EXPECT_EQ(regions_.StandIn({1, kMask, left, right, true}), -1);  // reachable: the search decides
  for (int32_t r = 0; r < kRows; ++r) terrain[static_cast<size_t>(At(r, 30))] = kWall;
  marks_.UpdateTerrain(terrain.data());
  EXPECT_EQ(regions_.StandIn({1, kMask, left, right, true}), -1);  // its numbering is not made yet
  while (!regions_.Step(64)) {
  }
  EXPECT_EQ(regions_.StandIn({1, kMask, left, right, true}), At(5, 29));
  EXPECT_NE(regions_.RegionOf(1, kMask, left), regions_.RegionOf(1, kMask, right));
}

// More sizes in use than a large map keeps numberings for: the numberings kept are made once
// and answer; the size left over is left to the search, never numbered over and over in turn.
TEST_F(RegionsTest, MoreSizesThanPlacesAreNotNumberedInTurn) {
  constexpr int32_t kRows = 1024, kColumns = 2048;  // 2^21 cells: 8 places
  std::vector<uint32_t> terrain(static_cast<size_t>(kRows) * kColumns, 0u);
  for (int32_t r = 100; r <= 140; ++r) {
    for (int32_t c = 100; c <= 140; ++c) {
      if (r == 100 || r == 140 || c == 100 || c == 140) terrain[static_cast<size_t>(r * kColumns + c)] = kWall;
    }
  }
  Make(kRows, kColumns, terrain);
  const int32_t start = At(500, 500);
  const int32_t target = At(120, 120);  // in the closed box
  int answered = 0;
  for (int round = 0; round < 2; ++round) {
    for (int32_t size = 1; size <= 9; ++size) answered += regions_.StandIn({size, kMask, start, target, true}) >= 0;
  }
  EXPECT_EQ(regions_.Numberings(), 8u);
  EXPECT_EQ(answered, 16);
}

// A unit's machine stands on a cell its own mark blocks, next to a room that other units'
// places close: a room it touches, even only across a corner, is open to its search; one it
// does not touch is out of reach.
TEST_F(RegionsTest, APocketTouchingAMarkedStartIsOpenToIt) {
  struct Case {
    const char* name;
    const char* below;  // row 3, the start's cell S
    int32_t startRow, startColumn;
    bool reachable;
  };
  // The room is (1..2, 1..3), closed by walls and R, other units' reservations; the start's
  // cell is marked by its own reservation.
  const Case cases[] = {
      {"across a corner", "#RR#S", 3, 4, true},  // (2, 3) is up-left of it
      {"beside it", "#RRSR", 3, 3, true},        // (2, 3) is straight up
      {"two cells away", "#RR#R", 4, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> rows(30, std::string(30, '.'));
    rows[0] = std::string(30, '#');
    rows[1].replace(0, 5, "#...R");
    rows[2].replace(0, 5, "#...R");
    rows[3].replace(0, 5, c.below);
    for (std::string& row : rows) row[0] = '#';
    Make(rows);  // R and S are open ground
    for (int32_t r = 0; r < 30; ++r) {
      for (int32_t col = 0; col < 30; ++col) {
        if (rows[static_cast<size_t>(r)][static_cast<size_t>(col)] == 'R') {
          marks_.Add(Footprint{At(r, col), 1}, ObjectMarks::kReservation);
        }
      }
    }
    const int32_t start = At(c.startRow, c.startColumn);
    marks_.Add(Footprint{start, 1}, ObjectMarks::kReservation);
    const int32_t target = At(1, 1);
    IntArray* path = CreateIntArray(0);
    const bool found = FindPath(1, kMask, start, target, path) != 0;
    DestroyIntArray(path);
    ASSERT_EQ(found, c.reachable);
    const int32_t standIn = regions_.StandIn({1, kMask, start, target, true});
    if (c.reachable) {
      EXPECT_EQ(standIn, -1) << "a stand-in for a target its search reaches";
    } else {
      EXPECT_GE(standIn, 0);
    }
    TearDown();
    SetUp();
  }
}

// The stand-in against the search it saves: on random maps with random reservations, for
// every start and target, a search of the whole map fails exactly when the stand-in is a
// cell (or the regions leave it to the search), the stand-in is as near to the target as the
// nearest cell the search reached, and a search reaches the stand-in.
TEST_F(RegionsTest, StandInIsWhereAWholeSearchWouldEnd) {
  int answered = 0;
  int leftToSearch = 0;
  int walledIn = 0;
  int unreachable = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    const int32_t rows = 24 + static_cast<int32_t>(random() % 16);
    const int32_t columns = 24 + static_cast<int32_t>(random() % 16);
    std::vector<uint32_t> terrain(static_cast<size_t>(rows * columns), 0u);
    const uint32_t percent = 10 + random() % 25;
    for (uint32_t& cell : terrain) cell = random() % 100 < percent ? kWall : 0u;
    Make(rows, columns, terrain);
    // Units' places: reserved footprints of sizes 1 to 3.
    for (int k = 0; k < 12; ++k) {
      marks_.Add(Footprint{static_cast<int32_t>(random() % static_cast<uint32_t>(rows * columns)),
                           1 + static_cast<int32_t>(random() % 3)},
                 ObjectMarks::kReservation);
    }
    IntArray* path = CreateIntArray(0);
    for (int trial = 0; trial < 60; ++trial) {
      // A unit's own search starts where its footprint is free; a walking machine's (one
      // cell) on ground that is open, whoever marks it.
      const bool startUntested = random() % 2 == 0;
      const int32_t size = startUntested ? 1 : 1 + static_cast<int32_t>(random() % 3);
      const int32_t start = static_cast<int32_t>(random() % static_cast<uint32_t>(rows * columns));
      const int32_t target = static_cast<int32_t>(random() % static_cast<uint32_t>(rows * columns));
      if (start == target) continue;
      if (!IsFootprintFree(start, static_cast<uint32_t>(size), startUntested ? kWall : kMask)) continue;
      SCOPED_TRACE("seed " + std::to_string(seed) + " size " + std::to_string(size) + " start " +
                   std::to_string(start) + " target " + std::to_string(target) + " counts " +
                   std::to_string(startUntested));
      const int32_t standIn = regions_.StandIn({size, kMask, start, target, startUntested});
      const bool found = FindPath(size, kMask, start, target, path) != 0;
      if (!found) ++unreachable;
      if (standIn < 0) {
        // Left to the search: a reachable target, or one whose search is small (a start in a
        // small pocket) or cannot be told from a pocket (one too large to close).
        ++leftToSearch;
        int32_t visited = 0;
        GetSearchStats(nullptr, nullptr, nullptr, &visited);
        if (!found && visited > MapRegions::kPocketCells) {
          EXPECT_GT(Flood(size, kMask, target).size(), static_cast<size_t>(MapRegions::kPocketCells))
              << "an unreachable target searched over " << visited << " cells";
        }
        continue;
      }
      ++answered;
      ASSERT_FALSE(found) << "a reachable target was given a stand-in";
      ASSERT_EQ(path->count, 1);  // an exhausted search: the reachable cell nearest to the target
      const int32_t best = path->data[0];
      auto octile = [&](int32_t a, int32_t b) {
        const int32_t dr = std::abs(a / columns - b / columns), dc = std::abs(a % columns - b % columns);
        const int32_t high = std::max(dr, dc), low = std::min(dr, dc);
        return static_cast<float>(static_cast<double>(high - low) + static_cast<double>(1.4142f) * low);
      };
      EXPECT_EQ(octile(standIn, target), octile(best, target)) << "stand-in " << standIn << " best " << best;
      // Reservations may wall the stand-in in only where no small pocket shows it.
      if (!FindPath(size, kMask, start, standIn, path)) {
        EXPECT_GT(Flood(size, kMask, standIn).size(), static_cast<size_t>(MapRegions::kPocketCells))
            << "stand-in " << standIn << " in a small pocket";
        ++walledIn;
      }
    }
    DestroyIntArray(path);
    TearDown();
    SetUp();
  }
  EXPECT_GT(answered, unreachable / 2);
  RecordProperty("answered", answered);
  RecordProperty("leftToSearch", leftToSearch);
  RecordProperty("walledIn", walledIn);
  std::printf("unreachable %d, answered %d, left to the search %d, stand-in walled in %d\n", unreachable, answered,
              leftToSearch, walledIn);
}

}  // namespace
