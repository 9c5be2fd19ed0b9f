#pragma once
#include <cstddef>
#include <new>

// Array allocation for the containers: never raises, null on failure.
namespace qv {

// Test hook: when set, each container allocation first asks it and fails (as
// if memory ran out) when it returns false.
using AllocationGate = bool (*)();
inline AllocationGate g_containerAllocationGate = nullptr;

inline void SetContainerAllocationGateForTesting(AllocationGate gate) { g_containerAllocationGate = gate; }

template <typename T>
T* NewContainerArray(size_t n) {
  if (g_containerAllocationGate && !g_containerAllocationGate()) return nullptr;
  return new (std::nothrow) T[n]();  // value-initialised: plain data starts zeroed
}

}  // namespace qv
