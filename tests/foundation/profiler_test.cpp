/*
 * Tests a profiler that charges clock ticks to one of twelve sections, starting in Overhead.
 * SwitchSection charges the elapsed time to the section being left and makes a new one current.
 * PushSection and PopSection do the same on a bounded stack, and ProfileScope pairs them.
 * BeginFrame moves each section's current ticks into lastFrame and total and restarts in Overhead.
 * ReadSection converts a section to seconds and raises its peak, stamping it with the milliseconds
 * of the frame clock passed in. A fake clock moves only when the test advances it, or by a set
 * step on each read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/frame_clock.h"
#include "foundation/hi_res_timer.h"
#include "foundation/profiler.h"

namespace {

uint64_t g_now = 0;
uint64_t g_stepPerRead = 0;
uint64_t FakeClock() {
  g_now += g_stepPerRead;
  return g_now;
}

// Drives the profiler with a clock that moves only when the test advances it,
// and stamps peaks from a frame clock of its own.
class ProfilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An arbitrary non-zero origin, so no interval can come out right just because the clock
    // started at 0.
    g_now = 5000000000ull;
    g_stepPerRead = 0;
    qv::SetClockSource(FakeClock);
    qv::CalibrateTimers();
    // Reset runs after the clock is swapped, so the profiler's starting stamp comes from the fake
    // clock.
    profiler.Reset();
  }
  void TearDown() override {
    qv::SetClockSource(nullptr);
    qv::CalibrateTimers();
  }
  static void Advance(uint64_t ticks) { g_now += ticks; }
  uint64_t Current(int id) const { return profiler.Section(id).current; }

  FrameClock frameClock;
  // The profiler stamps peaks from this frame clock, which is separate from any process-wide
  // clock.
  Profiler profiler{frameClock};
};

TEST(ProfilerLabels, TwelveSectionsInIdOrder) {
  const char* expected[] = {"Total",           "Overhead",         "Drawing",
                            "Dynamic Buffer Copy", "TimeUpdate",   "ExecuteCommand",
                            "PathFinder",      "MovementMachine",  "Ground Detection",
                            "Model Matrix",    "SG Transform Node", "2D Stuff"};
  static_assert(Profiler::kSectionCount == 12);
  // A default-built profiler carries the same labels, in id order.
  Profiler p;
  for (int i = 0; i < Profiler::kSectionCount; ++i) {
    EXPECT_STREQ(Profiler::Label(i), expected[i]);
    EXPECT_STREQ(p.Section(i).label, expected[i]);
  }
  EXPECT_STREQ(Profiler::Label(Profiler::k2DStuff), "2D Stuff");
}

TEST_F(ProfilerTest, StartsInOverheadWithNothingCharged) {
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kOverhead);
  EXPECT_EQ(profiler.Depth(), 0);
  for (int i = 0; i < Profiler::kSectionCount; ++i) EXPECT_EQ(Current(i), 0u);
}

TEST_F(ProfilerTest, PushChargesInnerTimeToInnerSectionAndPopResumesOuter) {
  profiler.SwitchSection(Profiler::kExecuteCommand);
  Advance(100);
  profiler.PushSection(Profiler::kPathFinder);
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kPathFinder);
  Advance(40);
  profiler.PopSection();
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kExecuteCommand);
  Advance(7);
  profiler.SwitchSection(Profiler::kOverhead);

  EXPECT_EQ(Current(Profiler::kPathFinder), 40u);
  // ExecuteCommand is charged 100 ticks before the push and 7 after the pop, giving 107; the 40
  // ticks in between go to PathFinder alone.
  EXPECT_EQ(Current(Profiler::kExecuteCommand), 107u);
  EXPECT_EQ(profiler.Depth(), 0);
}

TEST_F(ProfilerTest, NestedScopesUnwindInOrder) {
  {
    qv::ProfileScope a(profiler, Profiler::kTimeUpdate);
    Advance(10);
    {
      qv::ProfileScope b(profiler, Profiler::kExecuteCommand);
      Advance(20);
      {
        qv::ProfileScope c(profiler, Profiler::kPathFinder);
        EXPECT_EQ(profiler.Depth(), 3);
        Advance(30);
      }
      Advance(1);
    }
    Advance(2);
  }
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kOverhead);
  EXPECT_EQ(profiler.Depth(), 0);
  // Each outer scope gets only its own time: TimeUpdate 10 + 2 = 12 and ExecuteCommand 20 + 1 =
  // 21.
  EXPECT_EQ(Current(Profiler::kTimeUpdate), 12u);
  EXPECT_EQ(Current(Profiler::kExecuteCommand), 21u);
  EXPECT_EQ(Current(Profiler::kPathFinder), 30u);
}

TEST_F(ProfilerTest, EverySwitchSubtractsOneReadAndNeverWraps) {
  g_stepPerRead = 5;  // each clock read costs 5 ticks
  // Calibrating again with a step of 5 makes each switch subtract 5. The raw interval is 5 + 100 =
  // 105 ticks, which leaves 100 charged to Drawing.
  qv::CalibrateTimers();
  ASSERT_EQ(qv::TimerOverhead(), 5u);
  profiler.Reset();

  profiler.SwitchSection(Profiler::kDrawing);
  Advance(100);
  profiler.SwitchSection(Profiler::kOverhead);
  EXPECT_EQ(Current(Profiler::kDrawing), 100u);

  // Back-to-back switches on a clock that moves less than the measured
  // overhead: nothing is charged instead of an interval of about 2^64.
  g_stepPerRead = 2;
  // The raw interval is 2 ticks, below the overhead of 5, so the profiler charges 0 rather than
  // letting the subtraction wrap.
  profiler.SwitchSection(Profiler::kDrawing);
  profiler.SwitchSection(Profiler::kOverhead);
  EXPECT_EQ(Current(Profiler::kDrawing), 100u);
}

TEST_F(ProfilerTest, BeginFrameChargesTheTailToOverhead) {
  profiler.SwitchSection(Profiler::kDrawing);
  Advance(70);
  // The 70 ticks since the switch go to Overhead, not to Drawing, which was current.
  profiler.BeginFrame();
  EXPECT_EQ(profiler.Section(Profiler::kDrawing).lastFrame, 0u);
  EXPECT_EQ(profiler.Section(Profiler::kOverhead).lastFrame, 70u);
}

TEST_F(ProfilerTest, BeginFrameRollsCurrentIntoLastFrameAndTotal) {
  profiler.SwitchSection(Profiler::kDrawing);
  Advance(300);
  profiler.PushSection(Profiler::kDynamicBufferCopy);
  Advance(50);
  // The frame ends while still inside a scope: the tail goes to "Overhead".
  profiler.BeginFrame();

  EXPECT_EQ(profiler.CurrentSection(), Profiler::kOverhead);
  // Drawing keeps the 300 ticks charged at the push. The 50 ticks under DynamicBufferCopy are
  // charged to Overhead instead.
  EXPECT_EQ(profiler.Section(Profiler::kDrawing).lastFrame, 300u);
  EXPECT_EQ(profiler.Section(Profiler::kDynamicBufferCopy).lastFrame, 0u);
  EXPECT_EQ(profiler.Section(Profiler::kOverhead).lastFrame, 50u);
  for (int i = 0; i < Profiler::kSectionCount; ++i) EXPECT_EQ(Current(i), 0u) << i;

  // The pending pop still resumes "Drawing" in the new frame.
  profiler.PopSection();
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kDrawing);
  Advance(200);
  profiler.SwitchSection(Profiler::kOverhead);
  profiler.BeginFrame();
  const ProfilerSection& drawing = profiler.Section(Profiler::kDrawing);
  EXPECT_EQ(drawing.lastFrame, 200u);
  EXPECT_EQ(drawing.total, 500u);  // each frame counted once
  // Overhead got 50 ticks in the first frame and nothing in the second, because BeginFrame follows
  // the switch with no time passing.
  EXPECT_EQ(profiler.Section(Profiler::kOverhead).total, 50u);
}

TEST_F(ProfilerTest, ReadSectionReturnsSecondsAndRaisesThePeak) {
  // The first Update of a new frame clock advances by its 0.2 s clamp, so a peak stamped now reads
  // 200 ms.
  frameClock.Update();  // 200 ms of game time
  profiler.SwitchSection(Profiler::kMovementMachine);
  Advance(4000000);  // 4 ms
  profiler.SwitchSection(Profiler::kOverhead);
  EXPECT_DOUBLE_EQ(profiler.ReadSection(Profiler::kMovementMachine), 0.004);
  EXPECT_EQ(profiler.Section(Profiler::kMovementMachine).peak, 4000000u);
  EXPECT_EQ(profiler.Section(Profiler::kMovementMachine).peakTime, 200u);

  // A smaller frame leaves the peak alone; BeginFrame never touches it.
  profiler.BeginFrame();
  EXPECT_EQ(profiler.Section(Profiler::kMovementMachine).peak, 4000000u);
  profiler.SwitchSection(Profiler::kMovementMachine);
  Advance(1000000);
  profiler.SwitchSection(Profiler::kOverhead);
  Advance(100000000);
  // The frame clock moves by the 105 ms since its last Update (4 + 1 + 100), putting it at 305 ms.
  frameClock.Update();
  EXPECT_DOUBLE_EQ(profiler.ReadSection(Profiler::kMovementMachine), 0.001);
  EXPECT_EQ(profiler.Section(Profiler::kMovementMachine).peak, 4000000u);
  EXPECT_EQ(profiler.Section(Profiler::kMovementMachine).peakTime, 200u);

  // After the overlay forgets an old peak the next reading takes its place.
  profiler.ClearPeak(Profiler::kMovementMachine);
  EXPECT_EQ(profiler.Section(Profiler::kMovementMachine).peakTime, 200u);
  profiler.ReadSection(Profiler::kMovementMachine);
  EXPECT_EQ(profiler.Section(Profiler::kMovementMachine).peak, 1000000u);
  EXPECT_EQ(profiler.Section(Profiler::kMovementMachine).peakTime, 305u);  // 200 + 4 + 1 + 100
}

TEST_F(ProfilerTest, TotalMeasuresTimeBetweenItsReads) {
  Advance(16000000);
  // The first read measures from the Reset in SetUp.
  EXPECT_DOUBLE_EQ(profiler.ReadSection(Profiler::kTotal), 0.016);
  EXPECT_EQ(profiler.ReadSection(Profiler::kTotal), 0.0);  // read twice in a row
  Advance(33000000);
  EXPECT_DOUBLE_EQ(profiler.ReadSection(Profiler::kTotal), 0.033);
  EXPECT_EQ(profiler.Section(Profiler::kTotal).peak, 33000000u);
}

TEST_F(ProfilerTest, FrameLoopAsTheSceneManagerRunsIt) {
  // Each frame: read all twelve sections, then BeginFrame; the frame's work
  // runs in scopes in between.
  const uint64_t work[3] = {2000000, 5000000, 3000000};
  for (uint64_t w : work) {
    // Reading before BeginFrame lets each read see the frame that just finished.
    for (int i = 0; i < Profiler::kSectionCount; ++i) profiler.ReadSection(i);
    profiler.BeginFrame();
    Advance(1000000);
    {
      qv::ProfileScope s(profiler, Profiler::kPathFinder);
      Advance(w);
    }
    Advance(1000000);
  }
  // current holds the third frame's 3 ms and lastFrame the second's 5 ms. The peak of 5 ms came
  // from the read at the start of the third frame. Overhead's lastFrame is the 1 ms before and the
  // 1 ms after the scope.
  EXPECT_EQ(Current(Profiler::kPathFinder), 3000000u);
  EXPECT_EQ(profiler.Section(Profiler::kPathFinder).lastFrame, 5000000u);
  EXPECT_EQ(profiler.Section(Profiler::kPathFinder).peak, 5000000u);
  EXPECT_EQ(profiler.Section(Profiler::kOverhead).lastFrame, 2000000u);
  EXPECT_DOUBLE_EQ(profiler.ReadSection(Profiler::kTotal), 0.005);  // the last frame: 1 + 3 + 1 ms
}

TEST_F(ProfilerTest, PushBeyondCapacityIsRefusedWithItsPop) {
  for (int i = 0; i < Profiler::kStackCapacity; ++i) profiler.PushSection(Profiler::kDrawing);
  profiler.PushSection(Profiler::kModelMatrix);
  // Both extra pushes are refused, and the next two pops are taken as theirs and change nothing,
  // so the pushes and pops still pair up.
  profiler.PushSection(Profiler::kModelMatrix);
  EXPECT_EQ(profiler.Depth(), Profiler::kStackCapacity);
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kDrawing);
  Advance(10);
  profiler.PopSection();  // pops of refused pushes change nothing
  profiler.PopSection();
  EXPECT_EQ(profiler.Depth(), Profiler::kStackCapacity);
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kDrawing);
  for (int i = 0; i < Profiler::kStackCapacity; ++i) profiler.PopSection();
  EXPECT_EQ(profiler.Depth(), 0);
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kOverhead);
  EXPECT_EQ(Current(Profiler::kDrawing), 10u);
  EXPECT_EQ(Current(Profiler::kModelMatrix), 0u);
}

TEST_F(ProfilerTest, PopWithNothingPushedIsIgnored) {
  profiler.SwitchSection(Profiler::kGroundDetection);
  // A pop on an empty stack is ignored, and the switched-in section stays current.
  profiler.PopSection();
  EXPECT_EQ(profiler.Depth(), 0);
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kGroundDetection);
  profiler.PushSection(Profiler::kSGTransformNode);
  EXPECT_EQ(profiler.Depth(), 1);
  profiler.PopSection();
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kGroundDetection);
}

TEST_F(ProfilerTest, ResetClearsEverything) {
  profiler.PushSection(Profiler::kDrawing);
  Advance(10);
  profiler.ReadSection(Profiler::kTotal);
  profiler.BeginFrame();
  profiler.Reset();
  EXPECT_EQ(profiler.Depth(), 0);
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kOverhead);
  for (int i = 0; i < Profiler::kSectionCount; ++i) {
    const ProfilerSection& s = profiler.Section(i);
    // The fields are unsigned and small here, so a sum of zero means each one is zero.
    EXPECT_EQ(s.current + s.lastFrame + s.total + s.peak + s.peakTime, 0u) << i;
  }
  profiler.PopSection();  // the stack really is empty
  EXPECT_EQ(profiler.CurrentSection(), Profiler::kOverhead);
}

TEST(ProfilerInstance, ProfileScopeDefaultsToTheProcessWideProfiler) {
  Profiler& p = Profiler::Instance();
  // The process-wide profiler may carry state from other tests, so it is reset first. A
  // ProfileScope built with only a section id works on this instance.
  p.Reset();
  {
    qv::ProfileScope s(Profiler::k2DStuff);
    EXPECT_EQ(p.CurrentSection(), Profiler::k2DStuff);
    EXPECT_EQ(p.Depth(), 1);
  }
  EXPECT_EQ(p.CurrentSection(), Profiler::kOverhead);
  EXPECT_EQ(p.Depth(), 0);
}

}  // namespace
