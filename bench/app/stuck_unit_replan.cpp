// A unit ordered onto the tile where another stands idle, collision detection on, on the
// shipped 256 x 256 terrain: it waits one cell short and, every 0.4 to 1 s, re-plans with a
// local search for the taken tile, which fails only after visiting all it may.
//
//   BM_StuckUnitSecond/0    one second of simulation (30 updates) with that unit stuck, the
//                           search limits as after a scenario load (16000 cells)
//   BM_StuckUnitSecond/1    the same with the limits as after any terrain edit (the whole map)
//   BM_WalkingUnitSecond    baseline: one second of the same unit walking freely
//   BM_NormalOrder          baseline: one order of the same unit to a free tile as far away,
//                           executed and served (one path search)
// Counters: replans and cells visited per simulated second, cells visited per re-plan.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/app/shipped_cells.h"
#include "bench/pathfinding/simulation_world.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

constexpr uint32_t kFrameMs = 33;
constexpr int kFramesPerSecond = 30;
constexpr int32_t kDistance = 20;      // cells from the unit to the taken tile
constexpr uint32_t kTerrainMask = 0xf0000000u;

struct World {
  qv::bench::SteppedSources sources;  // no time budget
  SimulationManager manager;
  Agent* unit = nullptr;
  int32_t start = -1;
  int32_t taken = -1;  // the blocker's tile, kDistance cells along the row from the start

  // wholeMap: refresh the cells once, as any terrain edit does, which lifts the visited-cell
  // limit of the load to the whole map.
  bool Build(bool withBlocker, bool wholeMap) {
    int32_t rows = 0, columns = 0;
    const std::vector<uint32_t>& cells = qv::bench::ShippedCells(&rows, &columns);
    if (cells.empty()) return false;
    qv::ResetPathfindingCore();
    manager.SetSources(&sources);
    manager.SetMap(rows, columns, cells.data(), CountedPtr<qv::TileOverlayTarget>());
    if (wholeMap) manager.UpdateMapCells(rows, columns, cells.data());
    manager.SetCollisionDetect(true);
    manager.TargetGroupType = 1;
    // The first stretch of open ground in the middle rows long enough for the walk.
    for (int32_t r = rows / 2; r < rows && start < 0; ++r) {
      int32_t run = 0;
      for (int32_t c = 0; c < columns; ++c) {
        run = (cells[static_cast<size_t>(r * columns + c)] & kTerrainMask) ? 0 : run + 1;
        if (run == kDistance + 1) {
          start = r * columns + c - kDistance;
          break;
        }
      }
    }
    if (start < 0) return false;
    taken = start + kDistance;
    unit = Place(start);
    if (withBlocker) Place(taken);
    return true;
  }

  Agent* Place(int32_t tile) {
    Agent* agent = manager.CreateAgent();
    agent->PlaceAtTile(manager.Map(), tile);
    agent->ReserveTile(tile);
    agent->OccupyTile(tile);
    return agent;
  }

  void Order(int32_t tile) {
    Command command;
    command.m_command = kCommandMove;
    command.m_boTileIDValid = true;
    command.m_uTileIDTarget = tile;
    command.AddSource(unit);
    manager.ExecuteCommand(command);
  }

  void Step() {
    sources.now += kFrameMs;
    manager.Update(sources.now);
  }
};

int32_t SearchesMade() {
  int32_t n = 0;
  GetSearchStats(&n, nullptr, nullptr, nullptr);
  return n;
}

void BM_StuckUnitSecond(benchmark::State& state) {
  World world;
  if (!world.Build(true, state.range(0) != 0)) {
    state.SkipWithError("no shipped map or no open stretch on it");
    return;
  }
  world.Order(world.taken);
  // Walk up to the blocker and let the first re-plan pass.
  for (int i = 0; i < 40 * kFramesPerSecond; ++i) world.Step();
  if (world.unit->m_movement.currentCell != world.taken - 1) {
    state.SkipWithError("the unit did not stop one cell short");
    return;
  }
  int64_t replans = 0;
  int64_t visited = 0;
  int64_t seconds = 0;
  for (auto _ : state) {
    for (int f = 0; f < kFramesPerSecond; ++f) {
      const int32_t before = SearchesMade();
      world.Step();
      if (SearchesMade() != before) {
        int32_t cells = 0;
        GetSearchStats(nullptr, nullptr, nullptr, &cells);
        ++replans;
        visited += cells;
      }
    }
    ++seconds;
  }
  state.counters["replans_per_s"] = static_cast<double>(replans) / static_cast<double>(seconds);
  state.counters["visited_per_s"] = static_cast<double>(visited) / static_cast<double>(seconds);
  state.counters["visited_per_replan"] = replans ? static_cast<double>(visited) / static_cast<double>(replans) : 0.0;
  state.counters["still_short"] = world.unit->m_movement.currentCell == world.taken - 1;
  qv::ResetPathfindingCore();
}
BENCHMARK(BM_StuckUnitSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(60);

void BM_WalkingUnitSecond(benchmark::State& state) {
  World world;
  if (!world.Build(false, true)) {
    state.SkipWithError("no shipped map or no open stretch on it");
    return;
  }
  // Slow enough that it never arrives within the run.
  world.unit->m_fAgentVelocity = 0.05f;
  world.Order(world.taken);
  world.Step();
  for (auto _ : state) {
    for (int f = 0; f < kFramesPerSecond; ++f) world.Step();
  }
  state.counters["walking"] = world.unit->m_nState == kAgentMoving;
  qv::ResetPathfindingCore();
}
BENCHMARK(BM_WalkingUnitSecond)->Unit(benchmark::kMicrosecond)->Iterations(60);

void BM_NormalOrder(benchmark::State& state) {
  World world;
  if (!world.Build(false, true)) {
    state.SkipWithError("no shipped map or no open stretch on it");
    return;
  }
  int32_t visited = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Back on the start, idle, for the next order.
    world.unit->ReleaseReservation();
    world.unit->PlaceAtTile(world.manager.Map(), world.start);
    world.unit->m_movement.state = 1;
    world.unit->ReserveTile(world.start);
    state.ResumeTiming();
    world.Order(world.taken);
    world.Step();
    state.PauseTiming();
    GetSearchStats(nullptr, nullptr, nullptr, &visited);
    state.ResumeTiming();
  }
  state.counters["visited_per_order"] = visited;
  state.counters["walking"] = world.unit->m_nState == kAgentMoving;
  qv::ResetPathfindingCore();
}
BENCHMARK(BM_NormalOrder)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
