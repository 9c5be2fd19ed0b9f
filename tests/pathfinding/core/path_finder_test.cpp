#include <cmath>
#include <queue>
#include <random>
#include <set>

#include "pathfinding/core/core_state.h"
#include "pathfinding/core/path_finder.h"
#include "tests/pathfinding/core/core_fixture.h"

namespace qv::testing {
namespace {

constexpr uint32_t kObstacle = 0x20000000u;
constexpr uint32_t kSearchMask = 0xb0000000u;

class PathFinderTest : public CoreTest {
 protected:
  struct Stats {
    int32_t searches, success, length, visited;
  };
  static Stats GetStats() {
    Stats s{};
    GetSearchStats(&s.searches, &s.success, &s.length, &s.visited);
    return s;
  }
  static bool FlagsClear() { return core::CorePathFinder().AllFlagsClear(); }
  static int32_t At(const Grid2D* map, int32_t row, int32_t column) { return row * map->columns + column; }
};

TEST_F(PathFinderTest, StartEqualToTargetSucceedsAtTheFirstPop) {
  Grid2D* map = MakeMap(8, 8);
  ASSERT_EQ(SetMap(map), 1);
  IntArray* path = MakeArray({99, 98});
  EXPECT_EQ(FindPath(1, kSearchMask, 27, 27, path), 1);
  EXPECT_EQ(Cells(path), (std::vector<int32_t>{27}));
  const Stats s = GetStats();
  EXPECT_EQ(s.searches, 1);
  EXPECT_EQ(s.success, 1);
  EXPECT_EQ(s.length, 1);
  EXPECT_EQ(s.visited, 1);
  EXPECT_TRUE(FlagsClear());
}

TEST_F(PathFinderTest, StraightMovesComeFirstAlongARow) {
  Grid2D* map = MakeMap(9, 9);
  ASSERT_EQ(SetMap(map), 1);
  IntArray* path = MakeArray();
  EXPECT_EQ(FindPath(1, kSearchMask, At(map, 4, 2), At(map, 4, 5), path), 1);
  EXPECT_EQ(Cells(path), (std::vector<int32_t>{At(map, 4, 2), At(map, 4, 3), At(map, 4, 4), At(map, 4, 5)}));
  EXPECT_EQ(GetStats().length, 4);
}

TEST_F(PathFinderTest, DiagonalSqueezesBetweenTwoBlockedCells) {
  Grid2D* map = MakeMap({
      ".#..",
      "#...",
      "....",
  });
  ASSERT_EQ(SetMap(map), 1);
  IntArray* path = MakeArray();
  EXPECT_EQ(FindPath(1, kSearchMask, 0, At(map, 1, 1), path), 1);
  EXPECT_EQ(Cells(path), (std::vector<int32_t>{0, At(map, 1, 1)}));
}

TEST_F(PathFinderTest, EnclosedTargetGivesTheNearestCellWithLengthZero) {
  Grid2D* map = MakeMap({
      "..........",
      "......###.",
      "......#.#.",
      "......###.",
      "..........",
  });
  ASSERT_EQ(SetMap(map), 1);
  IntArray* path = MakeArray();
  const int32_t target = At(map, 2, 7);
  EXPECT_EQ(FindPath(1, kSearchMask, 0, target, path), 0);
  // Nearest by octile distance: (2, 5) at 2.0 (the row left of the wall), the first
  // such cell popped.
  ASSERT_EQ(path->count, 1);
  EXPECT_EQ(path->data[0], At(map, 2, 5));
  const Stats s = GetStats();
  EXPECT_EQ(s.success, 0);
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(s.visited, 50 - 9);
  EXPECT_TRUE(FlagsClear());
}

// A search aimed at one cell whose failure names the reachable cell nearest another: it ends
// at its goal when it gets there, and, finding the goal walled in, gives the cell nearest the
// other cell, not nearest the goal; a cell off the map judges from the goal, as FindPath.
TEST_F(PathFinderTest, SearchNearAnotherCellNamesTheCellNearestItWhenItsGoalIsWalledIn) {
  Grid2D* map = MakeMap({
      "..........",
      "..........",
      "......###.",
      "......#.#.",
      "......###.",
  });
  ASSERT_EQ(SetMap(map), 1);
  IntArray* path = MakeArray();
  const int32_t walledIn = At(map, 3, 7);
  auto FindPathNear = [&](int32_t size, uint32_t mask, int32_t start, int32_t target, int32_t nearest, IntArray* out) {
    return FindPathFor({size, mask, &start, 1, nullptr, target, nearest, 0, 0, WholeMapLimits(*map)}, out);
  };
  EXPECT_EQ(FindPathNear(1, kSearchMask, 0, At(map, 4, 4), At(map, 0, 9), path), 1);
  EXPECT_EQ(path->data[path->count - 1], At(map, 4, 4));

  EXPECT_EQ(FindPathNear(1, kSearchMask, 0, walledIn, At(map, 0, 9), path), 0);
  ASSERT_EQ(path->count, 1);
  EXPECT_EQ(path->data[0], At(map, 0, 9));
  EXPECT_EQ(GetStats().visited, 50 - 9);
  EXPECT_EQ(FindPathNear(1, kSearchMask, 0, walledIn, -1, path), 0);
  ASSERT_EQ(path->count, 1);
  EXPECT_EQ(path->data[0], At(map, 3, 5));
  EXPECT_TRUE(FlagsClear());
}

TEST_F(PathFinderTest, EnclosedTargetAtTheVisitedLimitGivesThePathToTheLastPop) {
  Grid2D* map = MakeMap(256, 256);
  for (int32_t r = 199; r <= 201; ++r) {
    for (int32_t c = 199; c <= 201; ++c) map->cells[At(map, r, c)] = kObstacle;
  }
  map->cells[At(map, 200, 200)] = 0;
  ASSERT_EQ(SetMap(map), 1);
  ASSERT_EQ(SetSearchLimits(16000, 256 * 256 + 1), 1);
  IntArray* path = MakeArray();
  const int32_t start = At(map, 10, 10);
  EXPECT_EQ(FindPath(1, kSearchMask, start, At(map, 200, 200), path), 0);
  ASSERT_GE(path->count, 2);
  EXPECT_EQ(path->data[0], start);
  const Stats s = GetStats();
  EXPECT_EQ(s.success, 0);
  EXPECT_EQ(s.length, path->count);
  EXPECT_GE(s.visited, 16000);
  EXPECT_LT(s.visited, 16000 + 8);
  EXPECT_TRUE(FlagsClear());
  // Every step of the partial path is one move.
  for (int32_t i = 1; i < path->count; ++i) {
    EXPECT_LE(std::abs(path->data[i] / 256 - path->data[i - 1] / 256), 1);
    EXPECT_LE(std::abs(path->data[i] % 256 - path->data[i - 1] % 256), 1);
  }
}

TEST_F(PathFinderTest, VisitedLimitOneFailsAtTheFirstPop) {
  Grid2D* map = MakeMap(8, 8);
  ASSERT_EQ(SetMap(map), 1);
  SetSearchLimits(1, 65);
  IntArray* path = MakeArray();
  EXPECT_EQ(FindPath(1, kSearchMask, 9, 54, path), 0);
  EXPECT_EQ(Cells(path), (std::vector<int32_t>{9}));
  const Stats s = GetStats();
  EXPECT_EQ(s.length, 1);
  EXPECT_EQ(s.visited, 1);
  EXPECT_TRUE(FlagsClear());
}

TEST_F(PathFinderTest, DepthLimitOneExpandsNothing) {
  Grid2D* map = MakeMap(8, 8);
  ASSERT_EQ(SetMap(map), 1);
  SetSearchLimits(65, 1);
  IntArray* path = MakeArray();
  EXPECT_EQ(FindPath(1, kSearchMask, 9, 54, path), 0);
  EXPECT_EQ(Cells(path), (std::vector<int32_t>{9}));  // the last popped start
  EXPECT_EQ(GetStats().length, 1);
  EXPECT_EQ(GetStats().visited, 1);

  // With two starts the last popped one is the result: equal h keeps heap order, so
  // the later start (greater h here) comes last.
  IntArray* starts = MakeArray({At(map, 6, 6), At(map, 0, 0)});
  EXPECT_EQ(FindPathMulti(1, kSearchMask, starts, nullptr, At(map, 7, 7), path), 0);
  EXPECT_EQ(Cells(path), (std::vector<int32_t>{0}));
  EXPECT_TRUE(FlagsClear());
}

TEST_F(PathFinderTest, SizeTwoNeverEntersTheLastRowOrColumn) {
  Grid2D* map = MakeMap(6, 6);
  ASSERT_EQ(SetMap(map), 1);
  IntArray* path = MakeArray();
  std::vector<int32_t> pops;
  core::CorePathFinder().SetPopObserver([](int32_t cell, void* out) { static_cast<std::vector<int32_t>*>(out)->push_back(cell); },
                                        &pops);
  EXPECT_EQ(FindPath(2, kSearchMask, 0, At(map, 5, 5), path), 0);
  core::CorePathFinder().SetPopObserver(nullptr, nullptr);
  // Every cell of rows and columns 0-4 (a few reopened by f32 rounding), nothing more.
  EXPECT_EQ(std::set<int32_t>(pops.begin(), pops.end()).size(), 25u);
  for (int32_t cell : pops) {
    EXPECT_LT(cell / 6, 5);
    EXPECT_LT(cell % 6, 5);
  }
  EXPECT_EQ(Cells(path), (std::vector<int32_t>{At(map, 4, 4)}));
  EXPECT_EQ(FindPath(2, kSearchMask, 0, At(map, 4, 4), path), 1);
  EXPECT_EQ(path->count, 5);
}

TEST_F(PathFinderTest, SizesAboveSixSearchWithTheGenericFootprint) {
  Grid2D* map = MakeMap(20, 20);
  map->cells[At(map, 10, 0)] = kObstacle;
  ASSERT_EQ(SetMap(map), 1);
  IntArray* path = MakeArray();
  EXPECT_EQ(FindPath(7, kSearchMask, 0, At(map, 13, 0), path), 1);
  for (int32_t cell : Cells(path)) EXPECT_EQ(IsFootprintFree(cell, 7, kSearchMask), 1) << cell;
  EXPECT_EQ(FindPath(20, kSearchMask, 0, 0, path), 1);
  EXPECT_EQ(FindPath(21, kSearchMask, 0, 1, path), 0);
  // Sizes below 1 accept no neighbour: only a start that is a goal succeeds.
  EXPECT_EQ(FindPath(0, kSearchMask, 0, 1, path), 0);
  EXPECT_EQ(FindPath(-3, kSearchMask, 5, 5, path), 1);
  EXPECT_TRUE(FlagsClear());
}

TEST_F(PathFinderTest, CountsSearchesAndRefusesOutOfRangeCells) {
  Grid2D* map = MakeMap(5, 5);
  ASSERT_EQ(SetMap(map), 1);
  IntArray* path = MakeArray({1, 2, 3});
  FindPath(1, kSearchMask, 0, 24, path);
  EXPECT_EQ(GetStats().searches, 1);
  FindPath(1, kSearchMask, 24, 0, path);
  EXPECT_EQ(GetStats().searches, 2);
  // Out-of-range start or target: 0, empty path, not a search.
  for (auto [start, target] : {std::pair{-1, 3}, std::pair{25, 3}, std::pair{0, 25}, std::pair{0, -7}}) {
    IntArrayPush(path, 77);
    EXPECT_EQ(FindPath(1, kSearchMask, start, target, path), 0);
    EXPECT_EQ(path->count, 0);
  }
  EXPECT_EQ(GetStats().searches, 2);
  IntArray* starts = MakeArray({0, 99});
  EXPECT_EQ(FindPathMulti(1, kSearchMask, starts, nullptr, 24, path), 0);
  IntArray* noStarts = MakeArray();
  EXPECT_EQ(FindPathMulti(1, kSearchMask, noStarts, nullptr, 24, path), 0);
  EXPECT_EQ(FindPath(1, kSearchMask, 0, 24, nullptr), 0);
  EXPECT_EQ(GetStats().searches, 2);
  // Out-of-range goals are skipped.
  IntArray* goals = MakeArray({-5, 1000, 12});
  IntArray* one = MakeArray({0});
  EXPECT_EQ(FindPathMulti(1, kSearchMask, one, goals, 24, path), 1);
  EXPECT_EQ(path->data[path->count - 1], 12);
  EXPECT_TRUE(FlagsClear());
}

TEST_F(PathFinderTest, MultiSearchEndsAtTheFirstGoalPopped) {
  Grid2D* map = MakeMap(10, 10);
  ASSERT_EQ(SetMap(map), 1);
  IntArray* starts = MakeArray({At(map, 0, 0), At(map, 0, 0)});  // a start listed twice
  IntArray* goals = MakeArray({At(map, 5, 5), At(map, 2, 2)});
  IntArray* path = MakeArray();
  EXPECT_EQ(FindPathMulti(1, kSearchMask, starts, goals, At(map, 9, 9), path), 1);
  EXPECT_EQ(Cells(path), (std::vector<int32_t>{0, At(map, 1, 1), At(map, 2, 2)}));
  EXPECT_TRUE(FlagsClear());
}

TEST_F(PathFinderTest, OpenHeapStartsWithRoomFor1024Entries) {
  EXPECT_EQ(core::CorePathFinder().HeapCapacity(), 1024);
}

TEST_F(PathFinderTest, UnboundCoreAnswersZero) {
  IntArray* path = MakeArray({4});
  EXPECT_EQ(FindPath(1, kSearchMask, 0, 0, path), 0);
  EXPECT_EQ(path->count, 0);
  EXPECT_EQ(GetStats().searches, 0);
}

// Heap growth that fails loses the open list: the search ends as exhausted, no flag is
// left behind, and the next search grows the heap again from nothing.
TEST_F(PathFinderTest, FailedHeapGrowthEndsTheSearchCleanly) {
  Grid2D* map = MakeMap(60, 60);
  const int32_t enclosed = At(map, 59, 59);
  map->cells[At(map, 58, 58)] = map->cells[At(map, 58, 59)] = map->cells[At(map, 59, 58)] = kObstacle;
  IntArray* path = MakeArray();
  ReserveIntArray(path, 4000);
  IntArray* starts = MakeArray();
  for (int32_t i = 0; i < 1500; ++i) IntArrayPush(starts, i);
  // A touched list with room for the whole map, a heap still at 1024 entries, then
  // 1500 starts with every allocation failing: the heap's growth is what fails.
  auto emptyTheHeap = [&] {
    qv::ResetPathfindingCore();
    ASSERT_EQ(SetMap(map), 1);
    ASSERT_EQ(FindPath(1, kSearchMask, 0, enclosed, path), 0);
    ASSERT_EQ(core::CorePathFinder().HeapCapacity(), 1024);
    core::SetAllocationFailureAfter(0);
    EXPECT_EQ(FindPathMulti(1, kSearchMask, starts, nullptr, At(map, 2, 2), path), 0);
    EXPECT_EQ(path->count, 0);
    EXPECT_EQ(core::CorePathFinder().HeapCapacity(), 0);
    EXPECT_TRUE(FlagsClear());
    EXPECT_EQ(GetStats().searches, 2);
  };
  emptyTheHeap();
  core::SetAllocationFailureAfter(-1);
  EXPECT_EQ(FindPathMulti(1, kSearchMask, starts, nullptr, At(map, 40, 40), path), 1);
  EXPECT_TRUE(FlagsClear());

  // From an empty heap every growth is an allocation (capacity 1, 2, 3, 4, 6, ...): let
  // a few succeed, then fail in the middle of the expansion.
  for (int successes = 0; successes < 12; ++successes) {
    emptyTheHeap();
    core::SetAllocationFailureAfter(successes);
    EXPECT_EQ(FindPath(1, kSearchMask, At(map, 30, 30), At(map, 2, 2), path), 0);
    EXPECT_LE(path->count, 1);
    EXPECT_EQ(GetStats().length, 0);
    EXPECT_TRUE(FlagsClear()) << successes;
    core::SetAllocationFailureAfter(-1);
    EXPECT_EQ(FindPath(1, kSearchMask, At(map, 30, 30), At(map, 2, 2), path), 1);
    EXPECT_EQ(path->count, 29);
    EXPECT_TRUE(FlagsClear());
  }
}

// A touched list that cannot grow must not leave the flag of the cell it could not hold.
TEST_F(PathFinderTest, FailedTouchedListGrowthLeavesNoFlags) {
  Grid2D* map = MakeMap(40, 40);
  ASSERT_EQ(SetMap(map), 1);
  IntArray* path = MakeArray();
  ReserveIntArray(path, 2000);
  for (int successes = 0; successes < 4; ++successes) {
    qv::ResetPathfindingCore();
    ASSERT_EQ(SetMap(map), 1);
    core::SetAllocationFailureAfter(successes);  // touched list: 64, 96, 144, ...
    EXPECT_EQ(FindPath(1, kSearchMask, 0, 1599, path), 0);
    EXPECT_TRUE(FlagsClear()) << successes;
    core::SetAllocationFailureAfter(-1);
    EXPECT_EQ(FindPath(1, kSearchMask, 0, 1599, path), 1);
  }
}

// Path costs against an independent Dijkstra over the same moves.
double PathCost(const std::vector<int32_t>& path, int32_t columns) {
  double cost = 0;
  for (size_t i = 1; i < path.size(); ++i) {
    const bool diagonal = path[i] / columns != path[i - 1] / columns && path[i] % columns != path[i - 1] % columns;
    cost += diagonal ? 1.4142 : 1.0;
  }
  return cost;
}

double DijkstraCost(const Grid2D* map, int32_t size, uint32_t mask, int32_t start, int32_t target) {
  auto freeAt = [&](int32_t r, int32_t c) {
    if (r < 0 || c < 0 || r + size > map->rows || c + size > map->columns) return false;
    for (int32_t i = 0; i < size; ++i) {
      for (int32_t j = 0; j < size; ++j) {
        if (map->cells[(r + i) * map->columns + c + j] & mask) return false;
      }
    }
    return true;
  };
  std::vector<double> dist(static_cast<size_t>(map->rows) * map->columns, 1e18);
  using Item = std::pair<double, int32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  dist[start] = 0;
  queue.push({0, start});
  while (!queue.empty()) {
    auto [d, cell] = queue.top();
    queue.pop();
    if (d > dist[cell]) continue;
    if (cell == target) return d;
    const int32_t r = cell / map->columns, c = cell % map->columns;
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) {
        if ((dr == 0 && dc == 0) || !freeAt(r + dr, c + dc)) continue;
        const int32_t n = (r + dr) * map->columns + c + dc;
        const double nd = d + ((dr != 0 && dc != 0) ? 1.4142 : 1.0);
        if (nd < dist[n]) {
          dist[n] = nd;
          queue.push({nd, n});
        }
      }
    }
  }
  return -1;
}

