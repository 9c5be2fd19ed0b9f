// How soon orders are served while the map's regions are not yet numbered, with the real
// 0.008 s budget, each case run twice in the same run: the regions made in steps after each
// frame's requests (a request whose numbering is not ready is searched for at once), and the
// way before the steps (a request's numbering made at once at its question).
//
//   BM_ManySizes/map   1,000 units of sizes 1 to 6 (smaller where a size does not fit) on a
//                      2,048 x 2,048 map (a benchmark map of 512 x 512 with each cell made 4 x 4),
//                      ordered at once, 20 to a random open tile.
//   BM_TwoSizes/map    a unit of size 1 and one of size 2 on that map, ordered together.
//   BM_EditEveryFrame  30 units of sizes 1 and 2 on a 1,024 x 1,024 map with scattered blocks,
//                      ordered at once; every frame an edit paints one more cell of obstruction.
//   BM_SaveWhileOrdersWait/map  the units of BM_ManySizes saved right after their orders, every
//                      search still waiting (each unit whose tile lies out of its reach is saved
//                      where its search would bring it), beside a save once all are served.
//
// Counters per way (steps_ and atonce_): the frames until every order is served (its search
// made, or the regions' answer given), and the frames' thread CPU time: mean, 95th percentile
// and largest. ratio_frames is steps / at once. The frames are 16 ms of game time apart; the
// budget is measured on the thread's CPU time, so that the machine's load changes no count.
//
// map: 0 AR0011SR, 1 random512-10-0.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/pathfinding/grid_map_reader.h"
#include "bench/pathfinding/simulation_world.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/random.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

const char* const kMaps[] = {"AR0011SR", "random512-10-0"};
constexpr uint32_t kObstacle = 0x20000000u;

// The budget on the thread's CPU time, so that other processes on the machine change neither
// way's frame count.
class CpuBudgetSources : public qv::bench::SteppedSources {
 public:
  void StartBudget() override { start_ = qv::bench::ThreadCpuSeconds(); }
  double BudgetElapsedSeconds() override { return qv::bench::ThreadCpuSeconds() - start_; }

 private:
  double start_ = 0.0;
};

struct Map {
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<uint32_t> cells;
};

// The benchmark map with each cell made scale x scale cells.
bool ScaledMap(int index, int32_t scale, Map* out, std::string* error) {
  Grid2D* map = qv::bench::ReadGridMap(std::string(QV_MAPS_DIR) + "/" + kMaps[index] + ".map", error);
  if (!map) return false;
  out->rows = map->rows * scale;
  out->columns = map->columns * scale;
  out->cells.assign(static_cast<size_t>(out->rows) * out->columns, 0u);
  for (int32_t r = 0; r < out->rows; ++r) {
    for (int32_t c = 0; c < out->columns; ++c) {
      out->cells[static_cast<size_t>(r) * out->columns + c] = map->cells[(r / scale) * map->columns + c / scale];
    }
  }
  DestroyGrid2D(map);
  return true;
}

// Scattered blocks over about an eighth of the map.
Map BlockMap(int32_t side) {
  Map map{side, side, std::vector<uint32_t>(static_cast<size_t>(side) * side, 0u)};
  qv::SeedRand15(77);
  for (int b = 0; b < side * side / 300; ++b) {
    const int32_t r = qv::Rand15() % side, c = qv::Rand15() % side;
    const int32_t h = 2 + qv::Rand15() % 10, w = 2 + qv::Rand15() % 10;
    for (int32_t y = r; y < r + h && y < side; ++y) {
      for (int32_t x = c; x < c + w && x < side; ++x) map.cells[static_cast<size_t>(y) * side + x] = kObstacle;
    }
  }
  return map;
}

struct Frames {
  std::vector<double> seconds;  // thread CPU per frame
  int Count() const { return static_cast<int>(seconds.size()); }
  double Mean() const {
    double total = 0.0;
    for (double s : seconds) total += s;
    return seconds.empty() ? 0.0 : total / static_cast<double>(seconds.size());
  }
  double Percentile(double p) const {
    if (seconds.empty()) return 0.0;
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
  }
  double Largest() const { return seconds.empty() ? 0.0 : *std::max_element(seconds.begin(), seconds.end()); }
};

// The map's cells (edits change them), the manager on them and its units.
struct World {
  std::vector<uint32_t> cells;
  CpuBudgetSources sources;
  std::unique_ptr<SimulationManager> manager;
  std::vector<Agent*> units;

  ~World() {
    manager.reset();
    qv::ResetPathfindingCore();
  }
  bool Waiting() const {
    return std::any_of(units.begin(), units.end(), [](const Agent* unit) { return unit->m_boPathWanted != 0; });
  }
};

