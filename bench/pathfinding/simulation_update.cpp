// SimulationManager::Update with 1,000 agents on a 256 x 256 map.
//
//   BM_RequestsPerBudget      a stream of move orders keeps the queue full; one Update
//                             with the real 0.008 s budget; counters: searches served per
//                             budget and the mean search time (the baseline: the budget
//                             divided by it is what a perfectly packed budget would serve)
//   BM_UpdateWalkingAgents    every agent walking, none searching: one frame's Update
//   BM_BareMachineSteps       the baseline of the line above: the same agents' machines
//                             stepped directly, without the manager or the agents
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

constexpr int kAgents = 1000;

int32_t SearchesMade() {
  int32_t n = 0;
  GetSearchStats(&n, nullptr, nullptr, nullptr);
  return n;
}

void BM_RequestsPerBudget(benchmark::State& state) {
  const std::vector<uint32_t> cells = BlockMap();
  qv::ResetPathfindingCore();
  qv::ResetAgentIdCounter(1);
  int64_t served = 0;
  int64_t updates = 0;
  double searchSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh world each time, so that every queued request belongs to an idle agent.
    auto world = std::make_unique<World>(cells, kAgents, 1.0f);
    world->sources.unlimited = false;
    world->OrderAll();
    const int32_t before = SearchesMade();
    state.ResumeTiming();
    world->manager.Update(1000);
    state.PauseTiming();
    served += SearchesMade() - before;
    ++updates;
    const PathStatistics& stats = world->manager.Statistics();
    double sum = 0.0;
    double samples = 0.0;
    for (const PathStatsBand& band : stats.bands) {
      sum += band.time.average * (band.time.weight - 1.0);
      samples += band.time.weight - 1.0;
    }
    if (samples > 0) searchSeconds += sum / samples;
    world.reset();
    qv::ResetPathfindingCore();
    state.ResumeTiming();
  }
  const double perBudget = static_cast<double>(served) / static_cast<double>(updates);
  const double meanSearch = searchSeconds / static_cast<double>(updates);
  state.counters["requests_per_budget"] = perBudget;
  state.counters["mean_search_us"] = meanSearch * 1e6;
  // Served against the ideal count for that search time (1.0: no time lost to the loop).
  state.counters["packing_ratio"] = perBudget * meanSearch / SimulationManager::kPathBudgetSeconds;
}
BENCHMARK(BM_RequestsPerBudget)->Unit(benchmark::kMillisecond)->Iterations(30);

// Every agent walks a long path slowly, so none arrives during the run.
std::unique_ptr<World> WalkingWorld(const std::vector<uint32_t>& cells) {
  qv::ResetPathfindingCore();
  qv::ResetAgentIdCounter(1);
  auto world = std::make_unique<World>(cells, kAgents, 0.02f);
  world->OrderAll();
  world->sources.now = 1000;
  world->manager.Update(world->sources.now);  // serves every request
  return world;
}

void BM_UpdateWalkingAgents(benchmark::State& state) {
  const std::vector<uint32_t> cells = BlockMap();
  auto world = WalkingWorld(cells);
  int walking = 0;
  for (Agent* agent : world->agents) walking += agent->m_nState == kAgentMoving;
  for (auto _ : state) {
    world->sources.now += 16;
    world->manager.Update(world->sources.now);
  }
  state.counters["walking_agents"] = walking;
  state.counters["queue"] = world->manager.RequestQueue().Count();
  world.reset();
  qv::ResetPathfindingCore();
}
BENCHMARK(BM_UpdateWalkingAgents)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_BareMachineSteps(benchmark::State& state) {
  const std::vector<uint32_t> cells = BlockMap();
  auto world = WalkingWorld(cells);
  for (auto _ : state) {
    world->sources.now += 16;
    for (Agent* agent : world->agents) UpdateMovement(&agent->m_movement, world->sources.now);
  }
  world.reset();
  qv::ResetPathfindingCore();
}
BENCHMARK(BM_BareMachineSteps)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
