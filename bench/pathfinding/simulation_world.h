#pragma once
// The world the simulation benchmarks share: a 256 x 256 map with scattered blocks and
// units of sizes 1 and 2 on free ground, ordered kGroup at a time to random tiles. Only
// calls that the manager has long offered are used, so that the same source measures
// earlier versions of it.
#include <time.h>

#include <cstdint>
#include <vector>

#include "foundation/random.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace qv::bench {

constexpr int32_t kSide = 256;
constexpr int kGroup = 20;  // sources per move order

// Deterministic time; with unlimited off the request budget is measured for real.
class SteppedSources : public qv::SimulationSources {
 public:
  uint32_t now = 0;
  bool unlimited = true;
  uint32_t FrameMilliseconds() override { return now; }
  double BudgetElapsedSeconds() override { return unlimited ? 0.0 : SimulationSources::BudgetElapsedSeconds(); }
};

// Scattered rectangular blocks over about an eighth of the map.
inline std::vector<uint32_t> BlockMap() {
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

inline int32_t RandomTile() { return (qv::Rand15() * 32768 + qv::Rand15()) % (kSide * kSide); }

// The calling thread's CPU time in seconds.
inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Units of the given sizes, each on the next tile randomTile() gives where its footprint is
// free of every flag bit (a smaller size where its own does not fit), as the placement tools
// make them.
template <typename RandomTile>
std::vector<Agent*> PlaceUnits(SimulationManager& manager, const std::vector<int32_t>& sizes, RandomTile randomTile) {
  std::vector<Agent*> units;
  while (units.size() < sizes.size()) {
    const int32_t tile = randomTile();
    uint32_t size = static_cast<uint32_t>(sizes[units.size()]);
    while (size > 1 && !IsFootprintFree(tile, size, 0xf0000000u)) --size;
    if (!IsFootprintFree(tile, size, 0xf0000000u)) continue;
    Agent* unit = manager.CreateAgent();
    unit->m_nAgentSize = static_cast<int32_t>(size);
    unit->PlaceAtTile(manager.Map(), tile);
    unit->ReserveTile(tile);
    unit->OccupyTile(tile);
    units.push_back(unit);
  }
  return units;
}

// Every unit ordered, kGroup at a time, each order to the next tile randomTile() gives that
// no obstacle (0x20000000) of cells covers.
template <typename RandomTile>
void OrderInGroups(SimulationManager& manager, const std::vector<Agent*>& units, const uint32_t* cells,
                   RandomTile randomTile) {
  for (size_t first = 0; first < units.size(); first += kGroup) {
    Command command;
    command.m_command = kCommandMove;
    command.m_boTileIDValid = true;
    int32_t tile = randomTile();
    while (cells[tile] & 0x20000000u) tile = randomTile();
    command.m_uTileIDTarget = static_cast<uint32_t>(tile);
    for (size_t i = first; i < first + kGroup && i < units.size(); ++i) command.AddSource(units[i]);
    manager.ExecuteCommand(command);
  }
}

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

  // Orders every agent, kGroup at a time, to a random tile.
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

}  // namespace qv::bench
