// A* search of the pathfinding core against the literal linear-scan search.
//
// Real maps: every selected scenario line of the six benchmark maps, sizes 1, 2, 4, 6,
// full limits. Synthetic: an open 256 x 256 map and one with 25% random obstacles, an
// enclosed target, the visited-cell limit at 16000 and at its full value.
//
// By default every k-th scenario line is used so that the run takes about a minute;
// QV_BENCH_FULL=1 uses every line, QV_BENCH_PROBLEMS=n about n lines per map.
// After the run a table gives the mean time per search of both and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/pathfinding/grid_map_reader.h"
#include "pathfinding/core/pathfinding_core.h"
#include "tests/pathfinding/core/reference_path_finder.h"

namespace {

// kObstacle is one of the bits in kSearchMask, so the obstacle cells of the synthetic maps block
// every search.
constexpr uint32_t kSearchMask = 0xb0000000u;
constexpr uint32_t kObstacle = 0x20000000u;
const int kSizes[] = {1, 2, 4, 6};

// BenchMap owns its grid. The destructor resets the core before destroying the grid that SetMap
// may have bound.
struct BenchMap {
  std::string name;
  Grid2D* grid = nullptr;
  std::vector<qv::bench::GridProblem> problems;  // the selected lines
  std::unique_ptr<qv::testing::ReferencePathFinder> reference;
  ~BenchMap() {
    qv::ResetPathfindingCore();
    DestroyGrid2D(grid);
  }
};

// A function-local static holds the maps. The registered benchmarks keep raw BenchMap pointers, so
// the maps must outlive every run; main clears them before Shutdown.
std::vector<std::unique_ptr<BenchMap>>& Maps() {
  static std::vector<std::unique_ptr<BenchMap>> maps;
  return maps;
}

// A return of 0 means "every line", because Select returns the whole list when wanted <= 0. A
// non-numeric or non-positive QV_BENCH_PROBLEMS falls back to 40.
int ProblemsPerMap() {
  if (const char* full = std::getenv("QV_BENCH_FULL"); full && std::atoi(full) != 0) return 0;
  if (const char* n = std::getenv("QV_BENCH_PROBLEMS"); n && std::atoi(n) > 0) return std::atoi(n);
  return 40;
}

// Evenly spaced lines, so that every length bucket is represented.
std::vector<qv::bench::GridProblem> Select(const std::vector<qv::bench::GridProblem>& all, int wanted) {
  // Example: 1,010 lines with 40 wanted gives a stride of 25. Indices 12, 37, …, 987 are taken and
  // the loop stops at 40 lines, so the last 22 lines are never chosen.
  if (wanted <= 0 || static_cast<int>(all.size()) <= wanted) return all;
  std::vector<qv::bench::GridProblem> chosen;
  const size_t stride = all.size() / static_cast<size_t>(wanted);
  for (size_t i = stride / 2; i < all.size() && chosen.size() < static_cast<size_t>(wanted); i += stride) {
    chosen.push_back(all[i]);
  }
  return chosen;
}

// Problems whose start and goal footprints are free for the size.
std::vector<qv::bench::GridProblem> Usable(const BenchMap& map, int size) {
  // SetMap comes first so that the footprint tests below read this map.
  SetMap(map.grid);
  std::vector<qv::bench::GridProblem> usable;
  for (const auto& p : map.problems) {
    if (IsFootprintFree(p.start, static_cast<uint32_t>(size), kSearchMask) &&
        IsFootprintFree(p.goal, static_cast<uint32_t>(size), kSearchMask)) {
      usable.push_back(p);
    }
  }
  return usable;
}

void Bind(BenchMap& map, int32_t visitedLimit) {
  SetMap(map.grid);
  // full is one more than the cell count, for example 256 × 256 + 1 = 65,537. A visitedLimit of 0
  // selects it. The core and the reference get identical limits so their results can be compared.
  const int32_t full = map.grid->rows * map.grid->columns + 1;
  SetSearchLimits(visitedLimit > 0 ? visitedLimit : full, full);
  map.reference->Bind(map.grid);
  map.reference->SetLimits(visitedLimit > 0 ? visitedLimit : full, full);
}

// Both searches over every problem once: identical results, paths and statistics?
bool SameResults(BenchMap& map, int size, const std::vector<qv::bench::GridProblem>& problems) {
  // Both searches run untimed over every problem. A mismatch in return value, path cells, success,
  // length or visited count marks the set as different, but the loop still finishes.
  IntArray* path = CreateIntArray(0);
  std::vector<int32_t> referencePath;
  bool same = true;
  for (const auto& p : problems) {
    const int a = FindPath(size, kSearchMask, p.start, p.goal, path);
    const int b = map.reference->FindPath(size, kSearchMask, p.start, p.goal, &referencePath);
    int32_t made, success, length, visited;
    // The statistics describe only the search just run, so they are read after every pair of
    // searches.
    GetSearchStats(&made, &success, &length, &visited);
    const auto& rs = map.reference->GetStats();
    if (a != b || std::vector<int32_t>(path->data, path->data + path->count) != referencePath ||
        success != rs.lastSuccess || length != rs.lastPathLength || visited != rs.cellsVisited) {
      same = false;
    }
  }
  DestroyIntArray(path);
  return same;
}

void Report(benchmark::State& state, int64_t searches, int64_t visited, size_t problems) {
  state.counters["searches/s"] = benchmark::Counter(static_cast<double>(searches), benchmark::Counter::kIsRate);
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(visited), benchmark::Counter::kIsRate);
  // kIsRate divides by seconds and kInvert flips the result. Example: 500 searches in 2 s gives
  // (500 / 1000) / 2 = 0.25, which inverts to 4 ms per search.
  state.counters["ms/search"] = benchmark::Counter(static_cast<double>(searches) / 1000.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["problems"] = static_cast<double>(problems);
}

void RunCore(benchmark::State& state, BenchMap* map, int size, int32_t visitedLimit) {
  const auto problems = Usable(*map, size);
  if (problems.empty()) {
    state.SkipWithError("no problem has free start and goal footprints at this size");
    return;
  }
  Bind(*map, visitedLimit);
  // The equality check runs once before the timed loop, so its cost is not measured.
  const bool same = SameResults(*map, size, problems);
  IntArray* path = CreateIntArray(0);
  int64_t searches = 0, visited = 0;
  for (auto _ : state) {
    for (const auto& p : problems) {
      benchmark::DoNotOptimize(FindPath(size, kSearchMask, p.start, p.goal, path));
      int32_t cells = 0;
      // Null arguments skip the unneeded statistics, and only the visited count is summed.
      GetSearchStats(nullptr, nullptr, nullptr, &cells);
      visited += cells;
    }
    searches += static_cast<int64_t>(problems.size());
  }
  DestroyIntArray(path);
  Report(state, searches, visited, problems.size());
  state.counters["identical"] = same ? 1 : 0;
  // The counters are still written. The reporter skips errored runs, so a mismatching set never
  // enters the ratio table.
  if (!same) state.SkipWithError("results differ from the literal search");
}

// There is no equality check here; the core variant makes it for both.
void RunLiteral(benchmark::State& state, BenchMap* map, int size, int32_t visitedLimit) {
  const auto problems = Usable(*map, size);
  if (problems.empty()) {
    state.SkipWithError("no problem has free start and goal footprints at this size");
    return;
  }
  Bind(*map, visitedLimit);
  std::vector<int32_t> path;
  int64_t searches = 0, visited = 0;
  for (auto _ : state) {
    for (const auto& p : problems) {
      benchmark::DoNotOptimize(map->reference->FindPath(size, kSearchMask, p.start, p.goal, &path));
      visited += map->reference->GetStats().cellsVisited;
    }
    searches += static_cast<int64_t>(problems.size());
  }
  Report(state, searches, visited, problems.size());
}

// 256 x 256, open or with a share of random obstacles, with one problem per size: a
// start near the top-left corner and a target footprint walled in near the other.
std::unique_ptr<BenchMap> MakeSynthetic(const std::string& name, int obstaclePercent) {
  auto map = std::make_unique<BenchMap>();
  map->name = name;
  map->grid = CreateGrid2D(256, 256);
  // A fixed seed and a linear congruential step make the obstacles deterministic. Every size of a
  // name therefore gets the same obstacles before PrepareEnclosed, and 0% leaves the map open.
  uint32_t seed = 12345;
  for (int32_t i = 0; i < 256 * 256; ++i) {
    seed = seed * 1103515245u + 12345u;
    map->grid->cells[i] = static_cast<int>((seed >> 16) % 100) < obstaclePercent ? kObstacle : 0u;
  }
  map->reference = std::make_unique<qv::testing::ReferencePathFinder>();
  return map;
}

// The size-specific problem of a synthetic map: clears the start footprint and walls in
// the target footprint (ring of obstacles around it).
void PrepareEnclosed(BenchMap* map, int size) {
  Grid2D* g = map->grid;
  const int32_t tr = 200, tc = 200;
  // The ring spans rows and columns 199 to 200 + size. For size 2 that is a 4 × 4 block with 12
  // wall cells around 4 free ones. The goal is unreachable, so each search runs until its limits
  // stop it.
  for (int32_t r = tr - 1; r <= tr + size; ++r) {
    for (int32_t c = tc - 1; c <= tc + size; ++c) {
      const bool inside = r >= tr && r < tr + size && c >= tc && c < tc + size;
      g->cells[r * 256 + c] = inside ? 0u : kObstacle;
    }
  }
  for (int32_t r = 10; r < 10 + size; ++r) {
    for (int32_t c = 10; c < 10 + size; ++c) g->cells[r * 256 + c] = 0;
  }
  // Start and goal are given as row × 256 + column.
  map->problems = {{0, 10 * 256 + 10, tr * 256 + tc}};
}

struct Row {
  double core = 0, literal = 0;  // ms per search
};
// A std::map keeps the final table sorted by problem-set name.
std::map<std::string, Row>& Rows() {
  static std::map<std::string, Row> rows;
  return rows;
}

// Console output plus the collection of the per-search times for the final table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      std::string name = run.benchmark_name();
      // The "/min_time:" suffix is removed first. Example:
      // "RealMap/arena2/size:1/core/min_time:0.200" becomes the key "RealMap/arena2/size:1" and
      // the kind "core". Any kind not starting with "core" is filed as literal.
      if (const size_t option = name.find("/min_time:"); option != std::string::npos) name.erase(option);
      const auto it = run.counters.find("ms/search");
      if (it == run.counters.end()) continue;
      const size_t slash = name.rfind('/');
      const std::string key = name.substr(0, slash);
      const std::string kind = name.substr(slash + 1);
      (kind.rfind("core", 0) == 0 ? Rows()[key].core : Rows()[key].literal) = it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string dir = QV_MAPS_DIR;
  const char* names[] = {"arena2", "den520d", "AR0011SR", "Aftershock", "maze512-1-0", "random512-10-0"};
  for (const char* name : names) {
    std::string error;
    auto map = std::make_unique<BenchMap>();
    map->name = name;
    map->grid = qv::bench::ReadGridMap(dir + "/" + name + ".map", &error);
    std::vector<qv::bench::GridProblem> all;
    // A map whose grid or scenario file cannot be read is reported on stderr and dropped, and no
    // benchmarks are registered for it.
    if (!map->grid || !qv::bench::ReadScenario(dir + "/" + name + ".map.scen", map->grid, &all, &error)) {
      std::fprintf(stderr, "skipping %s: %s\n", name, error.c_str());
      continue;
    }
    map->problems = Select(all, ProblemsPerMap());
    map->reference = std::make_unique<qv::testing::ReferencePathFinder>();
    // The raw pointer is taken before the move. It stays valid because Maps() now owns the object.
    BenchMap* m = map.get();
    Maps().push_back(std::move(map));
    for (int size : kSizes) {
      const std::string base = std::string("RealMap/") + name + "/size:" + std::to_string(size);
      benchmark::RegisterBenchmark((base + "/core").c_str(), RunCore, m, size, 0)
          ->Unit(benchmark::kMillisecond)->MinTime(0.2);
      benchmark::RegisterBenchmark((base + "/literal").c_str(), RunLiteral, m, size, 0)
          ->Unit(benchmark::kMillisecond)->MinTime(0.2);
    }
  }
  for (auto [name, percent] : {std::pair{"open256", 0}, std::pair{"random256-25", 25}}) {
    for (int size : kSizes) {
      // Each size gets a fresh synthetic map, because PrepareEnclosed rewrites the cells around
      // the start and the target for that size.
      auto map = MakeSynthetic(name, percent);
      PrepareEnclosed(map.get(), size);
      BenchMap* m = map.get();
      Maps().push_back(std::move(map));
      // A limit of 0 means the full limit in Bind and gives the name "limit:full".
      for (int32_t limit : {16000, 0}) {
        const std::string base = std::string("Enclosed/") + name + "/size:" + std::to_string(size) +
                                 (limit ? "/limit:16000" : "/limit:full");
        benchmark::RegisterBenchmark((base + "/core").c_str(), RunCore, m, size, limit)
            ->Unit(benchmark::kMillisecond)->MinTime(0.2);
        benchmark::RegisterBenchmark((base + "/literal").c_str(), RunLiteral, m, size, limit)
            ->Unit(benchmark::kMillisecond)->MinTime(0.2);
      }
    }
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-52s %14s %14s %9s\n", "problem set", "core ms/search", "literal ms/s.", "speed-up");
  for (const auto& [key, row] : Rows()) {
    // A row is printed only if its core time exists. speed-up is literal / core, so 2.00x means
    // the core search took half the time.
    if (row.core > 0 && row.literal > 0) {
      std::printf("%-52s %14.4f %14.4f %8.2fx\n", key.c_str(), row.core, row.literal, row.literal / row.core);
    } else if (row.core > 0) {
      std::printf("%-52s %14.4f %14s %9s\n", key.c_str(), row.core, "-", "-");
    }
  }
  // Clearing the maps destroys their grids and resets the core before the library shuts down.
  Maps().clear();
  benchmark::Shutdown();
  return 0;
}
