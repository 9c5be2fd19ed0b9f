// The cost of putting a loaded scenario's units on the map when the file has them where they
// cannot stand (PlaceLoadedObjects), timed alone: the load and the map are made untimed.
//
//   BM_FarFreeGround/way/units/spread  a 2,048 x 2,048 map, rough but for a strip 8 columns
//                               wide along its right edge; that many units of size 1 saved on
//                               the rough ground, so that their free ground lies up to 2,040
//                               rings away. spread 1: each at its own random tile; 0: all on
//                               the map's middle tile. way 0: the former way (every cell of
//                               every ring out to the map's larger side looked at through
//                               every object), kept here only (1,000 units take it about a
//                               minute); 1: today's.
//   BM_SandboxInOneRow/way      the shipped sandbox (assets/UserScenario.qvlm) with its grid
//                               reshaped to 65,536 x 1 cells, the same cells and objects; only
//                               today's way (the former one did not end in 300 s).
//
// Counters: ms per unit; the table at the end gives the former way's ms per unit over today's
// at the same number of units (the ratio; both measured in this run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/random.h"
#include "foundation/shared_string.h"
#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/simulation_manager.h"

namespace {

constexpr uint32_t kRough = 0x10000000u;

// ---- The former way, as it was in the library ----

bool OldOverlap(int32_t a, int32_t sizeA, int32_t b, int32_t sizeB, int32_t columns) {
  return Footprint{a, sizeA}.Overlaps(Footprint{b, sizeB}, columns);
}

bool OldCanStandAt(const SimulationManager& manager, const Agent& object, int32_t tile) {
  const int32_t size = object.m_nAgentSize;
  const uint32_t mask = object.m_uAgentObstructedTestMask;
  if (!manager.TerrainAllows(tile, size, mask)) return false;
  if (object.m_fAgentVelocity == 0.0f || !(mask & kAgentObstructionBit)) return true;
  for (int32_t i = 0; i < manager.ObjectCount(); ++i) {
    const Agent* other = manager.Object(i);
    if (other != &object && other->m_nState != kAgentRemoved && other->m_fAgentVelocity == 0.0f &&
        OldOverlap(tile, size, other->m_nTargetTile, other->m_nAgentSize, manager.Map()->columns)) {
      return false;
    }
  }
  return true;
}

int32_t OldNearestFreePlace(const SimulationManager& manager, const Agent& unit) {
  const int64_t rows = manager.Map()->rows;
  const int64_t columns = manager.Map()->columns;
  const int64_t tile = unit.m_nTargetTile;
  const int64_t saved = tile >= 0 ? tile / columns : -((-tile + columns - 1) / columns);
  const int64_t column = tile - saved * columns;
  const int64_t row = saved < 0 ? 0 : saved >= rows ? rows - 1 : saved;
  auto free = [&](int64_t r, int64_t c) {
    if (r < 0 || r >= rows || c < 0 || c >= columns) return false;
    const int32_t cell = static_cast<int32_t>(r * columns + c);
    return OldCanStandAt(manager, unit, cell) && manager.FootprintClearOfObjects(cell, unit.m_nAgentSize);
  };
  const int64_t reach = rows > columns ? rows : columns;
  for (int64_t k = 0; k <= reach; ++k) {
    for (int64_t l = 0; l <= k; ++l) {
      const int64_t offsets[8][2] = {{-k, -l}, {-k, l}, {-l, k}, {l, k}, {k, l}, {k, -l}, {l, -k}, {-l, -k}};
      for (const auto& offset : offsets) {
        if (free(row + offset[0], column + offset[1])) {
          return static_cast<int32_t>((row + offset[0]) * columns + column + offset[1]);
        }
      }
    }
  }
  return -1;
}

std::vector<Agent*> OldPlaceLoadedObjects(SimulationManager& manager) {
  std::vector<Agent*> unplaced;
  std::vector<Agent*> misplaced;
  for (int32_t i = 0; i < manager.ObjectCount(); ++i) {
    Agent* object = manager.Object(i);
    if (object->m_nState == kAgentRemoved) continue;
    if (!OldCanStandAt(manager, *object, object->m_nTargetTile)) {
      object->ReleaseOccupancy();
      object->m_boNotPlaced = true;
      (object->m_fAgentVelocity != 0.0f ? misplaced : unplaced).push_back(object);
      continue;
    }
    object->PlaceAtTile(manager.Map(), object->m_nTargetTile);
    object->ReserveTile(object->m_movement.currentCell);
  }
  for (Agent* unit : misplaced) {
    const int32_t place = OldNearestFreePlace(manager, *unit);
    if (place < 0) {
      unplaced.push_back(unit);
      continue;
    }
    unit->OccupyTile(place);
    unit->PlaceAtTile(manager.Map(), place);
    unit->ReserveTile(place);
  }
  return unplaced;
}

// ---- Scenarios ----

struct Scenario {
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<uint32_t> cells;
  std::vector<uint8_t> section;  // the manager's section of the file
  int units = 0;                 // units the file holds where they cannot stand
};

std::vector<uint8_t> Bytes(DataTree& tree) {
  std::vector<uint8_t> bytes;
  qv::SaveDataTreeToBuffer(tree, bytes);
  return bytes;
}

// The far free ground of BM_FarFreeGround, with its units.
Scenario FarFreeGround(int units, bool spread) {
  Scenario s;
  s.rows = 2048;
  s.columns = 2048;
  s.cells.assign(static_cast<size_t>(s.rows) * s.columns, kRough);
  for (int32_t r = 0; r < s.rows; ++r) {
    for (int32_t c = s.columns - 8; c < s.columns; ++c) s.cells[static_cast<size_t>(r) * s.columns + c] = 0u;
  }
  DataTree tree;
  qv::SeedRand15(9);
  for (int i = 0; i < units; ++i) {
    const int32_t row = spread ? qv::Rand15() % s.rows : s.rows / 2;
    const int32_t column = spread ? qv::Rand15() % (s.columns - 8) : s.columns / 2;
    SharedString prefix;
    prefix.Format("\\SimulationManager\\ObjectList\\{%d}\\", i);
    tree.SetNumber(prefix + "m_uObjectID", i + 2);
    tree.SetNumber(prefix + "m_nAgentSize", 1);
    tree.SetNumber(prefix + "m_uAgentObstructedTestMask", 2952790016.0);
    tree.SetNumber(prefix + "m_uAgentReservedMask", 2147483648.0);
    tree.SetNumber(prefix + "m_fAgentVelocity", 1.0);
    tree.SetNumber(prefix + "GetTileIDTarget", row * s.columns + column);
  }
  tree.SetNumber("\\SimulationManager\\ObjectList\\Version", 1);
  tree.SetNumber("\\SimulationManager\\ObjectList\\ObjectCount", units);
  s.section = Bytes(tree);
  s.units = units;
  return s;
}

// The shipped sandbox, its grid one column wide; false when its file cannot be read.
bool SandboxInOneRow(Scenario* s) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/assets/UserScenario.qvlm", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.empty()) return false;
  DataTreeReader reader(file.data(), file.size());
  int rows = 0;
  int columns = 0;
  const void* data = nullptr;
  uint32_t size = 0;
  if (!reader.GetInt("\\GridData\\NumRow", rows) || !reader.GetInt("\\GridData\\NumCol", columns) ||
      !reader.GetBlob("\\GridData\\Grid", data, size) || size != static_cast<uint32_t>(rows * columns) * 4u) {
    return false;
  }
  s->rows = rows * columns;
  s->columns = 1;
  s->cells.assign(static_cast<const uint32_t*>(data), static_cast<const uint32_t*>(data) + rows * columns);
  s->section = file;  // the whole file: the manager reads its own section
  return true;
}

