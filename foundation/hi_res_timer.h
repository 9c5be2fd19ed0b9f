#pragma once
#include <cstdint>

#include "foundation/clock.h"

// Timer calibration and the stopwatch. Every time in the program is a count
// of ticks of qv::MonotonicNanoseconds(); seconds are ticks x kClockScale.
namespace qv {

// Seconds per tick.
constexpr double kClockScale = 1.0 / static_cast<double>(kClockFrequency);

namespace detail {
extern uint64_t g_timerOverhead;
}

// Cost in ticks of one clock read; subtracted from measured intervals so that
// short intervals are not inflated by the reads that bound them.
inline uint64_t TimerOverhead() { return detail::g_timerOverhead; }

// Measures the overhead with the installed clock source: three warm-up reads,
// then the difference of two consecutive reads. Runs once at start-up; tests
// call it again after installing a fake clock.
void CalibrateTimers();

}  // namespace qv

// A stopwatch over the program's clock. Call Start before reading it.
class HiResTimer {
 public:
  void Start() { start_ = qv::MonotonicNanoseconds(); }

  // Seconds since Start.
  double ElapsedSeconds() const;

  // Seconds since Start less one clock read's cost; never below 0.
  double ElapsedSecondsLessOverhead() const;

 private:
  uint64_t start_ = 0;
};
