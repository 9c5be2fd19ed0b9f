// Frames of the simulation on the largest benchmark maps (512 x 512), right after a load.
//
//   BM_FramesOfManyOrders/map   1,000 units of sizes 1 and 2 (1 where 2 does not fit) on
//                               free ground, ordered at once, 20 to a random open tile; then
//                               frames with the real 0.008 s budget, 16 ms of game time apart,
//                               until every request is served. Counters: the frames' thread
//                               CPU time (mean, largest, all of them) and the frames it took.
//   BM_RegionQuestions/map/sizes  a unit of each of that many sizes asks in turn where it would
//                               end for a target out of reach; time per question, and the
//                               numberings of the map it took (compare 9 sizes with 8;
//                               map 0 or 1: the maze has no room for 8).
//
// map: 0 AR0011SR, 1 Aftershock, 2 maze512-1-0, 3 random512-10-0. The machine's load shows in
// the frame counts (the budget is wall time); the CPU times are what a frame costs.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/pathfinding/grid_map_reader.h"
#include "bench/pathfinding/simulation_world.h"
#include "foundation/random.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

const char* const kMaps[] = {"AR0011SR", "Aftershock", "maze512-1-0", "random512-10-0"};
constexpr int kUnits = 1000;
constexpr uint32_t kObstacle = 0x20000000u;

struct Frames {
  double total = 0.0;
  double largest = 0.0;
  int count = 0;
};

// A fresh simulation on the map, every unit ordered, the frames run until none waits.
Frames OrderAndServe(const Grid2D& map) {
  const int32_t rows = map.rows;
  const int32_t columns = map.columns;
  const int32_t cellCount = rows * columns;
  std::vector<uint32_t> cells(map.cells, map.cells + cellCount);
  qv::ResetPathfindingCore();
  qv::ResetAgentIdCounter(1);
  qv::bench::SteppedSources sources;
  sources.unlimited = false;
  auto manager = std::make_unique<SimulationManager>();
  manager->SetSources(&sources);
  manager->SetMap(rows, columns, cells.data(), CountedPtr<qv::TileOverlayTarget>());
  qv::SeedRand15(5);
  auto randomTile = [&] { return (qv::Rand15() * 32768 + qv::Rand15()) % cellCount; };
  std::vector<int32_t> sizes;
  for (int i = 0; i < kUnits; ++i) sizes.push_back(1 + i % 2);
  const std::vector<Agent*> units = qv::bench::PlaceUnits(*manager, sizes, randomTile);
  qv::bench::OrderInGroups(*manager, units, cells.data(), randomTile);
  Frames frames;
  auto waiting = [&] {
    return manager->RequestQueue().Count() > 0 ||
           std::any_of(units.begin(), units.end(), [](const Agent* unit) { return unit->m_boPathWanted != 0; });
  };
  while (waiting() && frames.count < 100000) {
    sources.now += 16;
    const double start = qv::bench::ThreadCpuSeconds();
    manager->Update(sources.now);
    const double seconds = qv::bench::ThreadCpuSeconds() - start;
    frames.total += seconds;
    frames.largest = std::max(frames.largest, seconds);
    ++frames.count;
  }
  manager.reset();
  qv::ResetPathfindingCore();
  return frames;
}

Grid2D* LoadMap(benchmark::State& state) {
  std::string error;
  Grid2D* map = qv::bench::ReadGridMap(std::string(QV_MAPS_DIR) + "/" + kMaps[state.range(0)] + ".map", &error);
  if (!map) state.SkipWithError(error.c_str());
  return map;
}

void BM_FramesOfManyOrders(benchmark::State& state) {
  Grid2D* map = LoadMap(state);
  if (!map) return;
  Frames frames;
  for (auto _ : state) frames = OrderAndServe(*map);
  state.SetLabel(kMaps[state.range(0)]);
  state.counters["mean_ms"] = frames.total / frames.count * 1e3;
  state.counters["max_ms"] = frames.largest * 1e3;
  state.counters["total_s"] = frames.total;
  state.counters["frames"] = frames.count;
  DestroyGrid2D(map);
}
BENCHMARK(BM_FramesOfManyOrders)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RegionQuestions(benchmark::State& state) {
  Grid2D* map = LoadMap(state);
  if (!map) return;
  const int32_t sizes = static_cast<int32_t>(state.range(1));
  const int32_t cellCount = map->rows * map->columns;
  std::vector<uint32_t> cells(map->cells, map->cells + cellCount);
  qv::ResetPathfindingCore();
  {
    SimulationManager manager;
    manager.SetMap(map->rows, map->columns, cells.data(), CountedPtr<qv::TileOverlayTarget>());
    // A start where every size fits, and a target on an obstacle beside open ground, from
    // the middle of the map on.
    int32_t start = 0;
    while (start < cellCount && !IsFootprintFree(start, static_cast<uint32_t>(sizes), 0xf0000000u)) ++start;
    int32_t target = cellCount / 2;
    while (target + 1 < cellCount &&
           !((cells[static_cast<size_t>(target)] & kObstacle) && !(cells[static_cast<size_t>(target + 1)] & kObstacle))) {
      ++target;
    }
    MapRegions& regions = manager.Regions();
    regions.SetMaking(MapRegions::Making::kWhenAsked);  // a question numbers what it needs
    int64_t questions = 0;
    for (auto _ : state) {
      for (int32_t size = 1; size <= sizes; ++size) {
        benchmark::DoNotOptimize(regions.StandIn({size, 0xb0000000u, start, target, false}));
        ++questions;
      }
    }
    state.SetLabel(kMaps[state.range(0)]);
    state.counters["s_per_question"] =
        benchmark::Counter(static_cast<double>(questions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["numberings_per_question"] =
        static_cast<double>(regions.Numberings()) / static_cast<double>(questions);
  }
  qv::ResetPathfindingCore();
  DestroyGrid2D(map);
}
BENCHMARK(BM_RegionQuestions)->ArgsProduct({{0, 1}, {8, 9}})->Iterations(40)->Unit(benchmark::kMicrosecond);

}  // namespace