TEST_F(PathFinderTest, PathCostsEqualDijkstra) {
  std::mt19937 random(77);
  IntArray* path = MakeArray();
  for (int round = 0; round < 60; ++round) {
    const int32_t rows = 10 + static_cast<int32_t>(random() % 30);
    const int32_t columns = 10 + static_cast<int32_t>(random() % 30);
    Grid2D* map = MakeMap(rows, columns);
    const uint32_t density = random() % 35;
    for (int32_t i = 0; i < rows * columns; ++i) map->cells[i] = (random() % 100 < density) ? kObstacle : 0;
    ASSERT_EQ(SetMap(map), 1);
    for (int k = 0; k < 10; ++k) {
      const int32_t size = 1 + static_cast<int32_t>(random() % 3);
      const int32_t start = static_cast<int32_t>(random() % (rows * columns));
      const int32_t target = static_cast<int32_t>(random() % (rows * columns));
      if (!IsFootprintFree(start, size, kSearchMask) || !IsFootprintFree(target, size, kSearchMask)) continue;
      const double expected = DijkstraCost(map, size, kSearchMask, start, target);
      const int found = FindPath(size, kSearchMask, start, target, path);
      ASSERT_EQ(found, expected >= 0 ? 1 : 0);
      if (found) {
        EXPECT_NEAR(PathCost(Cells(path), columns), expected, 1e-3);
        EXPECT_EQ(path->data[0], start);
        EXPECT_EQ(path->data[path->count - 1], target);
      }
    }
  }
  EXPECT_TRUE(FlagsClear());
}

}  // namespace
}  // namespace qv::testing

