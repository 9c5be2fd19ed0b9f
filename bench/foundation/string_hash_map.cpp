// StringHashMap lookups over 1000 keys against std::unordered_map in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/string_hash_map.h"

namespace {

constexpr int kKeys = 1000;

// Formats Texture_0000 through Texture_0999: twelve characters plus the terminator, well inside
// the 32-byte buffer.
std::vector<std::string> KeyTexts() {
  std::vector<std::string> keys;
  char text[32];
  for (int i = 0; i < kKeys; ++i) {
    std::snprintf(text, sizeof text, "Texture_%04d", i);
    keys.emplace_back(text);
  }
  return keys;
}

void BM_StringHashMapFind(benchmark::State& state) {
  StringHashMap map;
  std::vector<SharedString> keys;
  // Keys are converted to SharedString once, outside the timed loop, so only Find is measured.
  for (const std::string& k : KeyTexts()) keys.emplace_back(k.c_str());
  for (int i = 0; i < kKeys; ++i) map.Insert(keys[i], static_cast<uint32_t>(i));
  uint32_t sum = 0;
  for (auto _ : state) {
    for (const SharedString& key : keys) {
      uint32_t value = 0;
      map.Find(key, value);
      // Summing the found values keeps the lookups from being optimised away.
      sum += value;
    }
  }
  benchmark::DoNotOptimize(sum);
  // 1,000 lookups per iteration, so the items rate counts single lookups.
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StringHashMapFind);

void BM_StdUnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::string, uint32_t> map;
  std::vector<std::string> keys = KeyTexts();
  for (int i = 0; i < kKeys; ++i) map.emplace(keys[i], static_cast<uint32_t>(i));
  uint32_t sum = 0;
  for (auto _ : state) {
    // find is dereferenced without comparing to end(), which holds only because every key in keys
    // was emplaced above.
    for (const std::string& key : keys) sum += map.find(key)->second;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StdUnorderedMapFind);

}  // namespace
