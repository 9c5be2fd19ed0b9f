/*
 * Routes the core's allocations through malloc and free, with a countdown that makes allocations
 * fail on demand. A zero-byte request asks malloc for one byte, so a null result means failure.
 */
#include "pathfinding/core/core_memory.h"

#include <cstdlib>

namespace qv::core {
namespace {
int64_t g_successesLeft = -1;
}  // namespace

void* Allocate(size_t bytes) {
  if (g_successesLeft == 0) return nullptr;
  if (g_successesLeft > 0) --g_successesLeft;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void Free(void* block) { std::free(block); }

void SetAllocationFailureAfter(int64_t successes) { g_successesLeft = successes < 0 ? -1 : successes; }

}  // namespace qv::core