// ---- Runs ----

double g_former[2][3] = {};  // ms per unit, by spread and by units (10, 100, 1000)
double g_today[2][3] = {};
int UnitsIndex(int units) { return units == 10 ? 0 : units == 100 ? 1 : 2; }

// One placement per iteration of a freshly loaded scenario; ms per unit.
double Run(benchmark::State& state, const Scenario& s, bool former) {
  double seconds = 0.0;
  int64_t runs = 0;
  size_t unplaced = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qv::ResetPathfindingCore();
    qv::ResetAgentIdCounter(1);
    auto manager = std::make_unique<SimulationManager>();
    DataTreeReader reader(s.section.data(), s.section.size());
    manager->Load(reader);
    manager->SetMap(s.rows, s.columns, s.cells.data(), CountedPtr<qv::TileOverlayTarget>());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    unplaced = (former ? OldPlaceLoadedObjects(*manager) : manager->PlaceLoadedObjects()).size();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    state.PauseTiming();
    manager.reset();
    qv::ResetPathfindingCore();
    state.ResumeTiming();
  }
  const int units = s.units > 0 ? s.units : 1;
  const double msPerUnit = runs > 0 ? seconds * 1000.0 / static_cast<double>(runs) / units : 0.0;
  state.counters["ms/unit"] = msPerUnit;
  state.counters["units"] = s.units;
  state.counters["left_off"] = static_cast<double>(unplaced);
  return msPerUnit;
}

