/*
 * Drives the RTS camera through an input mapper and the global motion-controller step, one
 * simulated frame at a time. Each frame clears every action flag, raises the held ones, lets the
 * camera turn them into accelerations, velocities or direct value changes, and then steps every
 * registered controller by dt. The camera's CameraMotion sits in CameraMotionList while the camera
 * lives. Teardown checks that dropping the last handle empties all three controller lists.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/input_mapper.h"
#include "graphics/rts_camera_controller.h"
#include "graphics/camera.h"

namespace {

class RtsCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mapper = CountedPtr<InputMapper>::Create();
    // Height on the wheel, 4 units a notch.
    mapper->AddBinding(RtsCamera::kActionHeight, 6, 0, 0, 4.0f);
    camera = CountedPtr<RtsCamera>::Create();
  }
  void TearDown() override {
    camera = nullptr;
    // The last release unregistered the motion.
    EXPECT_EQ(LinearControllerList, nullptr);
    // All three lists are checked, so no controller outlives its camera into the next test.
    EXPECT_EQ(AngleControllerList, nullptr);
    EXPECT_EQ(CameraMotionList, nullptr);
  }

  // One frame: the listed actions held, input handled, controllers stepped.
  void Frame(std::initializer_list<int> held, float dt = 1.0f / 60.0f) {
    // Every flag is cleared first, so an action held in an earlier frame counts as released here.
    for (bool& flag : mapper->m_boActionFlags) flag = false;
    for (int action : held) mapper->m_boActionFlags[action] = true;
    camera->HandleInput(mapper);
    // Input is handled before the step, so accelerations set this frame already act over dt.
    UpdateMotionControllers(dt);
  }
  CameraMotion& M() { return camera->Motion(); }

  CountedPtr<InputMapper> mapper;
  CountedPtr<RtsCamera> camera;
};

TEST_F(RtsCameraTest, StartsRegisteredAtTheDefaultMotion) {
  EXPECT_EQ(CameraMotionList, &M());
  // Default pose: X 128, Y 64, tilt pi/4, which the view test shows looks 45 degrees downward.
  EXPECT_EQ(M().X.value, 128.0f);
  EXPECT_EQ(M().Y.value, 64.0f);
  EXPECT_EQ(M().Tilt.value, qv::kQuarterPi);
  Frame({});
  EXPECT_EQ(M().X.value, 128.0f);  // no input, no movement
}

TEST_F(RtsCameraTest, HandleInputReleasesItsHandle) {
  // Only the fixture holds the mapper, and the handle HandleInput receives is released on return,
  // so the count is back to 1.
  EXPECT_EQ(mapper->ReferenceCount(), 1u);
  camera->HandleInput(mapper);
  EXPECT_EQ(mapper->ReferenceCount(), 1u);
  camera->HandleInput(CountedPtr<InputMapper>());  // no mapper: nothing
}

TEST_F(RtsCameraTest, FirstActionWinsAndReleasedKeysStopAtOnce) {
  // Left and Right are both held; the -128 acceleration shows Left is taken and Right ignored.
  Frame({RtsCamera::kActionLeft, RtsCamera::kActionRight});
  EXPECT_EQ(M().X.acceleration, -128.0f);
  EXPECT_LT(M().X.value, 128.0f);
  for (int i = 0; i < 30; ++i) Frame({RtsCamera::kActionForward});
  EXPECT_GT(M().Z.velocity, 0.0f);
  // One empty frame zeroes velocity and acceleration on every axis at once rather than letting
  // them decay.
  Frame({});
  for (MotionController* c : {&M().X, &M().Z, &M().Y}) {
    EXPECT_EQ(c->velocity, 0.0f);
    EXPECT_EQ(c->acceleration, 0.0f);
  }
  EXPECT_EQ(M().RotateY.velocity, 0.0f);
  EXPECT_EQ(M().Tilt.velocity, 0.0f);
  const float z = M().Z.value;
  Frame({});
  EXPECT_EQ(M().Z.value, z);  // no gliding
}

TEST_F(RtsCameraTest, ReversingClearsTheOppositeVelocity) {
  for (int i = 0; i < 30; ++i) Frame({RtsCamera::kActionLeft});
  ASSERT_LT(M().X.velocity, 0.0f);
  // Right pressed: input handled without stepping the controllers.
  for (bool& flag : mapper->m_boActionFlags) flag = false;
  mapper->m_boActionFlags[RtsCamera::kActionRight] = true;
  camera->HandleInput(mapper);
  // Right cancels the leftward velocity outright instead of braking against it, and sets +128
  // acceleration.
  EXPECT_EQ(M().X.velocity, 0.0f);
  EXPECT_EQ(M().X.acceleration, 128.0f);
  UpdateMotionControllers(0.1f);
  // Starting from 0, 128 units/s² over 0.1 s gives 128 × 0.1 = 12.8.
  EXPECT_NEAR(M().X.velocity, 12.8f, 1e-4f);  // accelerating from 0
}

TEST_F(RtsCameraTest, AxesFollowTheirActions) {
  struct Case {
    int action;
    // A captureless lambda converts to this function pointer only if its return type is exactly
    // MotionController*, hence the casts on Tilt and RotateY.
    MotionController* (*axis)(CameraMotion&);
    // +1 when the action should raise the axis value, -1 when it lowers it; Back lowers Z and
    // TurnLeft raises the heading.
    float sign;
  } cases[] = {
      {RtsCamera::kActionRight, [](CameraMotion& m) { return &m.X; }, 1},
      {RtsCamera::kActionBack, [](CameraMotion& m) { return &m.Z; }, -1},
      {RtsCamera::kActionRise, [](CameraMotion& m) { return &m.Y; }, 1},
      {RtsCamera::kActionSink, [](CameraMotion& m) { return &m.Y; }, -1},
      {RtsCamera::kActionTiltUp, [](CameraMotion& m) { return static_cast<MotionController*>(&m.Tilt); }, 1},
      {RtsCamera::kActionTiltDown, [](CameraMotion& m) { return static_cast<MotionController*>(&m.Tilt); }, -1},
      {RtsCamera::kActionTurnLeft, [](CameraMotion& m) { return static_cast<MotionController*>(&m.RotateY); }, 1},
      {RtsCamera::kActionTurnRight, [](CameraMotion& m) { return static_cast<MotionController*>(&m.RotateY); }, -1},
  };
  for (const Case& c : cases) {
    Frame({c.action});
    MotionController* axis = c.axis(M());
    EXPECT_EQ(axis->acceleration * c.sign > 0.0f, true) << c.action;
    EXPECT_GT(axis->velocity * c.sign, 0.0f) << c.action;
    // An empty frame stops the axis so the next case starts from rest.
    Frame({});
  }
}

TEST_F(RtsCameraTest, ResetBringsTheDefaultBackAndKeepsItMoving) {
  for (int i = 0; i < 60; ++i) Frame({RtsCamera::kActionRight, RtsCamera::kActionRise, RtsCamera::kActionTurnLeft});
  ASSERT_NE(M().X.value, 128.0f);
  // dt is 0 so the step after Reset moves nothing and the defaults can be compared exactly.
  Frame({RtsCamera::kActionReset}, 0.0f);
  EXPECT_EQ(M().X.value, 128.0f);
  EXPECT_EQ(M().Y.value, 64.0f);
  EXPECT_EQ(M().Z.value, 0.0f);
  EXPECT_EQ(M().RotateY.value, 0.0f);
  EXPECT_EQ(M().Tilt.value, qv::kQuarterPi);
  for (MotionController* c : {&M().X, &M().Z, &M().Y}) EXPECT_EQ(c->velocity, 0.0f);
  EXPECT_EQ(M().RotateY.velocity, 0.0f);
  EXPECT_EQ(CameraMotionList, &M());  // registered again, once
  // No successor means the motion was not linked into the list twice.
  EXPECT_EQ(M().Next(), nullptr);
  Frame({RtsCamera::kActionRise});
  EXPECT_GT(M().Y.value, 64.0f);
}

TEST_F(RtsCameraTest, AlignSnapsHeadingAndPitch) {
  struct Case {
    // Headings snap to multiples of pi/4 and pitches to pi/8; 1.0 / (pi/8) ≈ 2.55 rounds to 3,
    // giving 3pi/8, and 6.2 / (pi/4) ≈ 7.9 rounds to 8, a full turn kept as 0.
    float heading, expectedHeading, pitch, expectedPitch;
  } cases[] = {
      {0.4f, qv::kQuarterPi, 0.2f, qv::kPi / 8.0f},
      {-0.4f, -qv::kQuarterPi, -0.2f, -qv::kPi / 8.0f},
      {3.0f, qv::kPi, 1.0f, 3.0f * qv::kPi / 8.0f},
      {-3.0f, qv::kPi, 0.0f, 0.0f},  // nearest multiple of pi/4 to -3.0 is the half turn, kept as +pi
      {6.2f, 0.0f, 0.05f, 0.0f},
  };
  for (const Case& c : cases) {
    M().RotateY.value = c.heading;
    M().Tilt.value = c.pitch;
    for (bool& flag : mapper->m_boActionFlags) flag = false;
    mapper->m_boActionFlags[RtsCamera::kActionAlign] = true;
    // Align acts inside HandleInput itself; no controller step is needed to see the snapped
    // values.
    camera->HandleInput(mapper);
    EXPECT_NEAR(M().RotateY.value, c.expectedHeading, 1e-5f) << c.heading;
    EXPECT_NEAR(M().Tilt.value, c.expectedPitch, 1e-5f) << c.pitch;
  }
  // The second argument is the number of steps per full turn: 8 steps are pi/4 apart, 16 are pi/8
  // apart.
  EXPECT_NEAR(qv::SnapAngle(0.4f, 8), qv::kQuarterPi, 1e-6f);
  EXPECT_NEAR(qv::SnapAngle(0.2f, 16), qv::kPi / 8.0f, 1e-6f);
}

TEST_F(RtsCameraTest, WheelMovesTheHeightAndTheBoundHoldsNextFrame) {
  // The wheel delta is in the high word of wParam; 240 is two notches of 120, so with 4 units a
  // notch the height goes 64 + 8 = 72.
  mapper->HandleMessage(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
  mapper->Update();
  // A velocity set by hand is cleared when the wheel sets the height directly.
  M().Y.velocity = 3.0f;
  camera->HandleInput(mapper);
  EXPECT_EQ(M().Y.value, 72.0f);
  EXPECT_EQ(M().Y.velocity, 0.0f);
  // A drag far below the ground: clamped to 0 by the next update.
  for (int i = 0; i < 10; ++i) mapper->HandleMessage(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, -3000), 0);
  mapper->Update();
  camera->HandleInput(mapper);
  // Right after input the height is below the ground; the clamp only happens in the controller
  // step.
  EXPECT_LT(M().Y.value, 0.0f);
  UpdateMotionControllers(1.0f / 60.0f);
  EXPECT_EQ(M().Y.value, 0.0f);
}

TEST_F(RtsCameraTest, ViewLooksFromThePositionAlongHeadingAndPitch) {
  Camera view;
  camera->SetupView(view);
  // The camera's own position goes to the view-space origin.
  const D3DXVECTOR3 eye(128, 64, 0);
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, &eye, &view.View());
  EXPECT_NEAR(D3DXVec3Length(&p), 0.0f, 1e-4f);
  // Pitch pi/4, heading 0: a point ahead and below at 45 degrees is straight ahead.
  const D3DXVECTOR3 ahead(128, 54, 10);
  D3DXVec3TransformCoord(&p, &ahead, &view.View());
  // (128,54,10) is 10 below and 10 ahead of the eye, exactly 45 degrees, so in view space it has
  // no x or y and a positive, forward z.
  EXPECT_NEAR(p.x, 0.0f, 1e-4f);
  EXPECT_NEAR(p.y, 0.0f, 1e-4f);
  EXPECT_GT(p.z, 0.0f);
  // Heading pi/2 (turned with shift+Left): the camera faces world -X.
  M().RotateY.value = qv::kHalfPi;
  M().Tilt.value = 0.0f;
  camera->SetupView(view);
  // (118,64,0) lies 10 units along world -X at eye height and must come out 10 units straight
  // ahead.
  const D3DXVECTOR3 west(118, 64, 0);
  D3DXVec3TransformCoord(&p, &west, &view.View());
  EXPECT_NEAR(p.x, 0.0f, 1e-4f);
  EXPECT_NEAR(p.z, 10.0f, 1e-4f);
  EXPECT_TRUE(view.MatricesDirty());
}

}  // namespace
