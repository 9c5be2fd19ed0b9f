// Crowds of units of sizes 1 to 6 ordered through each other with collision detection on
// (queued orders): how often units wait behind others and what their local re-plans do.
// The figures are counts of a deterministic run (game clock, unlimited budget, seeded
// chance), not times.
//
//   BM_CrowdWaits/<ground> 150 units on 96 x 96 (rooms, boxes with buildings, rough
//                          patches), walking 4 cells per second; a new order for every
//                          group of 12 every 20 s of game time, 8 orders each, rings and
//                          tight groups in turn; five worlds (seeds), the counts summed
//
// Counters: blocked (a unit starts waiting for its next cell), at_rest (of those, behind
// a unit at rest), replans (re-plans served after a wait ran out), detours (of those, the
// ones that found a way round), on_blocked (a walking unit's footprint steps onto terrain
// obstruction, rough ground or a building from ground where it was free), arrived (orders
// that ended where they were sent, of orders), refused (re-plans where a one-cell detour
// was there but none that the unit's whole footprint takes: each a wait more than a
// one-cell detour would have cost; tried on copies of the machines just before the
// re-plans are served, which leaves the run as it is), refused_at_rest and
// refused_waiting (of those, behind a unit at rest or behind one that waits itself).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/random.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

constexpr int32_t kSide = 96;
constexpr int kUnits = 150;
constexpr int kGroup = 12;
constexpr int kOrders = 8;
constexpr uint32_t kFrame = 50;           // ms of game time per update
constexpr uint32_t kOrderEvery = 20000;   // ms between orders
constexpr float kVelocity = 4.0f;         // cells per second
constexpr uint32_t kObstruction = 0x20000000u;
constexpr uint32_t kRough = 0x10000000u;
constexpr uint32_t kLastingBits = kObstruction | kRough;

class SteppedSources : public qv::SimulationSources {
 public:
  uint32_t now = 0;
  uint32_t FrameMilliseconds() override { return now; }
  double BudgetElapsedSeconds() override { return 0.0; }
};

int32_t Random(int32_t n) { return (qv::Rand15() * 32768 + qv::Rand15()) % n; }

enum class Ground { kRooms, kBoxes, kRough };

// Rooms: walls every 16 cells with one doorway 2 to 7 cells wide per wall segment.
// Boxes: scattered blocks and buildings. Rough: open ground with rough patches.
std::vector<uint32_t> MakeGround(Ground ground) {
  std::vector<uint32_t> cells(static_cast<size_t>(kSide * kSide), 0u);
  auto set = [&](int32_t r, int32_t c, uint32_t bits) {
    if (r >= 0 && r < kSide && c >= 0 && c < kSide) cells[static_cast<size_t>(r * kSide + c)] |= bits;
  };
  switch (ground) {
    case Ground::kRooms:
      for (int32_t line = 16; line < kSide; line += 16) {
        for (int32_t from = 0; from < kSide; from += 16) {
          const int32_t width = 2 + Random(6);
          const int32_t door = from + 1 + Random(16 - width - 1);
          for (int32_t k = from; k < from + 16; ++k) {
            if (k >= door && k < door + width) continue;
            set(line, k, kObstruction);
            set(k, line, kObstruction);
          }
        }
      }
      break;
    case Ground::kBoxes:
      for (int b = 0; b < 70; ++b) {
        const int32_t r = Random(kSide), c = Random(kSide), h = 2 + Random(7), w = 2 + Random(7);
        for (int32_t y = r; y < r + h; ++y) {
          for (int32_t x = c; x < c + w; ++x) set(y, x, kObstruction);
        }
      }
      break;
    case Ground::kRough:
      for (int b = 0; b < 90; ++b) {
        const int32_t r = Random(kSide), c = Random(kSide), h = 1 + Random(6), w = 1 + Random(6);
        for (int32_t y = r; y < r + h; ++y) {
          for (int32_t x = c; x < c + w; ++x) set(y, x, kRough);
        }
      }
      break;
  }
  return cells;
}

struct Counts {
  int64_t blocked = 0;
  int64_t atRest = 0;
  int64_t refused = 0;
  int64_t refusedAtRest = 0;
  int64_t refusedWaiting = 0;
  int64_t replans = 0;
  int64_t detours = 0;
  int64_t onBlocked = 0;
  int64_t orders = 0;
  int64_t arrived = 0;
};

