/*
 * Manages growable int32 arrays whose storage comes from the core allocator: creation, reservation
 * to an exact size, geometric growth and push. Any failed reallocation leaves the array empty, so
 * callers see either the whole array or none of it, never a partial copy. Capacities are worked
 * out in 64 bits and refused above the i32 maximum.
 */
#include <cstring>
#include <limits>

#include "pathfinding/core/core_memory.h"
#include "pathfinding/core/pathfinding_core.h"

namespace {

// The smallest capacity GrowIntArray hands out.
constexpr int64_t kMinimumGrowth = 64;

void EmptyArray(IntArray* array) {
  qv::core::Free(array->data);
  array->data = nullptr;
  array->count = 0;
  array->capacity = 0;
}

// Moves the array to new storage of exactly `capacity` elements; an array that cannot
// be moved is left empty rather than half-copied.
int Reallocate(IntArray* array, int64_t capacity) {
  void* block = nullptr;
  // Capacities above the i32 maximum are refused before allocating, so the later narrowing cast is
  // exact.
  if (capacity <= std::numeric_limits<int32_t>::max()) {
    block = qv::core::Allocate(static_cast<size_t>(capacity) * sizeof(int32_t));
  }
  if (!block) {
    EmptyArray(array);
    return 0;
  }
  int32_t* data = static_cast<int32_t*>(block);
  // A negative count is treated as zero, and a count above the new capacity is cut to it, so the
  // copy never overruns either block.
  int32_t keep = array->count < 0 ? 0 : array->count;
  if (keep > capacity) keep = static_cast<int32_t>(capacity);
  if (keep > 0 && array->data) std::memcpy(data, array->data, static_cast<size_t>(keep) * sizeof(int32_t));
  qv::core::Free(array->data);
  array->data = data;
  array->count = keep;
  array->capacity = static_cast<int32_t>(capacity);
  return 1;
}

}  // namespace

IntArray* CreateIntArray(int32_t n) {
  IntArray* array = static_cast<IntArray*>(qv::core::Allocate(sizeof(IntArray)));
  if (!array) return nullptr;
  if (!InitIntArray(array, n)) {
    qv::core::Free(array);
    return nullptr;
  }
  return array;
}

int InitIntArray(IntArray* array, int32_t n) {
  array->count = 0;
  array->capacity = 0;
  array->data = nullptr;
  // An n below 1 gives an empty array with no storage, which still counts as success.
  if (n < 1) return 1;
  array->data = static_cast<int32_t*>(qv::core::Allocate(static_cast<size_t>(n) * sizeof(int32_t)));
  if (!array->data) return 0;
  array->capacity = n;
  return 1;
}

int ReserveIntArray(IntArray* array, int32_t n) {
  // Never shrinks: a request at or below the current capacity does nothing.
  if (n < 1 || n <= array->capacity) return 1;
  return Reallocate(array, n);
}

int GrowIntArray(IntArray* array, int32_t n) {
  // 64-bit so that a huge request fails instead of wrapping.
  const int64_t want = n;
  // Starts at 64, or one and a half times the current capacity, then grows by half until c / 3
  // reaches n / 2 and at least 4 slots are spare. From capacity 64, a request for 1000 runs 96,
  // 144, 216 and so on up to 1093, then settles at 1639.
  int64_t c = array->capacity < kMinimumGrowth ? kMinimumGrowth : array->capacity + array->capacity / 2;
  while (c / 3 < want / 2) c += c / 2;
  while (c - want < 4) c += c / 2;
  return Reallocate(array, c);
}

int DestroyIntArray(IntArray* array) {
  if (!array) return 1;
  qv::core::Free(array->data);
  qv::core::Free(array);
  return 1;
}

int IntArrayPush(IntArray* array, int32_t value) {
  if (array->count >= array->capacity) {
    // At the i32 maximum, count + 1 would overflow, so the push fails instead.
    if (array->count == std::numeric_limits<int32_t>::max()) return 0;
    if (!GrowIntArray(array, array->count + 1)) return 0;
  }
  array->data[array->count++] = value;
  return 1;
}
