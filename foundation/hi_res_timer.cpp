#include "foundation/hi_res_timer.h"

namespace qv {
namespace detail {
uint64_t g_timerOverhead = 0;
}  // namespace detail

void CalibrateTimers() {
  // The first reads warm the caches and the clock's code path.
  for (int i = 0; i < 3; ++i) (void)MonotonicNanoseconds();
  const uint64_t first = MonotonicNanoseconds();
  const uint64_t second = MonotonicNanoseconds();
  detail::g_timerOverhead = second >= first ? second - first : 0;
}

namespace {
// Calibrated before the window entry, like the other start-up statics.
[[maybe_unused]] const bool g_calibrated = (CalibrateTimers(), true);
}  // namespace

}  // namespace qv

double HiResTimer::ElapsedSeconds() const {
  return static_cast<double>(qv::MonotonicNanoseconds() - start_) * qv::kClockScale;
}

double HiResTimer::ElapsedSecondsLessOverhead() const {
  const uint64_t elapsed = qv::MonotonicNanoseconds() - start_;
  const uint64_t overhead = qv::TimerOverhead();
  // An interval shorter than one read's cost is 0, not a wrapped huge value.
  return elapsed > overhead ? static_cast<double>(elapsed - overhead) * qv::kClockScale : 0.0;
}
