// Saving and reading back a list of N agent-like tables of six numbers, the
// shape of the simulation section: the writer looks each {i} table up among
// its siblings, the reader finds it among the list's indexed entries. Figures
// are per agent, so a flat line over N means linear total time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"

namespace {

const char* const kFields[6] = {"Id", "Size", "PosX", "PosY", "Speed", "Mask"};

void BuildAgents(DataTree& tree, int n) {
  SharedString path;
  for (int i = 0; i < n; ++i) {
    for (int f = 0; f < 6; ++f) {
      path.Format("\\SimulationManager\\Agents\\{%d}\\%s", i, kFields[f]);
      tree.SetNumber(path, i * 6.0 + f);
    }
  }
}

void BM_BuildBySetters(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    DataTree tree;
    BuildAgents(tree, n);
    benchmark::DoNotOptimize(tree.ChildCount());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_SaveToMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DataTree tree;
  BuildAgents(tree, n);
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    qv::SaveDataTreeToBuffer(tree, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// The program's way: through the buffered file (4096-byte window).
void BM_SaveToFile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DataTree tree;
  BuildAgents(tree, n);
  SharedString name;
  name.Format("/tmp/qv_bench_datatree_%d.qvlm", static_cast<int>(::getpid()));
  for (auto _ : state) {
    FileRef file;
    file.Create(name, 0, FileRef::kAccessReadWrite, FileRef::kShareNone, 0, 4096);
    benchmark::DoNotOptimize(tree.Save(file));
  }
  std::remove(name.CStr());
  state.SetItemsProcessed(state.iterations() * n);
}

// The section readers' way: open each agent's table, read relative keys.
void BM_ReadByOpenTable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DataTree tree;
  BuildAgents(tree, n);
  std::vector<uint8_t> bytes;
  qv::SaveDataTreeToBuffer(tree, bytes);
  const SharedString fields[6] = {kFields[0], kFields[1], kFields[2], kFields[3], kFields[4], kFields[5]};
  SharedString path;
  for (auto _ : state) {
    DataTreeReader reader(bytes.data(), bytes.size());
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      path.Format("\\SimulationManager\\Agents\\{%d}", i);
      reader.OpenTable(path);
      for (const SharedString& f : fields) {
        double d;
        reader.GetNumber(f, d);
        sum += d;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReadByAbsolutePath(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DataTree tree;
  BuildAgents(tree, n);
  std::vector<uint8_t> bytes;
  qv::SaveDataTreeToBuffer(tree, bytes);
  SharedString path;
  for (auto _ : state) {
    DataTreeReader reader(bytes.data(), bytes.size());
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      for (int f = 0; f < 6; ++f) {
        path.Format("\\SimulationManager\\Agents\\{%d}\\%s", i, kFields[f]);
        double d;
        reader.GetNumber(path, d);
        sum += d;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_BuildBySetters)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveToMemory)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveToFile)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadByOpenTable)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadByAbsolutePath)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