// units[i] of sizes[i] placed at random open tiles (a smaller size where one does not fit),
// ordered kGroup at a time to random open tiles; the regions made in steps or when asked.
void OrderUnits(World& world, const Map& map, const std::vector<int32_t>& sizes, bool inSteps) {
  const int32_t cellCount = map.rows * map.columns;
  world.cells = map.cells;
  qv::ResetPathfindingCore();
  qv::ResetAgentIdCounter(1);
  world.manager = std::make_unique<SimulationManager>();
  world.manager->SetSources(&world.sources);
  world.manager->SetMap(map.rows, map.columns, world.cells.data(), CountedPtr<qv::TileOverlayTarget>());
  if (!inSteps) world.manager->Regions().SetMaking(MapRegions::Making::kWhenAsked);
  qv::SeedRand15(5);
  auto randomTile = [&] { return static_cast<int32_t>((qv::Rand15() * 32768 + qv::Rand15()) % cellCount); };
  world.units = qv::bench::PlaceUnits(*world.manager, sizes, randomTile);
  qv::bench::OrderInGroups(*world.manager, world.units, world.cells.data(), randomTile);
}

// The units ordered (OrderUnits); frames run until no order waits, with an edit before each
// frame when asked.
Frames OrderAndServe(const Map& map, const std::vector<int32_t>& sizes, bool inSteps, bool editEveryFrame) {
  World world;
  OrderUnits(world, map, sizes, inSteps);
  const int32_t cellCount = map.rows * map.columns;
  Frames frames;
  while (world.Waiting() && frames.Count() < 100000) {
    const double start = qv::bench::ThreadCpuSeconds();
    if (editEveryFrame) {
      const int32_t k = frames.Count();
      world.cells[static_cast<size_t>(cellCount - 1 - k)] = kObstacle;  // along the last row
      world.manager->ApplyTerrainEdit(map.rows, map.columns, world.cells.data());
    }
    world.sources.now += 16;
    world.manager->Update(world.sources.now);
    frames.seconds.push_back(qv::bench::ThreadCpuSeconds() - start);
  }
  return frames;
}

void Report(benchmark::State& state, const Frames& steps, const Frames& atOnce) {
  const struct {
    const char* prefix;
    const Frames& frames;
  } ways[] = {{"steps_", steps}, {"atonce_", atOnce}};
  for (const auto& way : ways) {
    const std::string p = way.prefix;
    state.counters[p + "frames"] = way.frames.Count();
    state.counters[p + "mean_ms"] = way.frames.Mean() * 1e3;
    state.counters[p + "p95_ms"] = way.frames.Percentile(0.95) * 1e3;
    state.counters[p + "max_ms"] = way.frames.Largest() * 1e3;
  }
  state.counters["ratio_frames"] = static_cast<double>(steps.Count()) / std::max(1, atOnce.Count());
}

void Run(benchmark::State& state, const Map& map, const std::vector<int32_t>& sizes, bool editEveryFrame) {
  Frames steps;
  Frames atOnce;
  for (auto _ : state) {
    steps = OrderAndServe(map, sizes, true, editEveryFrame);
    atOnce = OrderAndServe(map, sizes, false, editEveryFrame);
  }
  Report(state, steps, atOnce);
}

void BM_ManySizes(benchmark::State& state) {
  Map map;
  std::string error;
  if (!ScaledMap(static_cast<int>(state.range(0)), 4, &map, &error)) return state.SkipWithError(error.c_str());
  std::vector<int32_t> sizes;
  for (int i = 0; i < 1000; ++i) sizes.push_back(1 + i % 6);
  Run(state, map, sizes, false);
  state.SetLabel(kMaps[state.range(0)]);
}
BENCHMARK(BM_ManySizes)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_TwoSizes(benchmark::State& state) {
  Map map;
  std::string error;
  if (!ScaledMap(static_cast<int>(state.range(0)), 4, &map, &error)) return state.SkipWithError(error.c_str());
  Run(state, map, {1, 2}, false);
  state.SetLabel(kMaps[state.range(0)]);
}
BENCHMARK(BM_TwoSizes)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_EditEveryFrame(benchmark::State& state) {
  std::vector<int32_t> sizes;
  for (int i = 0; i < 30; ++i) sizes.push_back(1 + i % 2);
  Run(state, BlockMap(1024), sizes, true);
}
BENCHMARK(BM_EditEveryFrame)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SaveWhileOrdersWait(benchmark::State& state) {
  Map map;
  std::string error;
  if (!ScaledMap(static_cast<int>(state.range(0)), 4, &map, &error)) return state.SkipWithError(error.c_str());
  std::vector<int32_t> sizes;
  for (int i = 0; i < 1000; ++i) sizes.push_back(1 + i % 6);
  double waiting = 0.0, served = 0.0;
  int pending = 0;
  for (auto _ : state) {
    World world;
    OrderUnits(world, map, sizes, true);
    pending = static_cast<int>(
        std::count_if(world.units.begin(), world.units.end(), [](const Agent* u) { return u->m_boPathWanted != 0; }));
    auto timedSave = [&] {
      DataTree tree;
      const double start = qv::bench::ThreadCpuSeconds();
      if (!world.manager->Save(tree)) state.SkipWithError("save failed");
      return qv::bench::ThreadCpuSeconds() - start;
    };
    waiting = timedSave();
    for (int frame = 0; frame < 100000 && world.Waiting(); ++frame) {
      world.sources.now += 16;
      world.manager->Update(world.sources.now);
    }
    served = timedSave();
  }
  state.counters["waiting_units"] = pending;
  state.counters["save_waiting_s"] = waiting;
  state.counters["save_served_s"] = served;
  state.SetLabel(kMaps[state.range(0)]);
}
BENCHMARK(BM_SaveWhileOrdersWait)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
