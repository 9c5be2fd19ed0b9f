// Cost of the profiler on hot paths, against the clock read it is built on.
#include <benchmark/benchmark.h>

#include "foundation/clock.h"
#include "foundation/profiler.h"

namespace {

// Baseline: two clock reads, what any push/pop pair must pay at least.
void BM_TwoClockReads(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(qv::MonotonicNanoseconds());
    benchmark::DoNotOptimize(qv::MonotonicNanoseconds());
  }
}
BENCHMARK(BM_TwoClockReads);

void BM_SwitchSectionPair(benchmark::State& state) {
  Profiler& p = Profiler::Instance();
  p.Reset();
  for (auto _ : state) {
    p.SwitchSection(Profiler::kPathFinder);
    p.SwitchSection(Profiler::kOverhead);
  }
  benchmark::DoNotOptimize(p.Section(Profiler::kPathFinder).current);
}
BENCHMARK(BM_SwitchSectionPair);

// One profiled scope on the process-wide profiler, as the agents' updates use it.
void BM_ProfileScope(benchmark::State& state) {
  Profiler::Instance().Reset();
  for (auto _ : state) {
    qv::ProfileScope scope(Profiler::kMovementMachine);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(Profiler::Instance().Section(Profiler::kMovementMachine).current);
}
BENCHMARK(BM_ProfileScope);

// Three nested scopes, the depth the frame's hot paths reach.
void BM_NestedScopes3(benchmark::State& state) {
  Profiler::Instance().Reset();
  for (auto _ : state) {
    qv::ProfileScope a(Profiler::kTimeUpdate);
    qv::ProfileScope b(Profiler::kExecuteCommand);
    qv::ProfileScope c(Profiler::kPathFinder);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NestedScopes3);

// The overlay's per-frame cost: twelve reads and the frame roll-over.
void BM_ReadAllAndBeginFrame(benchmark::State& state) {
  Profiler& p = Profiler::Instance();
  p.Reset();
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < Profiler::kSectionCount; ++i) sum += p.ReadSection(i);
    p.BeginFrame();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadAllAndBeginFrame);

}  // namespace
