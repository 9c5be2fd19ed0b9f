#pragma once
#include <cstdint>

#include "foundation/hi_res_timer.h"

namespace qv {

// Game time in whole milliseconds from clock ticks, in 64-bit integer
// arithmetic (truncating). Every caller that needs the game time in
// milliseconds converts through this so that all of them agree.
inline uint32_t TicksToMilliseconds(uint64_t ticks) {
  return static_cast<uint32_t>(ticks * 1000u / static_cast<uint64_t>(kClockFrequency));
}

}  // namespace qv

// The game clock: advances once per frame by the frame's duration, but by at
// most 0.2 s, so a stall (a breakpoint, a scenario load) does not make the
// simulation and the camera jump. One process-wide instance.
class FrameClock {
 public:
  static constexpr double kMaxDeltaSeconds = 0.2;
  static constexpr uint64_t kMaxDeltaTicks = static_cast<uint64_t>(qv::kClockFrequency) / 5;

  constexpr FrameClock() = default;

  // The process-wide clock (zero until its first Update).
  static FrameClock& Instance();

  // Advances by the time since the last update, clamped to 0.2 s. The first
  // update after construction or Reset advances by exactly 0.2 s.
  void Update();

  // Back to the starting state (all zero, no update yet).
  void Reset() { *this = FrameClock(); }

  // Game time: the sum of the clamped frame deltas.
  double TotalSeconds() const { return static_cast<double>(accumulated_) * qv::kClockScale; }
  uint32_t TotalMilliseconds() const { return qv::TicksToMilliseconds(accumulated_); }
  uint64_t AccumulatedTicks() const { return accumulated_; }

  // Clamped duration in seconds of the last frame, 0 before the first update.
  double LastDelta() const { return lastDelta_; }

 private:
  uint64_t accumulated_ = 0;
  double lastDelta_ = 0.0;
  uint64_t lastStamp_ = 0;
  bool started_ = false;
};
