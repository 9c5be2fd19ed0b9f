/*
 * Holds the section labels and the profiler steps that are not inline. Reset zeroes every section
 * and sets its label. BeginFrame rolls each section's running-frame ticks into its last-frame
 * value and total. ReadSection turns ticks into seconds and tracks peaks against the frame clock.
 */
#include "foundation/profiler.h"

namespace {

// Listed in SectionId order, so an id indexes its label directly.
constexpr const char* kLabels[Profiler::kSectionCount] = {
    "Total",           "Overhead",         "Drawing",     "Dynamic Buffer Copy",
    "TimeUpdate",      "ExecuteCommand",   "PathFinder",  "MovementMachine",
    "Ground Detection", "Model Matrix",    "SG Transform Node", "2D Stuff",
};

}  // namespace

Profiler::Profiler(const FrameClock& clock) : frameClock_(&clock) { Reset(); }

Profiler& Profiler::Instance() {
  static Profiler instance;
  return instance;
}

const char* Profiler::Label(int id) {
  return id >= 0 && id < kSectionCount ? kLabels[id] : "";
}

void Profiler::Reset() {
  for (int i = 0; i < kSectionCount; ++i) {
    sections_[i] = ProfilerSection();
    sections_[i].label = kLabels[i];
  }
  currentSection_ = kOverhead;
  depth_ = 0;
  refusedPushes_ = 0;
  // Both stamps start at now, so the first switch and the first read of Total measure from Reset.
  lastReadStamp_ = lastSwitchStamp_ = qv::MonotonicNanoseconds();
}

void Profiler::BeginFrame() {
  // Whatever was current, the tail of the frame is charged to "Overhead".
  currentSection_ = kOverhead;
  SwitchSection(kOverhead);
  for (ProfilerSection& s : sections_) {
    // The running total takes each finished frame once.
    s.total += s.current;
    s.lastFrame = s.current;
    s.current = 0;
  }
  // Restamping after the loop leaves the loop's own time charged to no section.
  lastSwitchStamp_ = qv::MonotonicNanoseconds();
}

double Profiler::ReadSection(int id) {
  assert(id >= 0 && id < kSectionCount);
  ProfilerSection& s = sections_[id];
  if (id == kTotal) {
    const uint64_t now = qv::MonotonicNanoseconds();
    // Total's value is recomputed on every read, so a second read in the same frame gives only the
    // time since the first.
    s.current = now - lastReadStamp_;
    lastReadStamp_ = now;
  }
  if (s.current > s.peak) {
    s.peak = s.current;
    s.peakTime = frameClock_->TotalMilliseconds();
  }
  return static_cast<double>(s.current) * qv::kClockScale;
}