bool FootprintOnLastingGround(const Grid2D& map, int32_t cell, int32_t size) {
  const int32_t row = cell / map.columns, column = cell % map.columns;
  for (int32_t r = row; r < row + size; ++r) {
    for (int32_t c = column; c < column + size; ++c) {
      if (r >= map.rows || c >= map.columns || (map.cells[r * map.columns + c] & kLastingBits)) return true;
    }
  }
  return false;
}

// The other unit that stands on the unit's next cell, or null.
const Agent* NextCellHolder(const Agent& unit, const std::vector<Agent*>& units) {
  const IntArray& path = unit.m_movement.path;
  const int32_t next = unit.m_movement.currentIndex + 1;
  if (next >= path.count) return nullptr;
  for (const Agent* other : units) {
    if (other != &unit && other->m_movement.currentCell == path.data[next]) return other;
  }
  return nullptr;
}

bool NextCellHeldAtRest(const Agent& unit, const std::vector<Agent*>& units) {
  const Agent* holder = NextCellHolder(unit, units);
  return holder && holder->m_nState == kAgentIdle;
}

struct DetourFit {
  int32_t size;
  uint32_t mask;
};

// A detour each of whose cells takes the fit's footprint too (size below 1: one cell wide).
int FittingDetour(void* owner, const MovementMachine* machine, const IntArray* starts, const IntArray* goals,
                  int32_t target, IntArray* path) {
  const DetourFit& fit = *static_cast<const DetourFit*>(owner);
  SearchLimits limits = {0, 0};
  GetSearchLimits(&limits.visitedCells, &limits.depth);
  return FindPathFor(
      {machine->size, machine->testMask, starts->data, starts->count, goals, target, -1, fit.size, fit.mask, limits},
      path);
}

// Whether the machine's step at now finds a detour (or walks on) with that detour
// footprint, tried on a copy that marks nothing.
bool CopyWalksOn(const MovementMachine& machine, uint32_t now, int32_t size, uint32_t mask) {
  MovementMachine copy = machine;
  copy.flags &= ~kMovementHoldsCell;
  copy.path = {0, 0, nullptr};
  if (!ReserveIntArray(&copy.path, machine.path.count)) return false;
  std::memcpy(copy.path.data, machine.path.data, static_cast<size_t>(machine.path.count) * sizeof(int32_t));
  copy.path.count = machine.path.count;
  DetourFit fit = {size, mask};
  SetDetourSearch(&copy, FittingDetour, &fit);
  UpdateMovement(&copy, now);
  const bool walks = copy.state == 2;
  FreeMovementPath(&copy);
  return walks;
}

// The re-plans the next update serves (every queued one: the budget is unlimited), tried
// first one cell wide and with the unit's footprint.
void TryReplans(const std::vector<Agent*>& units, uint32_t now, Counts& counts) {
  for (const Agent* unit : units) {
    if (unit->m_nState != kAgentReplanQueued) continue;
    const uint32_t lasting = unit->m_uAgentObstructedTestMask & ~(kAgentReservationBit | kAgentOccupyBit);
    if (CopyWalksOn(unit->m_movement, now, 0, 0) &&
        !CopyWalksOn(unit->m_movement, now, unit->m_nAgentSize, lasting)) {
      ++counts.refused;
      const Agent* holder = NextCellHolder(*unit, units);
      if (holder && holder->m_nState == kAgentIdle) ++counts.refusedAtRest;
      if (holder && holder->m_movement.state == 3) ++counts.refusedWaiting;
    }
  }
}

