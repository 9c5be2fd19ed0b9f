#pragma once

#include "foundation/chunked_array.h"

// Progress of a task of nested parts, in per-mille of the whole. Begin(n,
// false) opens a task of n steps running from 0 to 1000; Begin(m, true) inside
// a step splits that step's share into m steps; Step(k) sets the value to the
// start of step k at the innermost level. Scenario loading and saving drive
// the process-wide instance.
class ProgressMeter {
 public:
  ProgressMeter();
  virtual ~ProgressMeter() = default;
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // The process-wide meter.
  static ProgressMeter& Instance();

  // Level 0, value 0, the whole task 1000 per-mille.
  void Reset();

  // Opens a level of `count` steps: nested inside the current step, or (not
  // nested) as a new task from 0. A count of 0 or less gives steps of size
  // 0: the value stays where the level began.
  void Begin(int count, bool nested);

  // value = the start of step k of the innermost level. Always true.
  virtual bool Step(int k);

  // Closes the innermost level (nested) or the whole task; the value returns
  // to where the closed level began. At level 0 it stays at level 0.
  void End(bool nested);

  float Value() const { return value_; }
  int Level() const { return level_; }

 private:
  static float Get(const ChunkedArray<float>& a, int i) { return i >= 0 && i < a.Count() ? a.At(i) : 0.0f; }

  int level_ = 0;
  float value_ = 0.0f;
  ChunkedArray<float> scale_;   // per-mille per step at each level
  ChunkedArray<float> offset_;  // value at which each level began
};
