// Many units ordered at once on the shipped 256 x 256 terrain, into the largest small area that
// rough ground closes off (no unit can reach it), against the same order to the nearest tile
// they can reach, just outside it.
//
//   BM_ShippedGroupOrder/closed/units/internal   one order of every unit: with the frame that
//                                                serves its requests (queued, no time budget),
//                                                or the order alone (Internal Path Mode)
//
// The allocator keeps freed blocks as the program sets it to. Only calls that the manager has
// long offered are used, so that the same source measures earlier versions of it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/app/shipped_cells.h"
#include "bench/pathfinding/simulation_world.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

constexpr uint32_t kGround = 0x30000000u;    // rough and obstructed: what edits change
constexpr uint32_t kPlacement = 0xf0000000u;

// Areas of single cells joined in the eight directions over open ground, largest first.
std::vector<std::vector<int32_t>> Areas(const std::vector<uint32_t>& cells, int32_t rows, int32_t columns) {
  std::vector<int32_t> area(cells.size(), -1);
  std::vector<std::vector<int32_t>> areas;
  for (int32_t i = 0; i < rows * columns; ++i) {
    if (area[static_cast<size_t>(i)] >= 0 || (cells[static_cast<size_t>(i)] & kGround)) continue;
    std::vector<int32_t> members{i};
    area[static_cast<size_t>(i)] = static_cast<int32_t>(areas.size());
    for (size_t head = 0; head < members.size(); ++head) {
      const int32_t r = members[head] / columns, c = members[head] % columns;
      for (int32_t dr = -1; dr <= 1; ++dr) {
        for (int32_t dc = -1; dc <= 1; ++dc) {
          const int32_t nr = r + dr, nc = c + dc;
          if (nr < 0 || nr >= rows || nc < 0 || nc >= columns) continue;
          const int32_t next = nr * columns + nc;
          if (area[static_cast<size_t>(next)] >= 0 || (cells[static_cast<size_t>(next)] & kGround)) continue;
          area[static_cast<size_t>(next)] = static_cast<int32_t>(areas.size());
          members.push_back(next);
        }
      }
    }
    areas.push_back(std::move(members));
  }
  std::sort(areas.begin(), areas.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return areas;
}

struct ShippedWorld {
  qv::bench::SteppedSources sources;  // no time budget
  SimulationManager manager;
  std::vector<Agent*> units;
  std::vector<int32_t> starts;
  int32_t closedTile = -1;  // in the largest area but one
  int32_t openTile = -1;    // the tile of the largest area nearest to it

  bool Build(int count, bool internal) {
    int32_t rows = 0, columns = 0;
    const std::vector<uint32_t>& cells = qv::bench::ShippedCells(&rows, &columns);
    if (cells.empty()) return false;
    const auto areas = Areas(cells, rows, columns);
    if (areas.size() < 2) return false;
    closedTile = areas[1][areas[1].size() / 2];
    int64_t nearest = INT64_MAX;
    for (int32_t cell : areas[0]) {
      const int64_t dr = cell / columns - closedTile / columns, dc = cell % columns - closedTile % columns;
      if (dr * dr + dc * dc < nearest) {
        nearest = dr * dr + dc * dc;
        openTile = cell;
      }
    }
    qv::ResetPathfindingCore();
    manager.SetSources(&sources);
    manager.InternalPathMode = internal;
    manager.SetMap(rows, columns, cells.data(), CountedPtr<qv::TileOverlayTarget>());
    std::mt19937 random(7);
    while (static_cast<int>(units.size()) < count) {
      const int32_t tile = areas[0][random() % areas[0].size()];
      const int32_t size = 1 + static_cast<int32_t>(units.size() % 3);
      if (!IsFootprintFree(tile, static_cast<uint32_t>(size), kPlacement)) continue;
      Agent* unit = manager.CreateAgent();
      unit->m_nAgentSize = size;
      unit->PlaceAtTile(manager.Map(), tile);
      unit->ReserveTile(tile);
      unit->OccupyTile(tile);
      units.push_back(unit);
      starts.push_back(tile);
    }
    return true;
  }

  void PutBack() {
    for (size_t i = 0; i < units.size(); ++i) {
      units[i]->ReleaseReservation();
      units[i]->PlaceAtTile(manager.Map(), starts[i]);
      units[i]->m_boPathWanted = 0;
    }
    for (size_t i = 0; i < units.size(); ++i) units[i]->ReserveTile(starts[i]);
    sources.now += 1000;
    manager.Update(sources.now);
  }

  void Order(int32_t tile) {
    Command command;
    command.m_command = kCommandMove;
    command.m_boTileIDValid = true;
    command.m_uTileIDTarget = tile;
    for (Agent* unit : units) command.AddSource(unit);
    manager.ExecuteCommand(command);
    sources.now += 33;
    manager.Update(sources.now);
  }
};

void BM_ShippedGroupOrder(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  auto world = std::make_unique<ShippedWorld>();
  if (!world->Build(static_cast<int>(state.range(1)), state.range(2) != 0)) {
    state.SkipWithError("no shipped map, or no closed area on it");
    return;
  }
  const int32_t target = state.range(0) ? world->closedTile : world->openTile;
  for (auto _ : state) {
    state.PauseTiming();
    world->PutBack();
    state.ResumeTiming();
    world->Order(target);
  }
  world.reset();
  qv::ResetPathfindingCore();
}

BENCHMARK(BM_ShippedGroupOrder)
    ->ArgNames({"closed", "units", "internal"})
    ->ArgsProduct({{0, 1}, {100, 300}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