namespace qv::testing {
namespace {

// The open heap on its own: ties keep heap order, decrease-key of a missing cell does
// nothing, and growth from an empty heap adds at least one entry.
TEST(OpenHeapTest, TiesKeepHeapOrderAndMissingCellsAreIgnored) {
  std::vector<int32_t> positions(16, -1);
  OpenHeap heap(2);
  ASSERT_EQ(heap.Capacity(), 2);
  // Equal f never moves an entry, so ties fall out in heap order, not insertion order:
  // [3 4 5] + 6(1.0) -> [6 3 5 4]; 5 -> 0.5 gives [5 3 6 4]; popping 5 moves 4 to the
  // root and 6 above it; popping 6 leaves [4 3], where 3 (equal f) does not move up.
  for (uint32_t cell : {3u, 4u, 5u}) ASSERT_TRUE(heap.Push(cell, 2.0f, positions.data()));
  EXPECT_EQ(heap.Capacity(), 3);  // 2 + 2 / 2
  ASSERT_TRUE(heap.Push(6u, 1.0f, positions.data()));
  EXPECT_EQ(heap.DecreaseKey(9u, 0.5f, positions.data()), 0);  // never pushed
  EXPECT_EQ(heap.DecreaseKey(5u, 0.5f, positions.data()), 1);
  std::vector<uint32_t> order;
  while (heap.Count() > 0) order.push_back(heap.PopRoot(positions.data()));
  EXPECT_EQ(order, (std::vector<uint32_t>{5u, 6u, 4u, 3u}));
  EXPECT_EQ(heap.DecreaseKey(3u, 0.1f, positions.data()), 0);  // popped: not found

  OpenHeap empty(0);
  EXPECT_EQ(empty.Capacity(), 0);
  EXPECT_TRUE(empty.Push(1u, 1.0f, positions.data()));
  EXPECT_EQ(empty.Capacity(), 1);
  EXPECT_TRUE(empty.Push(2u, 0.5f, positions.data()));
  EXPECT_EQ(empty.Capacity(), 2);
  EXPECT_EQ(empty.PopRoot(positions.data()), 2u);
}

}  // namespace
}  // namespace qv::testing
