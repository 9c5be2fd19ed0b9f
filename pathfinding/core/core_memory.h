#pragma once
#include <cstddef>
#include <cstdint>

// Allocation for the core's records and arrays. Every allocation of the core goes
// through here so that tests can make any chosen one fail.
namespace qv::core {

void* Allocate(size_t bytes);
void Free(void* block);

// Test seam: the next `successes` allocations succeed and every later one fails;
// a negative value (the default) makes none fail.
void SetAllocationFailureAfter(int64_t successes);

}  // namespace qv::core
