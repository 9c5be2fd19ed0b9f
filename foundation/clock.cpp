/*
 * Returns nanoseconds from a swappable function pointer that defaults to the system monotonic
 * clock.
 */
#include "foundation/clock.h"

#include <time.h>

namespace qv {
namespace {

uint64_t RealClock() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

ClockSource g_source = RealClock;

}  // namespace

uint64_t MonotonicNanoseconds() { return g_source(); }

// A null source restores RealClock, so g_source is never null.
void SetClockSource(ClockSource source) { g_source = source ? source : RealClock; }

}  // namespace qv
