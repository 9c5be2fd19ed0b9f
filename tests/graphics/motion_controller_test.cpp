/*
 * Tests for MotionController and AngleController, covering defaults, drag decay, the rest cut,
 * velocity clamping and value bounds. They also cover WrapAngle's limited turn removal and copying
 * without list links. Each test builds a controller, sets velocity or acceleration directly, and
 * then steps Update with a time delta. The tests check value and velocity against numbers worked
 * out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/camera_motion.h"
#include "graphics/motion_controller.h"

namespace {

// A controller free-running from a given velocity.
MotionController Coasting(float drag, float velocity, float minValue = 0, float maxValue = 0) {
  // The velocity limits of plus and minus 1000 sit far outside every coasting speed used here, so
  // only drag, the rest cut and the value bounds act.
  MotionController c(drag, 1.0f, -1.0f, 1000.0f, -1000.0f, 0.0f, minValue, maxValue);
  c.velocity = velocity;
  return c;
}

TEST(MotionController, DefaultsAndParameters) {
  const MotionController d;
  EXPECT_EQ(d.drag, 0.0f);
  EXPECT_EQ(d.positiveAcceleration, 1.0f);
  EXPECT_EQ(d.negativeAcceleration, 1.0f);
  EXPECT_EQ(d.maxVelocity, 100.0f);
  EXPECT_EQ(d.minVelocity, -100.0f);
  EXPECT_EQ(d.value, 0.0f);
  EXPECT_EQ(d.Next(), nullptr);
  const MotionController c(1, 2, -3, 4, -5, 6, 7, 8);
  EXPECT_EQ(c.value, 6.0f);
  EXPECT_EQ(c.minimum, 7.0f);
  EXPECT_EQ(c.maximum, 8.0f);
  EXPECT_EQ(c.acceleration, 0.0f);
  EXPECT_EQ(c.velocity, 0.0f);
}

TEST(MotionController, DragSlowsAFreeRunningVelocity) {
  MotionController c = Coasting(1.0f, 10.0f);
  c.Update(0.1f);
  // Drag 1 over 0.1 s takes 10 percent off, giving 9; the value then moves by the new velocity, 9
  // x 0.1 = 0.9.
  EXPECT_FLOAT_EQ(c.velocity, 9.0f);
  EXPECT_FLOAT_EQ(c.value, 0.9f);
}

TEST(MotionController, RestCutStopsASlowFreeRunningVelocity) {
  MotionController c = Coasting(1.0f, 0.5f);
  c.Update(0.01f);  // 0.495 is below 1000 x 0.001
  EXPECT_EQ(c.velocity, 0.0f);
  EXPECT_EQ(c.value, 0.0f);
  // Not while accelerating.
  MotionController pushed = Coasting(1.0f, 0.5f);
  pushed.acceleration = 0.1f;
  pushed.Update(0.01f);
  EXPECT_GT(pushed.velocity, 0.0f);
}

TEST(MotionController, WithoutDragAVelocityNeverDecays) {
  MotionController c = Coasting(0.0f, 0.5f);
  for (int i = 0; i < 100; ++i) c.Update(0.01f);
  EXPECT_FLOAT_EQ(c.velocity, 0.5f);
  EXPECT_NEAR(c.value, 0.5f, 1e-5f);
}

TEST(MotionController, VelocityIsClampedToItsLimits) {
  MotionController c(0.0f, 128.0f, -128.0f, 100.0f, -50.0f, 0.0f, 0.0f, 0.0f);
  c.acceleration = 128.0f;
  for (int i = 0; i < 60; ++i) c.Update(1.0f / 60.0f);
  // An acceleration of 128 for one second would reach 128; the limit stops it at 100.
  EXPECT_EQ(c.velocity, 100.0f);
  c.acceleration = -128.0f;
  for (int i = 0; i < 120; ++i) c.Update(1.0f / 60.0f);
  // Two seconds at -128 would take 100 to -156, which is held at -50.
  EXPECT_EQ(c.velocity, -50.0f);
}

TEST(MotionController, ValueRestsAtItsBoundWhileStillPushed) {
  MotionController c(1.0f, 32.0f, -32.0f, 500.0f, -500.0f, 1.0f, 0.0f, 1000.0f);
  c.acceleration = -32.0f;
  // Half a second pushed down from 1 carries the value below the minimum of 0.
  for (int i = 0; i < 30; ++i) c.Update(1.0f / 60.0f);
  EXPECT_EQ(c.value, 0.0f);
  EXPECT_LT(c.velocity, 0.0f);  // the velocity is not touched at the bound
  // Equal bounds: no clamp at all.
  MotionController free = Coasting(0.0f, -10.0f, 5.0f, 5.0f);
  free.Update(1.0f);
  // With bounds 5 and 5 the value just moves by -10 x 1 from 0.
  EXPECT_FLOAT_EQ(free.value, -10.0f);
}

TEST(MotionController, ZeroDeltaLeavesTheValue) {
  MotionController c = Coasting(1.0f, 10.0f, -1.0f, 1.0f);
  c.value = 0.5f;
  c.Update(0.0f);
  EXPECT_EQ(c.value, 0.5f);
  EXPECT_EQ(c.velocity, 10.0f);
}

TEST(WrapAngle, AtMostTenTurnsEachWay) {
  const struct {
    float in, out;
  } cases[] = {
      {1.0f, 1.0f},
      {qv::kTwoPi, qv::kTwoPi},  // not above 2 pi
      {qv::kTwoPi + 1.0f, 1.0f},
      {-1.0f, qv::kTwoPi - 1.0f},
      {3.0f * qv::kTwoPi + 0.5f, 0.5f},
  };
  for (const auto& c : cases) EXPECT_NEAR(WrapAngle(c.in), c.out, 1e-4f) << c.in;
  // Twenty-five turns come back as fifteen, because only ten are taken off.
  EXPECT_NEAR(WrapAngle(25.0f * qv::kTwoPi + 0.25f), 15.0f * qv::kTwoPi + 0.25f, 1e-3f);
  EXPECT_NEAR(WrapAngle(-25.0f * qv::kTwoPi + 0.25f), -15.0f * qv::kTwoPi + 0.25f, 1e-3f);
}

TEST(AngleController, CrossingPiComesBackFromMinusPi) {
  AngleController a(0.0f, qv::kPi, -qv::kPi, 1.0f, -1.0f, 3.1f, -qv::kPi, qv::kPi);
  a.velocity = 0.1f;
  a.Update(0.5f);
  // 3.1 + 0.1 x 0.5 = 3.15 is past pi, so one turn is taken off.
  EXPECT_NEAR(a.value, 3.15f - qv::kTwoPi, 1e-5f);  // about -3.1332
  EXPECT_NEAR(a.value, -3.1332f, 1e-4f);
}

TEST(AngleController, WithoutBoundsStaysInZeroToTwoPi) {
  AngleController a(0.0f, 1.0f, -1.0f, 10.0f, -10.0f, 0.1f, 0.0f, 0.0f);
  a.velocity = -1.0f;
  a.Update(0.5f);
  // 0.1 - 1 x 0.5 = -0.4 wraps up by one turn.
  EXPECT_NEAR(a.value, qv::kTwoPi - 0.4f, 1e-5f);
}

TEST(AngleController, ClampedAfterWrapping) {
  // The pitch of the default camera: -pi/4 .. pi/2.
  AngleController tilt(qv::kHalfPi, qv::kPi, -qv::kPi, qv::kQuarterPi, -qv::kQuarterPi, 1.5f, -qv::kQuarterPi, qv::kHalfPi);
  tilt.velocity = qv::kQuarterPi;
  tilt.acceleration = qv::kPi;
  tilt.Update(0.2f);
  // 1.5 plus about 0.157 from the capped velocity passes pi/2, so the value is held there.
  EXPECT_EQ(tilt.value, qv::kHalfPi);
  tilt.value = -0.7f;
  tilt.velocity = -qv::kQuarterPi;
  tilt.acceleration = -qv::kPi;
  tilt.Update(0.2f);
  // -0.7 minus about 0.157 is below -pi/4, so the lower bound holds.
  EXPECT_EQ(tilt.value, -qv::kQuarterPi);
  // 25 turns out: only ten are taken off, then the bound holds.
  AngleController far(0.0f, 1.0f, -1.0f, 1.0f, -1.0f, 25.0f * qv::kTwoPi + 0.1f, -qv::kPi, qv::kPi);
  far.Update(0.0f);
  // A zero delta still wraps and clamps: 15 turns plus 0.1 remain, which is above pi.
  EXPECT_EQ(far.value, qv::kPi);
}

TEST(MotionController, AssignmentCopiesValuesButNotLinks) {
  MotionController a(1, 2, -3, 4, -5, 6, 7, 8), b, c;
  a.velocity = 3.0f;
  a.acceleration = 2.0f;
  a.InsertBefore(&b);  // chain b - a
  c = a;
  EXPECT_EQ(c.velocity, 3.0f);
  EXPECT_EQ(c.acceleration, 2.0f);
  EXPECT_EQ(c.maximum, 8.0f);
  EXPECT_EQ(c.Previous(), nullptr);
  EXPECT_EQ(c.Next(), nullptr);
  EXPECT_EQ(b.Next(), &a);  // the source's chain is untouched
  const MotionController copy(a);
  EXPECT_EQ(copy.Previous(), nullptr);
  EXPECT_EQ(copy.value, 6.0f);
  // This takes a out of the chain it shares with b before either goes out of scope.
  a.Unlink();
}

}  // namespace
