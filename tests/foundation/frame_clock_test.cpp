#include <gtest/gtest.h>

#include "foundation/clock.h"
#include "foundation/frame_clock.h"
#include "foundation/hi_res_timer.h"

namespace {

// A clock that moves only when told to, plus a fixed step per read so that
// the read overhead can be made non-zero.
uint64_t g_now = 0;
uint64_t g_stepPerRead = 0;
uint64_t FakeClock() {
  g_now += g_stepPerRead;
  return g_now;
}

constexpr uint64_t kMs = 1000000;  // ticks per millisecond

class FakeClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 10000 * kMs;  // an arbitrary origin well past 0.2 s
    g_stepPerRead = 0;
    qv::SetClockSource(FakeClock);
    qv::CalibrateTimers();
  }
  void TearDown() override {
    qv::SetClockSource(nullptr);
    qv::CalibrateTimers();
  }
};

using CalibrationTest = FakeClockTest;

TEST_F(CalibrationTest, OverheadIsTheCostOfOneRead) {
  EXPECT_EQ(qv::TimerOverhead(), 0u);
  g_stepPerRead = 7;
  qv::CalibrateTimers();
  EXPECT_EQ(qv::TimerOverhead(), 7u);
}

// On the real clock, one read costs no more than the whole calibration took,
// however fast or loaded the machine.
TEST_F(CalibrationTest, RealClockOverheadIsAtMostTheCalibrationsOwnTime) {
  qv::SetClockSource(nullptr);
  const uint64_t before = qv::MonotonicNanoseconds();
  qv::CalibrateTimers();
  const uint64_t after = qv::MonotonicNanoseconds();
  EXPECT_LE(qv::TimerOverhead(), after - before);
}

using HiResTimerTest = FakeClockTest;

TEST_F(HiResTimerTest, MeasuresSecondsSinceStart) {
  HiResTimer t;
  t.Start();
  g_now += 1500 * kMs;
  EXPECT_DOUBLE_EQ(t.ElapsedSeconds(), 1.5);
  g_now += 500 * kMs;
  EXPECT_DOUBLE_EQ(t.ElapsedSeconds(), 2.0);
}

TEST_F(HiResTimerTest, LessOverheadSubtractsOneReadAndNeverWraps) {
  g_stepPerRead = 10;
  qv::CalibrateTimers();
  ASSERT_EQ(qv::TimerOverhead(), 10u);
  HiResTimer t;
  t.Start();
  g_now += 1000;  // the read itself adds 10 more
  EXPECT_DOUBLE_EQ(t.ElapsedSecondsLessOverhead(), 1000 * qv::kClockScale);

  // An interval shorter than one read: 0, not 2^64 ticks.
  g_stepPerRead = 3;
  t.Start();
  EXPECT_EQ(t.ElapsedSecondsLessOverhead(), 0.0);
}

class FrameClockTest : public FakeClockTest {
 protected:
  FrameClock clock;
};

TEST_F(FrameClockTest, StartsAtZero) {
  EXPECT_EQ(clock.AccumulatedTicks(), 0u);
  EXPECT_EQ(clock.TotalSeconds(), 0.0);
  EXPECT_EQ(clock.TotalMilliseconds(), 0u);
  EXPECT_EQ(clock.LastDelta(), 0.0);
}

TEST_F(FrameClockTest, FirstUpdateAdvancesExactlyTheClamp) {
  clock.Update();
  EXPECT_EQ(clock.AccumulatedTicks(), FrameClock::kMaxDeltaTicks);
  EXPECT_DOUBLE_EQ(clock.LastDelta(), 0.2);
  EXPECT_EQ(clock.TotalMilliseconds(), 200u);
}

TEST_F(FrameClockTest, FirstUpdateIsClampedWhateverTheClockOrigin) {
  g_now = 0;  // a clock that starts at 0 must not make the first frame empty
  clock.Update();
  EXPECT_EQ(clock.AccumulatedTicks(), FrameClock::kMaxDeltaTicks);
  g_now += 16 * kMs;
  clock.Update();
  EXPECT_EQ(clock.TotalMilliseconds(), 216u);
}

TEST_F(FrameClockTest, StallAdvancesByTheClampOnly) {
  clock.Update();
  const double before = clock.TotalSeconds();
  g_now += 500 * kMs;
  clock.Update();
  EXPECT_DOUBLE_EQ(clock.TotalSeconds() - before, 0.2);
  EXPECT_DOUBLE_EQ(clock.LastDelta(), 0.2);
}

TEST_F(FrameClockTest, ShortFramesAdvanceByTheirDuration) {
  clock.Update();
  struct Case {
    uint64_t ticks;
    double delta;
  };
  const Case cases[] = {
      {16 * kMs, 0.016}, {0, 0.0}, {200 * kMs, 0.2}, {200 * kMs + 1, 0.2}, {1, 1e-9},
  };
  uint64_t expected = clock.AccumulatedTicks();
  for (const Case& c : cases) {
    g_now += c.ticks;
    clock.Update();
    expected += c.ticks > FrameClock::kMaxDeltaTicks ? FrameClock::kMaxDeltaTicks : c.ticks;
    EXPECT_DOUBLE_EQ(clock.LastDelta(), c.delta) << c.ticks;
    EXPECT_EQ(clock.AccumulatedTicks(), expected) << c.ticks;
  }
}

TEST_F(FrameClockTest, ResetStartsOver) {
  clock.Update();
  g_now += 50 * kMs;
  clock.Update();
  clock.Reset();
  EXPECT_EQ(clock.AccumulatedTicks(), 0u);
  EXPECT_EQ(clock.LastDelta(), 0.0);
  clock.Update();
  EXPECT_EQ(clock.AccumulatedTicks(), FrameClock::kMaxDeltaTicks);
}

TEST(TicksToMilliseconds, TruncatesInIntegerArithmetic) {
  struct Case {
    uint64_t ticks;
    uint32_t ms;
  };
  const Case cases[] = {
      {0, 0},
      {999999, 0},                       // just under 1 ms truncates
      {1000000, 1},
      {2500000000ull, 2500},             // 2.5 s
      {2500999999ull, 2500},
      {86400ull * 1000000000ull, 86400000u},  // a day: far past 2^32 ticks
  };
  for (const Case& c : cases) EXPECT_EQ(qv::TicksToMilliseconds(c.ticks), c.ms) << c.ticks;
}

TEST_F(FrameClockTest, TotalMillisecondsOfTwoAndAHalfSeconds) {
  clock.Update();  // 0.2
  for (int i = 0; i < 23; ++i) {  // 23 x 0.1 s
    g_now += 100 * kMs;
    clock.Update();
  }
  EXPECT_EQ(clock.TotalMilliseconds(), 2500u);
  EXPECT_DOUBLE_EQ(clock.TotalSeconds(), 2.5);
}

TEST(FrameClockInstance, IsOneProcessWideClock) {
  EXPECT_EQ(&FrameClock::Instance(), &FrameClock::Instance());
}

}  // namespace
