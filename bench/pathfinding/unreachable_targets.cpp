// What an order into a closed place costs, against the same order when the place has a door.
//
// An open 512 x 512 map with a square wall of obstruction (half-width 20) round its centre;
// "door" opens five cells of the wall on the side away from the units, so that the same order
// is reachable the long way round. Units stand west of the box and are ordered to its centre.
//
//   BM_OrderIntoBox/door/internal/when    one unit (size 2): the order and the frame that
//                                         serves it (queued), or the order alone (internal)
//   BM_OrderGroupIntoBox/door/internal/when  20 units of sizes 1 and 2, ordered at once
//
// when: 0 the map as the previous order left it, 1 right after a scenario load (a new map,
// the visited-cell limit at 16,000), 2 right after an edit elsewhere that changes an
// obstruction bit. Compare each closed case with its door case in the same run.
//
// The allocator keeps freed blocks as the program sets it to (a new map reuses the memory of
// the old instead of faulting in fresh pages). Only calls that the manager has long offered
// are used, so that the same source measures earlier versions of it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/pathfinding/simulation_world.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

constexpr int32_t kBoxSide = 512;
constexpr int32_t kCentre = 256;
constexpr int32_t kHalfWidth = 20;
constexpr uint32_t kWall = 0x20000000u;

std::vector<uint32_t> BoxMap(bool door) {
  std::vector<uint32_t> cells(static_cast<size_t>(kBoxSide) * kBoxSide, 0u);
  for (int32_t r = kCentre - kHalfWidth; r <= kCentre + kHalfWidth; ++r) {
    for (int32_t c = kCentre - kHalfWidth; c <= kCentre + kHalfWidth; ++c) {
      const bool onWall = r == kCentre - kHalfWidth || r == kCentre + kHalfWidth || c == kCentre - kHalfWidth ||
                          c == kCentre + kHalfWidth;
      const bool inDoor = door && c == kCentre + kHalfWidth && r >= kCentre - 2 && r <= kCentre + 2;
      if (onWall && !inDoor) cells[static_cast<size_t>(r * kBoxSide + c)] = kWall;
    }
  }
  return cells;
}

struct BoxWorld {
  qv::bench::SteppedSources sources;
  SimulationManager manager;
  std::vector<Agent*> units;
  std::vector<int32_t> starts;

  BoxWorld(const std::vector<uint32_t>& cells, int count, bool internal) {
    manager.SetSources(&sources);
    manager.InternalPathMode = internal;
    manager.SetMap(kBoxSide, kBoxSide, cells.data(), CountedPtr<qv::TileOverlayTarget>());
    for (int i = 0; i < count; ++i) {
      Agent* unit = manager.CreateAgent();
      unit->m_nAgentSize = count == 1 ? 2 : 1 + i % 2;
      unit->m_fAgentVelocity = 1.0f;
      // Columns 40, 44, ... on rows 240 and 270: west of the box, clear of each other.
      const int32_t tile = (i % 2 == 0 ? 240 : 270) * kBoxSide + 40 + 4 * (i / 2);
      starts.push_back(tile);
      units.push_back(unit);
    }
    PutBack();
  }

  // Every unit back on its start, idle, holding and reserving it; no request waiting.
  void PutBack() {
    for (size_t i = 0; i < units.size(); ++i) {
      Agent* unit = units[i];
      unit->ReleaseReservation();
      unit->PlaceAtTile(manager.Map(), starts[i]);
      unit->ReserveTile(starts[i]);
      unit->OccupyTile(starts[i]);
      unit->m_boPathWanted = 0;
    }
    sources.now += 1000;
    manager.Update(sources.now);  // drops whatever request was left
  }

  void OrderToCentre() {
    Command command;
    command.m_command = kCommandMove;
    command.m_boTileIDValid = true;
    command.m_uTileIDTarget = kCentre * kBoxSide + kCentre;
    for (Agent* unit : units) command.AddSource(unit);
    manager.ExecuteCommand(command);
    sources.now += 33;
    manager.Update(sources.now);
  }
};

// An edit far from the box that adds, or takes back, one cell of obstruction.
void EditElsewhere(BoxWorld& world, std::vector<uint32_t>& cells) {
  uint32_t& cell = cells[static_cast<size_t>(500 * kBoxSide + 500)];
  cell ^= kWall;
  world.manager.UpdateMapCells(kBoxSide, kBoxSide, cells.data());
  world.manager.RemoveObstructedAgents();
  world.manager.ReplanAcrossNewObstruction();
  world.manager.ReserveAllTargets();
}

void RunOrders(benchmark::State& state, int count) {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  const bool door = state.range(0) != 0;
  const bool internal = state.range(1) != 0;
  const int64_t when = state.range(2);
  std::vector<uint32_t> cells = BoxMap(door);
  qv::ResetPathfindingCore();
  qv::ResetAgentIdCounter(1);
  auto world = std::make_unique<BoxWorld>(cells, count, internal);
  world->OrderToCentre();  // the map as after an order
  for (auto _ : state) {
    state.PauseTiming();
    if (when == 1) {
      world.reset();
      qv::ResetPathfindingCore();
      world = std::make_unique<BoxWorld>(cells, count, internal);
    } else {
      world->PutBack();
      if (when == 2) EditElsewhere(*world, cells);
    }
    state.ResumeTiming();
    world->OrderToCentre();
  }
  world.reset();
  qv::ResetPathfindingCore();
}

void BM_OrderIntoBox(benchmark::State& state) { RunOrders(state, 1); }
void BM_OrderGroupIntoBox(benchmark::State& state) { RunOrders(state, qv::bench::kGroup); }

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"door", "internal", "when"});
  for (int internal = 0; internal <= 1; ++internal) {
    for (int when = 0; when <= 2; ++when) {
      for (int door = 1; door >= 0; --door) b->Args({door, internal, when});
    }
  }
  b->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_OrderIntoBox)->Apply(Cases);
BENCHMARK(BM_OrderGroupIntoBox)->Apply(Cases);

}  // namespace
