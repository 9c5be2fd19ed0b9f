// String copy + append and pool allocation against standard-library baselines
// measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "foundation/shared_string.h"

namespace {

void BM_SharedStringCopyAppend(benchmark::State& state) {
  // base stays alive across iterations, so each copy starts from text another object still holds;
  // the std::string baseline below does the same work with a deep copy.
  SharedString base("Assets\\Effects\\");
  for (auto _ : state) {
    SharedString s(base);
    s.Append("MaterialTextureLight.fx");
    // DoNotOptimize on the buffer keeps the compiler from dropping the copy and the append.
    benchmark::DoNotOptimize(s.Buffer());
  }
}
BENCHMARK(BM_SharedStringCopyAppend);

void BM_StdStringCopyAppend(benchmark::State& state) {
  std::string base("Assets\\Effects\\");
  for (auto _ : state) {
    std::string s(base);
    s.append("MaterialTextureLight.fx");
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StdStringCopyAppend);

// Copies alone: shared buffer versus a deep copy.
void BM_SharedStringCopy(benchmark::State& state) {
  SharedString base("Assets\\Effects\\MaterialTextureLightBlend.fx");
  for (auto _ : state) {
    SharedString s(base);
    benchmark::DoNotOptimize(s.Buffer());
  }
}
BENCHMARK(BM_SharedStringCopy);

void BM_StdStringCopy(benchmark::State& state) {
  std::string base("Assets\\Effects\\MaterialTextureLightBlend.fx");
  for (auto _ : state) {
    std::string s(base);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StdStringCopy);

void BM_StringPoolAllocRelease(benchmark::State& state) {
  // Registered with 100 and 5,000 bytes, so a small and a large request both go through the pool.
  const uint64_t bytes = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    StringBuffer* b = StringPool::Allocate(bytes, SharedString::kEncoding8Bit);
    benchmark::DoNotOptimize(b);
    // Each buffer is handed back before the next is taken, so the loop measures one
    // allocate-release round trip.
    SharedString::ReleaseBuffer(b);
  }
}
BENCHMARK(BM_StringPoolAllocRelease)->Arg(100)->Arg(5000);

void BM_MallocFree(benchmark::State& state) {
  // The payload is padded by sizeof(StringBuffer), so for Arg(100) malloc is asked for
  // sizeof(StringBuffer) + 100 bytes.
  const size_t bytes = sizeof(StringBuffer) + static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(bytes);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_MallocFree)->Arg(100)->Arg(5000);

}  // namespace
