/*
 * Computes a per-mille value from per-level scale and offset arrays. Begin opens a level, Step
 * reads the innermost level, and End closes one.
 */
#include "foundation/progress_meter.h"

ProgressMeter::ProgressMeter() { Reset(); }

ProgressMeter& ProgressMeter::Instance() {
  static ProgressMeter instance;
  return instance;
}

void ProgressMeter::Reset() {
  level_ = 0;
  value_ = 0.0f;
  offset_.SetAt(0, 0.0f);
  scale_.SetAt(0, 1000.0f);
}

void ProgressMeter::Begin(int count, bool nested) {
  if (nested) {
    ++level_;
  } else {
    level_ = 1;
    value_ = 0.0f;
  }
  offset_.SetAt(level_, value_);
  // An empty range has no steps to share out (rather than infinite ones).
  scale_.SetAt(level_, count > 0 ? Get(scale_, level_ - 1) / static_cast<float>(count) : 0.0f);
}

bool ProgressMeter::Step(int k) {
  // Example: Begin(4, false) gives scale 250, and Step(2) gives 500. Then Begin(5, true) gives
  // scale 50 from offset 500, so Step(3) sets 650.
  value_ = static_cast<float>(k) * Get(scale_, level_) + Get(offset_, level_);
  return true;
}

void ProgressMeter::End(bool nested) {
  if (!nested) {
    level_ = 0;
  } else if (level_ > 0) {
    --level_;
  }
  value_ = Get(offset_, level_);
}
