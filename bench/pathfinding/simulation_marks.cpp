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

#include "foundation/random.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

constexpr int32_t kSide = 256;
constexpr int kGroup = 20;  // sources per move order

class SteppedSources : public qv::SimulationSources {
 public:
  uint32_t now = 0;
  uint32_t FrameMilliseconds() override { return now; }
  double BudgetElapsedSeconds() override { return 0.0; }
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

int32_t RandomTile() { return (qv::Rand15() * 32768 + qv::Rand15()) % (kSide * kSide); }

struct World {
  SteppedSources sources;
  SimulationManager manager;
  std::vector<Agent*> agents;

  World(const std::vector<uint32_t>& cells, int count, float velocity) {
    manager.SetSources(&sources);
    manager.SetMap(kSide, kSide, cells.data(), CountedPtr<qv::TileOverlayTarget>());
    qv::SeedRand15(5);
    while (static_cast<int>(agents.size()) < count) {
      const int32_t tile = RandomTile();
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

  void OrderAll() {
    for (size_t first = 0; first < agents.size(); first += kGroup) {
      Command command;
      command.m_command = kCommandMove;
      command.m_boTileIDValid = true;
      command.m_uTileIDTarget = RandomTile();
      for (size_t i = first; i < first + kGroup && i < agents.size(); ++i) command.AddSource(agents[i]);
      manager.ExecuteCommand(command);
    }
  }
};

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
