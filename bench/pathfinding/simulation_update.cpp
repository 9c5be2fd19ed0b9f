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

#include "foundation/random.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

constexpr int32_t kSide = 256;
constexpr int kAgents = 1000;
constexpr int kGroup = 20;  // sources per move order

// Deterministic time for the walking benchmarks; the budget benchmark keeps the real one.
class SteppedSources : public qv::SimulationSources {
 public:
  uint32_t now = 0;
  bool unlimited = true;
  uint32_t FrameMilliseconds() override { return now; }
  double BudgetElapsedSeconds() override { return unlimited ? 0.0 : SimulationSources::BudgetElapsedSeconds(); }
};

// Scattered rectangular blocks over about an eighth of the map.
std::vector<uint32_t> BlockMap() {
  std::vector<uint32_t> cells(kSide * kSide, 0u);
  qv::SeedRand15(77);
  for (int b = 0; b < 220; ++b) {
    const int32_t r = qv::Rand15() % kSide;
    const int32_t c = qv::Rand15() % kSide;
    const int32_t h = 2 + qv::Rand15() % 10;
    const int32_t w = 2 + qv::Rand15() % 10;
    for (int32_t y = r; y < r + h && y < kSide; ++y) {
      for (int32_t x = c; x < c + w && x < kSide; ++x) cells[static_cast<size_t>(y * kSide + x)] = 0x20000000u;
    }
  }
  return cells;
}

struct World {
  SteppedSources sources;
  SimulationManager manager;
  std::vector<Agent*> agents;

  World(const std::vector<uint32_t>& cells, float velocity) {
    manager.SetSources(&sources);
    manager.SetMap(kSide, kSide, cells.data(), CountedPtr<qv::TileOverlayTarget>());
    qv::SeedRand15(5);
    while (static_cast<int>(agents.size()) < kAgents) {
      const int32_t tile = (qv::Rand15() * 32768 + qv::Rand15()) % (kSide * kSide);
      const int32_t size = 1 + static_cast<int32_t>(agents.size() % 2);
      if (!IsFootprintFree(tile, static_cast<uint32_t>(size), 0xf0000000u)) continue;
      Agent* agent = manager.CreateAgent();
      agent->m_nAgentSize = size;
      agent->m_fAgentVelocity = velocity;
      agent->PlaceAtTile(manager.Map(), tile);
      agent->ReserveTile(tile);
      agent->OccupyTile(tile);
      agents.push_back(agent);
    }
  }

  // Orders every agent, kGroup at a time, to a random tile.
  void OrderAll() {
    for (size_t first = 0; first < agents.size(); first += kGroup) {
      Command command;
      command.m_command = kCommandMove;
      command.m_boTileIDValid = true;
      command.m_uTileIDTarget = (qv::Rand15() * 32768 + qv::Rand15()) % (kSide * kSide);
      for (size_t i = first; i < first + kGroup && i < agents.size(); ++i) command.AddSource(agents[i]);
      manager.ExecuteCommand(command);
    }
  }
};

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
    auto world = std::make_unique<World>(cells, 1.0f);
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
  auto world = std::make_unique<World>(cells, 0.02f);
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
