/*
 * Exercises CameraMotion against the three process-wide lists that Register joins: linear
 * controllers, angle controllers and motions. The tests cover the values of the default template,
 * head-first linking and unlinking, and frame updates that move only registered motions. They also
 * cover how ApplyHeading turns a step in the heading frame into a world step and clamps it to the
 * world rectangle, and which fields CopyTargets, assignment and the controller constructor carry
 * over. Any test that calls Register must call Unregister before it ends, because TearDown expects
 * all three list heads to be null again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/camera_motion.h"

namespace {

// Lists as arrays, head first.
template <class T>
std::vector<const ListNode*> Walk(T* head) {
  std::vector<const ListNode*> nodes;
  // Follows Next() from the head until a null link, so the vector holds the nodes in list order; a
  // null head gives an empty vector.
  for (const ListNode* n = head; n; n = n->Next()) nodes.push_back(n);
  return nodes;
}

class CameraMotionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Every test leaves the process-wide lists as it found them.
    EXPECT_EQ(LinearControllerList, nullptr);
    EXPECT_EQ(AngleControllerList, nullptr);
    EXPECT_EQ(CameraMotionList, nullptr);
  }
};

TEST_F(CameraMotionTest, DefaultMotionIsTheStartingCamera) {
  const CameraMotion& d = DefaultCameraMotion;
  EXPECT_EQ(d.X.value, 128.0f);
  EXPECT_EQ(d.Z.value, 0.0f);
  EXPECT_EQ(d.Y.value, 64.0f);
  EXPECT_EQ(d.RotateY.value, 0.0f);
  EXPECT_EQ(d.Tilt.value, 0.7853982f);
  // The X and Z bounds became the world rectangle; the controllers do not clamp.
  EXPECT_EQ(d.minX, -64.0f);
  EXPECT_EQ(d.maxX, 320.0f);
  EXPECT_EQ(d.minZ, -64.0f);
  EXPECT_EQ(d.maxZ, 320.0f);
  // The X controller's own bounds are zero and Z's are equal, so any limit on the ground plane
  // comes only from minX, maxX, minZ and maxZ.
  EXPECT_EQ(d.X.minimum, 0.0f);
  EXPECT_EQ(d.X.maximum, 0.0f);
  EXPECT_EQ(d.Z.minimum, d.Z.maximum);
  // lastX and lastZ start at the X and Z values, so the first ApplyHeading measures the step from
  // the starting point.
  EXPECT_EQ(d.lastX, 128.0f);
  EXPECT_EQ(d.lastZ, 0.0f);
  EXPECT_EQ(d.Speed, 1.0f);
  // Height, unlike X and Z, keeps working controller bounds of 0 to 1000.
  EXPECT_EQ(d.Y.minimum, 0.0f);
  EXPECT_EQ(d.Y.maximum, 1000.0f);
  EXPECT_EQ(d.Y.positiveAcceleration, 32.0f);
  EXPECT_EQ(d.X.positiveAcceleration, 128.0f);
  EXPECT_EQ(d.Z.negativeAcceleration, -64.0f);
  EXPECT_EQ(d.RotateY.drag, 1.5707964f);
  EXPECT_EQ(d.RotateY.maxVelocity, 0.7853982f);
  EXPECT_EQ(d.RotateY.minimum, -3.1415927f);
  EXPECT_EQ(d.Tilt.minimum, -0.7853982f);
  EXPECT_EQ(d.Tilt.maximum, 1.5707964f);
  EXPECT_EQ(d.Next(), nullptr);  // a template, never registered
}

TEST_F(CameraMotionTest, RegisterPushesInOrderAndUnregisterMovesTheHeads) {
  CameraMotion a = DefaultCameraMotion, b = DefaultCameraMotion;
  a.Register();
  b.Register();
  // Each Register pushes at the list heads, so b comes before a, and within one motion the
  // controllers come as Y, Z, X and Tilt, RotateY.
  EXPECT_EQ(Walk(LinearControllerList),
            (std::vector<const ListNode*>{&b.Y, &b.Z, &b.X, &a.Y, &a.Z, &a.X}));
  EXPECT_EQ(Walk(AngleControllerList),
            (std::vector<const ListNode*>{&b.Tilt, &b.RotateY, &a.Tilt, &a.RotateY}));
  EXPECT_EQ(Walk(CameraMotionList), (std::vector<const ListNode*>{&b, &a}));

  a.Unregister();  // from the middle: the heads stay
  // Unlinking a's nodes from behind b's leaves b's chain whole and still headed at b.Y.
  EXPECT_EQ(Walk(LinearControllerList), (std::vector<const ListNode*>{&b.Y, &b.Z, &b.X}));
  EXPECT_EQ(Walk(CameraMotionList), (std::vector<const ListNode*>{&b}));
  b.Unregister();  // at the heads
  EXPECT_EQ(LinearControllerList, nullptr);
  EXPECT_EQ(AngleControllerList, nullptr);
  EXPECT_EQ(CameraMotionList, nullptr);
  // A second Unregister on an unlinked motion must leave the null heads as they are, which
  // TearDown then checks.
  b.Unregister();  // again: nothing
}

TEST_F(CameraMotionTest, OnlyRegisteredMotionsMove) {
  CameraMotion live = DefaultCameraMotion, idle = DefaultCameraMotion;
  live.Register();
  live.Y.acceleration = 32.0f;
  idle.Y.acceleration = 32.0f;
  // UpdateMotionControllers walks only the global lists, so idle keeps its starting height of 64
  // after 60 steps, although it has the same acceleration as live.
  for (int i = 0; i < 60; ++i) UpdateMotionControllers(1.0f / 60.0f);
  EXPECT_GT(live.Y.value, 64.0f);
  EXPECT_EQ(idle.Y.value, 64.0f);
  live.Unregister();
}

TEST_F(CameraMotionTest, HeadingTurnsSidewaysMovementIntoTheWorld) {
  struct Case {
    float heading;
    float dx, dz;  // movement in the heading frame
    float wx, wz;  // resulting world movement
  } cases[] = {
      {0.0f, 1, 0, 1, 0},
      {qv::kHalfPi, 1, 0, 0, 1},
      {qv::kHalfPi, 0, 1, -1, 0},
      {qv::kPi, 1, 0, -1, 0},
  };
  for (const Case& c : cases) {
    CameraMotion m = DefaultCameraMotion;
    m.RotateY.value = c.heading;
    m.X.value += c.dx;
    m.Z.value += c.dz;
    // ApplyHeading rotates the step taken since lastX and lastZ by RotateY; at kHalfPi a step of 1
    // along X becomes +1 along world Z, and a step of 1 along Z becomes -1 along world X.
    m.ApplyHeading(0.0f);
    EXPECT_NEAR(m.X.value, 128.0f + c.wx, 1e-4f) << c.heading;
    EXPECT_NEAR(m.Z.value, 0.0f + c.wz, 1e-4f) << c.heading;
    EXPECT_EQ(m.lastX, m.X.value);
    EXPECT_EQ(m.lastZ, m.Z.value);
  }
}

TEST_F(CameraMotionTest, WorldRectangleHoldsThePosition) {
  CameraMotion m = DefaultCameraMotion;
  m.X.value = 400.0f;
  m.Z.value = -100.0f;
  // 400 lies above maxX 320 and -100 below minZ -64, so both are clamped, and the last position
  // takes the clamped values so the next step starts inside.
  m.ApplyHeading(0.0f);
  EXPECT_EQ(m.X.value, 320.0f);
  EXPECT_EQ(m.lastX, 320.0f);
  EXPECT_EQ(m.Z.value, -64.0f);
  EXPECT_EQ(m.lastZ, -64.0f);
  // Equal bounds: no limit on that axis.
  m.minZ = m.maxZ = 0.0f;
  m.Z.value = -1000.0f;
  m.ApplyHeading(0.0f);
  // With minZ equal to maxZ the Z check is skipped, so -1000 stands.
  EXPECT_EQ(m.Z.value, -1000.0f);
}

TEST_F(CameraMotionTest, FrameStepsForwardAlongTheHeadingAndStaysInside) {
  CameraMotion m = DefaultCameraMotion;
  m.Register();
  m.RotateY.value = qv::kHalfPi;  // X now moves along world Z
  m.X.acceleration = m.X.positiveAcceleration;
  // Two seconds of forward acceleration on X show up as growth in world Z, while world X stays at
  // 128 to within 0.01.
  for (int i = 0; i < 120; ++i) UpdateMotionControllers(1.0f / 60.0f);
  EXPECT_NEAR(m.X.value, 128.0f, 1e-2f);
  EXPECT_GT(m.Z.value, 100.0f);
  // Ten more seconds carry Z past maxZ, and the clamp in each frame holds it at exactly 320.
  for (int i = 0; i < 600; ++i) UpdateMotionControllers(1.0f / 60.0f);
  EXPECT_EQ(m.Z.value, 320.0f);
  m.Unregister();
}

TEST_F(CameraMotionTest, CopyTargetsKeepsParametersAndMotion) {
  CameraMotion live = DefaultCameraMotion;
  live.Y.velocity = 5.0f;
  live.Y.acceleration = 32.0f;
  CameraMotion key = DefaultCameraMotion;
  key.X.value = 10;
  key.Y.value = 20;
  key.Z.value = 30;
  key.RotateY.value = 1.0f;
  key.Tilt.value = 0.5f;
  key.lastX = 10;
  key.lastZ = 30;
  key.Speed = 2.5f;
  key.Y.drag = 99.0f;
  key.Y.velocity = -1.0f;
  // The key's positions, angles, last position and Speed are taken, but the live controllers keep
  // their parameters (drag stays 1, not 99) and their motion (velocity 5 and acceleration 32
  // remain; the key's velocity of -1 is ignored).
  live.CopyTargets(key);
  EXPECT_EQ(live.X.value, 10.0f);
  EXPECT_EQ(live.Y.value, 20.0f);
  EXPECT_EQ(live.Z.value, 30.0f);
  EXPECT_EQ(live.RotateY.value, 1.0f);
  EXPECT_EQ(live.Tilt.value, 0.5f);
  EXPECT_EQ(live.lastX, 10.0f);
  EXPECT_EQ(live.lastZ, 30.0f);
  EXPECT_EQ(live.Speed, 2.5f);
  EXPECT_EQ(live.Y.drag, 1.0f);
  EXPECT_EQ(live.Y.velocity, 5.0f);
  EXPECT_EQ(live.Y.acceleration, 32.0f);
}

TEST_F(CameraMotionTest, AssignmentCopiesEverythingButTheLinks) {
  CameraMotion a = DefaultCameraMotion;
  a.Register();
  CameraMotion copy;
  // Assigning a registered motion copies its values but not its links, so the copy is in no list
  // and CameraMotionList still holds only a.
  copy = a;
  EXPECT_EQ(copy.Next(), nullptr);
  EXPECT_EQ(copy.X.Next(), nullptr);
  EXPECT_EQ(copy.maxX, 320.0f);
  EXPECT_EQ(copy.Tilt.value, a.Tilt.value);
  copy = copy;  // self-assignment does nothing
  EXPECT_EQ(copy.maxX, 320.0f);
  EXPECT_EQ(Walk(CameraMotionList), (std::vector<const ListNode*>{&a}));
  a.Unregister();
}

TEST_F(CameraMotionTest, ConstructedFromControllers) {
  const CameraMotion m(MotionController(1, 1, -1, 10, -10, 5, 0, 100),
                       MotionController(1, 1, -1, 10, -10, 6, 2, 50),
                       MotionController(1, 1, -1, 10, -10, 7, 0, 9),
                       AngleController(), AngleController());
  // The X and Z controllers' bounds become the rectangle (X 0 to 100, Z 2 to 50), X's own maximum
  // is left at 0, and lastX and lastZ start at the values 5 and 6.
  EXPECT_EQ(m.minX, 0.0f);
  EXPECT_EQ(m.maxX, 100.0f);
  EXPECT_EQ(m.minZ, 2.0f);
  EXPECT_EQ(m.maxZ, 50.0f);
  EXPECT_EQ(m.lastX, 5.0f);
  EXPECT_EQ(m.lastZ, 6.0f);
  EXPECT_EQ(m.X.maximum, 0.0f);
  EXPECT_EQ(m.Y.maximum, 9.0f);  // the height keeps its own bounds
  EXPECT_EQ(m.Speed, 1.0f);
}

}  // namespace
