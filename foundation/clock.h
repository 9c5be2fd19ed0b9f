#pragma once
#include <cstdint>

// The one time source of the program: a monotonic clock in nanoseconds.
// Timers, the frame clock and the profiler count its ticks (frequency 1e9).
// Tests replace it with a fake so that timing code is deterministic.
namespace qv {

constexpr int64_t kClockFrequency = 1000000000;  // ticks per second

using ClockSource = uint64_t (*)();

// Current tick count from the installed source.
uint64_t MonotonicNanoseconds();

// Installs a replacement source; nullptr restores the real clock.
void SetClockSource(ClockSource source);

}  // namespace qv
