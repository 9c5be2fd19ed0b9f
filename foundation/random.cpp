#include "foundation/random.h"

#include "foundation/clock.h"

namespace qv {
namespace {
// The classic linear congruential step with its high 15 bits returned:
// cheap, repeatable on every platform, and the range callers expect.
uint32_t g_state = 1;
}  // namespace

int Rand15() {
  g_state = g_state * 1103515245u + 12345u;
  return static_cast<int>((g_state >> 16) & 0x7fff);
}

void SeedRand15(uint32_t seed) { g_state = seed; }

void SeedRand15FromClock() { SeedRand15(static_cast<uint32_t>(MonotonicNanoseconds() / 1000000u)); }

}  // namespace qv
