// The cost of the simulation's marks on a 256 x 256 map.
//
//   BM_EditRefreshNoObstruction/1000  one terrain edit refresh (new cells, obstructed
//                                     objects removed, walkers across new obstruction sent
//                                     round, reservations at the targets) with 1,000 units
//                                     walking, where the edit changes heights only
//   BM_ReleaseReserve/n               one unit's reservation let go of and made again, among
//                                     n objects on the map (its cost should not grow with n)
//
// Only calls that the manager has long offered are used, so that the same source measures
// earlier versions of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/pathfinding/simulation_world.h"
#include "foundation/random.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

using namespace qv::bench;

void BM_EditRefreshNoObstruction(benchmark::State& state) {
  std::vector<uint32_t> cells = BlockMap();
  qv::ResetPathfindingCore();
  qv::ResetAgentIdCounter(1);
  // Slow walkers on long paths: none arrives during the run.
  auto world = std::make_unique<World>(cells, static_cast<int>(state.range(0)), 0.02f);
  world->OrderAll();
  world->sources.now = 1000;
  world->manager.Update(world->sources.now);
  int walking = 0;
  for (Agent* agent : world->agents) walking += !agent->IsMovementDone();
  SimulationManager& manager = world->manager;
  uint32_t height = 0;
  for (auto _ : state) {
    // A height edit: the low byte of a patch of cells, no flag bit.
    height = (height + 1) & 0xffu;
    for (int32_t r = 100; r < 108; ++r) {
      for (int32_t c = 100; c < 108; ++c) {
        uint32_t& cell = cells[static_cast<size_t>(r * kSide + c)];
        cell = (cell & ~0xffu) | height;
      }
    }
    manager.UpdateMapCells(kSide, kSide, cells.data());
    manager.RemoveObstructedAgents();
    manager.ReplanAcrossNewObstruction();
    manager.ReserveAllTargets();
  }
  state.counters["walking_units"] = walking;
  world.reset();
  qv::ResetPathfindingCore();
}
BENCHMARK(BM_EditRefreshNoObstruction)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ReleaseReserve(benchmark::State& state) {
  const std::vector<uint32_t> cells = BlockMap();
  qv::ResetPathfindingCore();
  qv::ResetAgentIdCounter(1);
  auto world = std::make_unique<World>(cells, static_cast<int>(state.range(0)), 1.0f);
  Agent* unit = world->agents[1];  // size 2
  const int32_t tile = unit->m_nTargetTile;
  for (auto _ : state) {
    unit->ReleaseReservation();
    unit->ReserveTile(tile);
  }
  world.reset();
  qv::ResetPathfindingCore();
}
BENCHMARK(BM_ReleaseReserve)->Arg(10)->Arg(1000)->Unit(benchmark::kNanosecond);

}  // namespace