void RunCrowd(Ground ground, uint32_t seed, Counts& counts) {
  qv::ResetPathfindingCore();
  qv::ResetAgentIdCounter(1);
  qv::SeedRand15(static_cast<uint32_t>(ground) * 1000 + seed * 7 + 17);
  const std::vector<uint32_t> cells = MakeGround(ground);
  SteppedSources sources;
  auto manager = std::make_unique<SimulationManager>();
  manager->SetSources(&sources);
  manager->SetMap(kSide, kSide, cells.data(), CountedPtr<qv::TileOverlayTarget>());
  manager->SetCollisionDetect(true);
  if (ground == Ground::kBoxes) {
    for (int b = 0; b < 25; ++b) {
      manager->PlaceObject(Random(kSide * kSide), 2 + Random(3), SimulationManager::ObjectKind::kImmobile, 0.0f);
    }
  }
  std::vector<Agent*> units;
  for (int tries = 0; static_cast<int>(units.size()) < kUnits && tries < 100000; ++tries) {
    const int32_t size = 1 + static_cast<int32_t>(units.size() % 6);
    Agent* unit = manager->PlaceObject(Random(kSide * kSide), size, SimulationManager::ObjectKind::kUnit, kVelocity);
    if (unit) units.push_back(unit);
  }
  const Grid2D& map = *manager->Map();

  std::vector<int32_t> lastState(units.size(), kAgentIdle);
  std::vector<bool> lastOnBlocked(units.size(), false);
  std::vector<int32_t> sentTo(units.size(), -1);
  auto tally = [&] {
    for (size_t i = 0; i < units.size(); ++i) {
      const Agent& unit = *units[i];
      const int32_t state = unit.m_nState;
      if (state == kAgentBlocked && lastState[i] != kAgentBlocked) {
        ++counts.blocked;
        if (NextCellHeldAtRest(unit, units)) ++counts.atRest;
      }
      if (lastState[i] == kAgentReplanQueued && state != kAgentReplanQueued) {
        ++counts.replans;
        if (unit.m_movement.state == 2) ++counts.detours;
      }
      // A unit's own way out of blocked ground, and its machine's own walks, are one cell wide.
      const bool walking =
          state == kAgentMoving || state == kAgentStopping || (state >= kAgentBlocked && state <= kAgentAfterReplan);
      const bool onBlocked = FootprintOnLastingGround(map, unit.m_movement.currentCell, unit.m_nAgentSize);
      if (walking && onBlocked && !lastOnBlocked[i]) ++counts.onBlocked;
      lastOnBlocked[i] = onBlocked;
      lastState[i] = state;
    }
  };
  auto settle = [&] {
    for (size_t i = 0; i < units.size(); ++i) {
      if (sentTo[i] >= 0 && units[i]->m_movement.currentCell == sentTo[i]) ++counts.arrived;
    }
  };

  sources.now = 1000;
  for (int order = 0; order < kOrders; ++order) {
    if (order > 0) settle();
    manager->TargetGroupType = order % 2;
    for (size_t first = 0; first < units.size(); first += kGroup) {
      Command command;
      command.m_command = kCommandMove;
      command.m_boTileIDValid = true;
      command.m_uTileIDTarget = Random(kSide * kSide);
      for (size_t i = first; i < first + kGroup && i < units.size(); ++i) command.AddSource(units[i]);
      manager->ExecuteCommand(command);
      for (size_t i = first; i < first + kGroup && i < units.size(); ++i) {
        sentTo[i] = units[i]->m_boPathWanted ? units[i]->m_nRequestedTarget : -1;
        ++counts.orders;
      }
    }
    for (uint32_t t = 0; t < kOrderEvery; t += kFrame) {
      sources.now += kFrame;
      TryReplans(units, sources.now, counts);
      manager->Update(sources.now);
      tally();
    }
  }
  settle();
  manager.reset();
  qv::ResetPathfindingCore();
}

void BM_CrowdWaits(benchmark::State& state) {
  const Ground ground = static_cast<Ground>(state.range(0));
  Counts counts;
  for (auto _ : state) {
    for (uint32_t seed = 0; seed < 5; ++seed) RunCrowd(ground, seed, counts);
  }
  state.counters["blocked"] = static_cast<double>(counts.blocked);
  state.counters["at_rest"] = static_cast<double>(counts.atRest);
  state.counters["refused"] = static_cast<double>(counts.refused);
  state.counters["refused_at_rest"] = static_cast<double>(counts.refusedAtRest);
  state.counters["refused_waiting"] = static_cast<double>(counts.refusedWaiting);
  state.counters["replans"] = static_cast<double>(counts.replans);
  state.counters["detours"] = static_cast<double>(counts.detours);
  state.counters["on_blocked"] = static_cast<double>(counts.onBlocked);
  state.counters["orders"] = static_cast<double>(counts.orders);
  state.counters["arrived"] = static_cast<double>(counts.arrived);
}
BENCHMARK(BM_CrowdWaits)
    ->ArgName("ground")
    ->Arg(static_cast<int>(Ground::kRooms))
    ->Arg(static_cast<int>(Ground::kBoxes))
    ->Arg(static_cast<int>(Ground::kRough))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