void BM_FarFreeGround(benchmark::State& state) {
  const bool former = state.range(0) == 0;
  const int units = static_cast<int>(state.range(1));
  const bool spread = state.range(2) != 0;
  const Scenario s = FarFreeGround(units, spread);
  const double ms = Run(state, s, former);
  (former ? g_former : g_today)[spread][UnitsIndex(units)] = ms;
}
BENCHMARK(BM_FarFreeGround)
    ->Args({0, 10, 1})
    ->Args({0, 100, 1})
    ->Args({0, 1000, 1})
    ->Args({1, 10, 1})
    ->Args({1, 100, 1})
    ->Args({1, 1000, 1})
    ->Args({0, 10, 0})
    ->Args({1, 10, 0})
    ->Args({1, 1000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_SandboxInOneRow(benchmark::State& state) {
  Scenario s;
  if (!SandboxInOneRow(&s)) {
    state.SkipWithError("the shipped sandbox could not be read");
    return;
  }
  // Its units that cannot stand where the file put them on the one-cell-wide map.
  {
    qv::ResetPathfindingCore();
    qv::ResetAgentIdCounter(1);
    SimulationManager probe;
    DataTreeReader reader(s.section.data(), s.section.size());
    probe.Load(reader);
    probe.SetMap(s.rows, s.columns, s.cells.data(), CountedPtr<qv::TileOverlayTarget>());
    for (int32_t i = 0; i < probe.ObjectCount(); ++i) {
      const Agent& a = *probe.Object(i);
      if (a.m_nState != kAgentRemoved && a.m_fAgentVelocity != 0.0f && !probe.CanStandOnLoad(a)) ++s.units;
    }
    qv::ResetPathfindingCore();
  }
  Run(state, s, false);
}
BENCHMARK(BM_SandboxInOneRow)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-34s %14s %14s %10s\n", "units of size 1, free ground far", "former ms/unit", "today ms/unit",
              "ratio");
  for (int spread = 1; spread >= 0; --spread) {
    for (int u = 0; u < 3; ++u) {
      const double former = g_former[spread][u];
      const double today = g_today[spread][u];
      if (today <= 0.0) continue;
      char name[64];
      std::snprintf(name, sizeof name, "%d, %s", u == 0 ? 10 : u == 1 ? 100 : 1000,
                    spread ? "each its own tile" : "all on one tile");
      if (former > 0.0) {
        std::printf("%-34s %14.3f %14.4f %9.0fx\n", name, former, today, former / today);
      } else {
        std::printf("%-34s %14s %14.4f %10s\n", name, "-", today, "-");
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
