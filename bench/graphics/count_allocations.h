#pragma once
// Counts the program's C++ allocations, so a benchmark can show that a frame allocates
// nothing. It replaces the global allocation operators: include it from exactly one file of
// a benchmark program.
#include <cstdlib>
#include <new>

namespace qv::bench {
inline long g_allocations = 0;
}  // namespace qv::bench

// The replacements pair malloc with free; the compiler cannot see that through the
// replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  ++qv::bench::g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++qv::bench::g_allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
