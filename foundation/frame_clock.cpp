#include "foundation/frame_clock.h"

namespace {
// Constant-initialised, so it is usable from any other start-up static.
constinit FrameClock g_frameClock;
}  // namespace

FrameClock& FrameClock::Instance() { return g_frameClock; }

void FrameClock::Update() {
  const uint64_t now = qv::MonotonicNanoseconds();
  // Before the first update there is no previous frame: it counts as a full
  // clamped frame whatever the clock's origin.
  uint64_t delta = started_ ? now - lastStamp_ : kMaxDeltaTicks + 1;
  lastDelta_ = static_cast<double>(delta) * qv::kClockScale;
  if (delta > kMaxDeltaTicks) {
    lastDelta_ = kMaxDeltaSeconds;
    delta = kMaxDeltaTicks;
  }
  lastStamp_ = now;
  started_ = true;
  accumulated_ += delta;
}
