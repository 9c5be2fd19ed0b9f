#pragma once
#include <cassert>
#include <cstdint>

#include "foundation/frame_clock.h"
#include "foundation/hi_res_timer.h"

// Ticks charged to one profiler section.
struct ProfilerSection {
  uint64_t current = 0;    // charged in the running frame
  uint64_t lastFrame = 0;  // charged in the previous frame
  uint64_t total = 0;      // charged in all finished frames
  uint64_t peak = 0;       // largest current value read by ReadSection
  uint32_t peakTime = 0;   // frame-clock milliseconds when the peak was read
  const char* label = nullptr;
};

// The frame profiler: charges clock time to twelve named sections. Exactly one
// section is current at any time; switching charges the time since the last
// switch to the section that was current. Profiled scopes push their section
// and pop it on exit (see qv::ProfileScope), so time spent in an inner section
// is not charged to the outer one.
class Profiler {
 public:
  enum SectionId : int {
    kTotal = 0,  // time between two reads of this section: the whole frame
    kOverhead,   // everything outside a profiled scope
    kDrawing,
    kDynamicBufferCopy,
    kTimeUpdate,
    kExecuteCommand,
    kPathFinder,
    kMovementMachine,
    kGroundDetection,
    kModelMatrix,
    kSGTransformNode,
    k2DStuff,
    kSectionCount
  };
  static constexpr int kStackCapacity = 64;

  // Peak times are stamped from the given clock (the process-wide one by
  // default), which must outlive the profiler.
  Profiler() : Profiler(FrameClock::Instance()) {}
  explicit Profiler(const FrameClock& clock);

  // The process-wide profiler.
  static Profiler& Instance();

  // The display label of a section id, e.g. "SG Transform Node".
  static const char* Label(int id);

  // Back to the starting state: all counters 0, "Overhead" current, empty
  // stack, both stamps at the clock's now.
  void Reset();

  // Charges the time since the last switch to the current section and makes
  // `id` current.
  void SwitchSection(int id) {
    assert(id >= 0 && id < kSectionCount);
    const uint64_t now = qv::MonotonicNanoseconds();
    sections_[currentSection_].current += ChargeSince(lastSwitchStamp_, now);
    lastSwitchStamp_ = now;
    currentSection_ = id;
  }

  // Remembers the current section on the stack and switches to `id`. A push
  // beyond kStackCapacity levels is refused (no switch), and so is its pop.
  void PushSection(int id) {
    if (depth_ >= kStackCapacity) {
      ++refusedPushes_;
      return;
    }
    stack_[depth_++] = currentSection_;
    SwitchSection(id);
  }

  // Switches back to the section current before the matching push. A pop
  // with nothing pushed is ignored.
  void PopSection() {
    if (refusedPushes_ > 0) {
      --refusedPushes_;
      return;
    }
    if (depth_ == 0) return;
    SwitchSection(stack_[--depth_]);
  }

  // Opens a frame's accounting: the time since the last switch goes to
  // "Overhead", each section's current becomes its last frame and is added
  // to its total, and current restarts at 0. "Overhead" is current after it.
  void BeginFrame();

  // Seconds charged to the section in the running frame (read just before
  // BeginFrame, the frame just finished). Reading "Total" first sets it to
  // the time since its previous read. A value above the section's peak
  // becomes the peak, stamped with the frame clock's milliseconds.
  double ReadSection(int id);

  // Forgets a section's peak (its time stamp stays), so the next reading
  // above 0 becomes the new peak.
  void ClearPeak(int id) {
    assert(id >= 0 && id < kSectionCount);
    sections_[id].peak = 0;
  }

  const ProfilerSection& Section(int id) const {
    assert(id >= 0 && id < kSectionCount);
    return sections_[id];
  }
  int CurrentSection() const { return currentSection_; }
  int Depth() const { return depth_; }

 private:
  // Ticks between `stamp` and `now` less one clock read; an interval shorter
  // than the read itself charges 0 rather than wrapping around.
  static uint64_t ChargeSince(uint64_t stamp, uint64_t now) {
    const uint64_t elapsed = now - stamp;
    const uint64_t overhead = qv::TimerOverhead();
    return elapsed > overhead ? elapsed - overhead : 0;
  }

  const FrameClock* frameClock_;
  uint64_t lastReadStamp_ = 0;
  uint64_t lastSwitchStamp_ = 0;
  ProfilerSection sections_[kSectionCount];
  int currentSection_ = kOverhead;
  int depth_ = 0;
  int refusedPushes_ = 0;
  int stack_[kStackCapacity] = {};
};

namespace qv {

// Charges the enclosing scope to a profiler section:
//   qv::ProfileScope scope(Profiler::kPathFinder);
class ProfileScope {
 public:
  explicit ProfileScope(int id) : ProfileScope(Profiler::Instance(), id) {}
  ProfileScope(Profiler& profiler, int id) : profiler_(profiler) { profiler_.PushSection(id); }
  ~ProfileScope() { profiler_.PopSection(); }

  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  Profiler& profiler_;
};

}  // namespace qv
