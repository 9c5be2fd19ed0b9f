// The core's search against the literal reference (linear-scan decrease-key, records
// as written): same result, path, statistics and sequence of popped cells.
#include <random>

#include "pathfinding/core/core_state.h"
#include "tests/pathfinding/core/core_fixture.h"
#include "tests/pathfinding/core/reference_path_finder.h"

namespace qv::testing {
namespace {

using DifferentialTest = CoreTest;

// Pop observer shared by every test here: it treats the opaque pointer as the vector to fill and
// appends each popped cell in order, so the core's pop sequence can be compared entry for entry
// with the reference's.
void RecordPop(int32_t cell, void* pops) { static_cast<std::vector<int32_t>*>(pops)->push_back(cell); }

TEST_F(DifferentialTest, CoreSearchEqualsTheLiteralSearchPopForPop) {
  // A fixed seed replays the same maps and searches on every run, so the round and search numbers
  // in a failure message are enough to reproduce it.
  std::mt19937 random(20261214);
  IntArray* path = MakeArray();
  IntArray* starts = MakeArray();
  IntArray* goals = MakeArray();
  std::vector<int32_t> corePops, referencePops, referencePath;
  // Installed once for the whole test on the shared core finder and removed at the end, since the
  // vector it writes into only lives for this test.
  core::CorePathFinder().SetPopObserver(RecordPop, &corePops);
  int64_t searches = 0, successes = 0, pops = 0;

  for (int round = 0; round < 800; ++round) {
    const int32_t rows = 2 + static_cast<int32_t>(random() % 45);
    const int32_t columns = 2 + static_cast<int32_t>(random() % 45);
    const int32_t cells = rows * columns;
    Grid2D* map = MakeMap(rows, columns);
    // Obstacle density from 0 to 44 percent, so some maps are open and some are nearly closed off.
    const uint32_t density = random() % 45;
    for (int32_t i = 0; i < cells; ++i) {
      // The low 24 bits are random filler that none of the masks below test; with the density's
      // chance one of the four high bits is added, e.g. random() % 4 == 2 gives 0x40000000.
      uint32_t word = random() & 0x00ffffffu;
      if (random() % 100 < density) word |= (0x10000000u << (random() % 4));
      map->cells[i] = word;
    }
    ASSERT_EQ(SetMap(map), 1);
    ReferencePathFinder reference;
    reference.Bind(map);
    reference.RecordPops(&referencePops);
    // The core's search counter keeps running across maps while the reference is new for each map,
    // so the core's count is compared as the difference from this value.
    int32_t madeBefore = 0;
    GetSearchStats(&madeBefore, nullptr, nullptr, nullptr);

    for (int k = 0; k < 24; ++k) {
      // Fixed masks plus one random high nibble; 0u blocks nothing, so the search runs on a map
      // with no obstacles for it.
      const uint32_t masks[] = {0xb0000000u, 0x70000000u, 0xf0000000u, 0x20000000u, 0u,
                               static_cast<uint32_t>(random() & 0xf0000000u)};
      const uint32_t mask = masks[random() % 6];
      const int32_t sizePick = static_cast<int32_t>(random() % 16);
      // sizePick 0 to 12 gives 1 + sizePick % 6, so sizes 1 to 6 (e.g. 8 gives 3); 13 gives 7, 14
      // gives 9 and 15 gives size 0.
      const int32_t size = sizePick < 13 ? 1 + sizePick % 6 : (sizePick == 13 ? 7 : (sizePick == 14 ? 9 : 0));
      // One more than the cell count, so only the cases below restrict a search.
      int32_t visitedLimit = cells + 1, depthLimit = cells + 1;
      // Case 0 limits the visited cells, case 1 the depth up to rows + columns, case 2 both to
      // small values; the remaining two cases in five leave both open.
      switch (random() % 5) {
        case 0: visitedLimit = 1 + static_cast<int32_t>(random() % (cells + 1)); break;
        case 1: depthLimit = 1 + static_cast<int32_t>(random() % (rows + columns)); break;
        case 2:
          visitedLimit = 1 + static_cast<int32_t>(random() % 40);
          depthLimit = 1 + static_cast<int32_t>(random() % 20);
          break;
        default: break;
      }
      // The core keeps its limits between calls, so both finders get the same pair before every
      // search.
      SetSearchLimits(visitedLimit, depthLimit);
      reference.SetLimits(visitedLimit, depthLimit);

      const int32_t target = static_cast<int32_t>(random() % cells);
      starts->count = 0;
      goals->count = 0;
      std::vector<int32_t> startList, goalList;
      // One search in three draws 1 to 4 starts; the rest use a single start.
      const int startCount = random() % 3 == 0 ? 1 + static_cast<int>(random() % 4) : 1;
      for (int s = 0; s < startCount; ++s) {
        // Later starts repeat the first one half the time, so duplicate starts are part of the
        // comparison.
        const int32_t start = (s > 0 && random() % 2) ? startList[0] : static_cast<int32_t>(random() % cells);
        startList.push_back(start);  // a start listed twice is allowed
        IntArrayPush(starts, start);
      }
      // Only multi searches get goals, 0 to 4 of them, so an empty goal list with several starts
      // is also covered.
      const bool multi = startCount > 1 || random() % 4 == 0;
      if (multi) {
        const int goalCount = static_cast<int>(random() % 5);
        for (int g = 0; g < goalCount; ++g) {
          // random() % (cells + 10) - 5 spans -5 to cells + 4, so up to five indices on each side
          // fall outside the map.
          const int32_t goal = static_cast<int32_t>(random() % (cells + 10)) - 5;  // some outside the map
          goalList.push_back(goal);
          IntArrayPush(goals, goal);
        }
      }

      corePops.clear();
      referencePops.clear();
      // A single-start search without goals goes through FindPath; the reference takes the same
      // request as a one-entry start list with an empty goal list.
      const int coreResult = multi ? FindPathMulti(size, mask, starts, goals, target, path)
                                   : FindPath(size, mask, startList[0], target, path);
      const int referenceResult = reference.Search(size, mask, startList, goalList, target, &referencePath);
      ASSERT_EQ(coreResult, referenceResult) << "round " << round << " search " << k;
      ASSERT_EQ(Cells(path), referencePath) << "round " << round << " search " << k;
      ASSERT_EQ(corePops, referencePops) << "round " << round << " search " << k;
      int32_t made = 0, success = 0, length = 0, visited = 0;
      GetSearchStats(&made, &success, &length, &visited);
      ASSERT_EQ(static_cast<uint32_t>(made - madeBefore), reference.GetStats().searchesMade);
      ASSERT_EQ(success, reference.GetStats().lastSuccess);
      ASSERT_EQ(length, reference.GetStats().lastPathLength);
      ASSERT_EQ(visited, reference.GetStats().cellsVisited);
      // Every per-cell flag the core set during the search must be cleared again before the next
      // search starts.
      ASSERT_TRUE(core::CorePathFinder().AllFlagsClear());
      ++searches;
      successes += coreResult;
      pops += static_cast<int64_t>(corePops.size());
    }
  }
  core::CorePathFinder().SetPopObserver(nullptr, nullptr);
  // The cases must not all be trivial.
  EXPECT_GT(successes, searches / 5);
  EXPECT_LT(successes, searches * 9 / 10);
  EXPECT_GT(pops, searches * 20);
}

// A search whose cells must also take a wider footprint (a one-cell walk's detour for a
// wide unit): every cell the core steps on passes the fit, and nothing else changes.
TEST_F(DifferentialTest, FittingSearchEqualsTheLiteralSearchPopForPop) {
  std::mt19937 random(7031);
  IntArray* path = MakeArray();
  IntArray* plain = MakeArray();
  IntArray* starts = MakeArray();
  IntArray* goals = MakeArray();
  std::vector<int32_t> corePops, referencePops, referencePath;
  core::CorePathFinder().SetPopObserver(RecordPop, &corePops);
  int64_t searches = 0, successes = 0, changedByTheFit = 0;

  for (int round = 0; round < 300; ++round) {
    const int32_t rows = 2 + static_cast<int32_t>(random() % 40);
    const int32_t columns = 2 + static_cast<int32_t>(random() % 40);
    const int32_t cells = rows * columns;
    Grid2D* map = MakeMap(rows, columns);
    const uint32_t density = random() % 20;
    for (int32_t i = 0; i < cells; ++i) {
      // Each cell is either free or carries exactly one of the four high bits, with no filler.
      map->cells[i] = random() % 100 < density ? (0x10000000u << (random() % 4)) : 0u;
    }
    ASSERT_EQ(SetMap(map), 1);
    ReferencePathFinder reference;
    reference.Bind(map);
    reference.RecordPops(&referencePops);

    for (int k = 0; k < 16; ++k) {
      const uint32_t masks[] = {0x70000000u, 0xb0000000u, 0x40000000u, static_cast<uint32_t>(random() & 0xf0000000u)};
      // Fit masks include 0, which no cell bit matches, and a random high nibble.
      const uint32_t fitMasks[] = {0x30000000u, 0x20000000u, 0x10000000u, 0u,
                                   static_cast<uint32_t>(random() & 0xf0000000u)};
      const uint32_t mask = masks[random() % 4];
      const uint32_t fitMask = fitMasks[random() % 5];
      // Mostly the one-cell walk that detours use; any other size goes through the generic
      // loop, and a fit no wider than the footprint may need no test of its own.
      const int32_t size = random() % 3 ? 1 : static_cast<int32_t>(random() % 8);
      // Fit sizes from 0 to 7 are drawn independently of the walking size, so the fit may be
      // narrower, equal or wider.
      const int32_t fitSize = static_cast<int32_t>(random() % 8);
      int32_t visitedLimit = cells + 1, depthLimit = cells + 1;
      if (random() % 4 == 0) visitedLimit = 1 + static_cast<int32_t>(random() % (cells + 1));
      if (random() % 4 == 0) depthLimit = 1 + static_cast<int32_t>(random() % (rows + columns));
      SetSearchLimits(visitedLimit, depthLimit);
      reference.SetLimits(visitedLimit, depthLimit);
      // The reference gets the fit as a setting, while the core receives it in the request passed
      // to FindPathFor below.
      reference.SetFit(fitSize, fitMask);

      const int32_t target = static_cast<int32_t>(random() % cells);
      starts->count = 0;
      goals->count = 0;
      std::vector<int32_t> startList{static_cast<int32_t>(random() % cells)}, goalList;
      IntArrayPush(starts, startList[0]);
      const int goalCount = static_cast<int>(random() % 4);
      for (int g = 0; g < goalCount; ++g) {
        goalList.push_back(static_cast<int32_t>(random() % cells));
        IntArrayPush(goals, goalList.back());
      }

      corePops.clear();
      referencePops.clear();
      // FindPathFor takes its limits in the request, so the values just set globally are read back
      // and passed along, keeping both finders under the same limits.
      SearchLimits limits = {0, 0};
      GetSearchLimits(&limits.visitedCells, &limits.depth);
      const int coreResult =
          FindPathFor({size, mask, starts->data, starts->count, goals, target, -1, fitSize, fitMask, limits}, path);
      const int referenceResult = reference.Search(size, mask, startList, goalList, target, &referencePath);
      ASSERT_EQ(coreResult, referenceResult) << "round " << round << " search " << k;
      ASSERT_EQ(Cells(path), referencePath) << "round " << round << " search " << k;
      ASSERT_EQ(corePops, referencePops) << "round " << round << " search " << k;
      int32_t success = 0, length = 0, visited = 0;
      // The search counter is not compared here because the plain search below runs only on the
      // core and advances it too.
      GetSearchStats(nullptr, &success, &length, &visited);
      ASSERT_EQ(success, reference.GetStats().lastSuccess);
      ASSERT_EQ(length, reference.GetStats().lastPathLength);
      ASSERT_EQ(visited, reference.GetStats().cellsVisited);
      ASSERT_TRUE(core::CorePathFinder().AllFlagsClear());
      // The same search without the fit.
      FindPathMulti(size, mask, starts, goals, target, plain);
      // A search counts when the fit changed its path; at least a fifth must, so the fit really
      // takes part.
      changedByTheFit += Cells(plain) != Cells(path) ? 1 : 0;
      ++searches;
      successes += coreResult;
    }
  }
  core::CorePathFinder().SetPopObserver(nullptr, nullptr);
  EXPECT_GT(successes, searches / 5);
  EXPECT_GT(changedByTheFit, searches / 5);
}

// Larger maps where the open list is long, so that decrease-key really moves entries.
TEST_F(DifferentialTest, LargeMapsWithLongOpenLists) {
  std::mt19937 random(99);
  IntArray* path = MakeArray();
  std::vector<int32_t> corePops, referencePops, referencePath;
  core::CorePathFinder().SetPopObserver(RecordPop, &corePops);
  for (int round = 0; round < 12; ++round) {
    // Sides from 120 to 179 with a quarter of the cells set to 0x20000000, a bit the mask
    // 0xb0000000 tests, so open lists grow long.
    const int32_t side = 120 + static_cast<int32_t>(random() % 60);
    Grid2D* map = MakeMap(side, side);
    for (int32_t i = 0; i < side * side; ++i) map->cells[i] = random() % 100 < 25 ? 0x20000000u : 0u;
    ASSERT_EQ(SetMap(map), 1);
    ReferencePathFinder reference;
    reference.Bind(map);
    reference.RecordPops(&referencePops);
    for (int k = 0; k < 24; ++k) {
      // Sizes cycle 1 to 6, so each size gets four searches per map.
      const int32_t size = 1 + k % 6;
      const int32_t start = static_cast<int32_t>(random() % (side * side));
      const int32_t target = static_cast<int32_t>(random() % (side * side));
      corePops.clear();
      referencePops.clear();
      const int coreResult = FindPath(size, 0xb0000000u, start, target, path);
      const int referenceResult = reference.FindPath(size, 0xb0000000u, start, target, &referencePath);
      ASSERT_EQ(coreResult, referenceResult);
      ASSERT_EQ(Cells(path), referencePath);
      ASSERT_EQ(corePops, referencePops);
    }
  }
  core::CorePathFinder().SetPopObserver(nullptr, nullptr);
}

// Sparse obstacles, so that footprints of 2 to 9 cells travel far and the strips read
// beside each expanded footprint meet every edge and obstacle arrangement.
TEST_F(DifferentialTest, SparseMapsForLargeFootprints) {
  std::mt19937 random(4242);
  int64_t totalPops = 0;
  IntArray* path = MakeArray();
  std::vector<int32_t> corePops, referencePops, referencePath;
  core::CorePathFinder().SetPopObserver(RecordPop, &corePops);
  for (int round = 0; round < 30; ++round) {
    // Rows and columns from 20 to 79 with only 1 to 6 percent obstacles, so wide footprints still
    // find room.
    const int32_t rows = 20 + static_cast<int32_t>(random() % 60);
    const int32_t columns = 20 + static_cast<int32_t>(random() % 60);
    Grid2D* map = MakeMap(rows, columns);
    const uint32_t density = 1 + random() % 6;
    for (int32_t i = 0; i < rows * columns; ++i) {
      map->cells[i] = random() % 100 < density ? (0x10000000u << (random() % 4)) : 0u;
    }
    ASSERT_EQ(SetMap(map), 1);
    ReferencePathFinder reference;
    reference.Bind(map);
    reference.RecordPops(&referencePops);
    for (int k = 0; k < 16; ++k) {
      const int32_t size = 2 + static_cast<int32_t>(random() % 8);
      // 0xb0000000 lets 0x40000000 cells be crossed while 0xf0000000 blocks all four bits, so both
      // cases are checked for each footprint.
      const uint32_t mask = random() % 2 ? 0xb0000000u : 0xf0000000u;
      const int32_t start = static_cast<int32_t>(random() % (rows * columns));
      const int32_t target = static_cast<int32_t>(random() % (rows * columns));
      corePops.clear();
      referencePops.clear();
      const int coreResult = FindPath(size, mask, start, target, path);
      const int referenceResult = reference.FindPath(size, mask, start, target, &referencePath);
      ASSERT_EQ(coreResult, referenceResult) << round << " " << k;
      ASSERT_EQ(Cells(path), referencePath) << round << " " << k;
      ASSERT_EQ(corePops, referencePops) << round << " " << k;
      totalPops += static_cast<int64_t>(corePops.size());
    }
  }
  core::CorePathFinder().SetPopObserver(nullptr, nullptr);
  // 30 maps x 16 searches x 100 = 48000: the searches must average more than 100 pops each.
  EXPECT_GT(totalPops, 30 * 16 * 100);  // the searches really travel
}

}  // namespace
}  // namespace qv::testing
