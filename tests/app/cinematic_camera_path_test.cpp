/*
 * Checks the closed camera path. It covers the knot vector and the quadratic B-spline basis, how
 * BuildPath turns four or more keys into control points and 500 samples, and how MoveCamera walks
 * the sample polyline. The walk covers speed times factor times seconds, and wraps at the end of
 * the loop. The helpers place keys on a 100 x 100 square and add up the distance walked along the
 * samples. The last tests cover the key list's insert, erase and growth rules and what a refused
 * allocation leaves behind.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/cinematic_camera_path.h"
#include "foundation/container_alloc.h"

namespace {

// Starts from DefaultCameraMotion, so every field not set here keeps its default value.
CameraMotion Key(float x, float y, float z, float heading = 0.0f, float tilt = 0.5f,
                 float speed = 1.0f) {
  CameraMotion key = DefaultCameraMotion;
  key.X.value = x;
  key.Y.value = y;
  key.Z.value = z;
  key.RotateY.value = heading;
  key.Tilt.value = tilt;
  key.Speed = speed;
  return key;
}

// Four keys on the corners of a 100 x 100 square at height 50.
void SquareKeys(qv::CinematicCameraPath& path, float speed = 1.0f) {
  path.m_Keys.Set(0, Key(0, 50, 0, 0.0f, 0.5f, speed));
  path.m_Keys.Set(1, Key(100, 50, 0, 0.0f, 0.5f, speed));
  path.m_Keys.Set(2, Key(100, 50, 100, 0.0f, 0.5f, speed));
  path.m_Keys.Set(3, Key(0, 50, 100, 0.0f, 0.5f, speed));
}

float StepLength(const SplinePoint& a, const SplinePoint& b) {
  return std::sqrt((b.X - a.X) * (b.X - a.X) + (b.Y - a.Y) * (b.Y - a.Y) + (b.Z - a.Z) * (b.Z - a.Z));
}

// Distance along the sample polyline from sample 0 to the walker's place.
double Travelled(const qv::CinematicCameraPath& path) {
  // Adds every full step before the current sample, then the distance already walked into the
  // current segment.
  double d = 0.0;
  for (int i = 0; i < path.m_nSampleIndex; ++i) d += StepLength(path.m_Samples[i], path.m_Samples[i + 1]);
  return d + path.m_fSegmentDistance;
}

// Four keys give five control points, and at order 3 that needs 5 + 3 = 8 knots. The three zeros
// and three 3s clamp both ends of the range.
TEST(CinematicKnots, ClosedQuadraticPathOverFourKeys) {
  int32_t knots[8];
  qv::FillClosedPathKnots(4, knots);
  const int32_t expected[8] = {0, 0, 0, 1, 2, 3, 3, 3};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(knots[i], expected[i]) << i;
}

TEST(BSplineBasis, QuadraticValuesAndPartitionOfUnity) {
  int32_t knots[8];
  qv::FillClosedPathKnots(4, knots);
  // In the first span [0,1) only bases 0, 1 and 2 are non-zero at t = 0.5, and 0.25 + 0.625 +
  // 0.125 = 1.
  EXPECT_DOUBLE_EQ(BSplineBasis(0, 3, knots, 0.5), 0.25);
  EXPECT_DOUBLE_EQ(BSplineBasis(1, 3, knots, 0.5), 0.625);
  EXPECT_DOUBLE_EQ(BSplineBasis(2, 3, knots, 0.5), 0.125);
  EXPECT_DOUBLE_EQ(BSplineBasis(3, 3, knots, 0.5), 0.0);
  EXPECT_DOUBLE_EQ(BSplineBasis(0, 3, knots, 0.0), 1.0);  // the path starts on the first point
  for (double t = 0.0; t < 3.0; t += 0.0625) {
    double sum = 0.0;
    // All five bases, i from 0 to 4, are added, because five control points exist.
    for (int i = 0; i <= 4; ++i) sum += BSplineBasis(i, 3, knots, t);
    EXPECT_NEAR(sum, 1.0, 1e-12) << t;
  }
  // Half-open at the end of the range.
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(BSplineBasis(i, 3, knots, 3.0), 0.0);
}

// Headings are kept as cosine and sine, so key 2's heading of 1 shows up as a SinRotateY of sin 1.
// The fifth control point repeats the first key.
TEST(CinematicCameraPath, FourKeysGiveFiveControlPointsAndFiveHundredSamples) {
  qv::CinematicCameraPath path;
  SquareKeys(path);
  path.m_Keys[2].RotateY.value = 1.0f;
  path.BuildPath();
  ASSERT_EQ(path.m_ControlPoints.Count(), 5);
  const SplinePoint& first = path.m_ControlPoints[0];
  EXPECT_EQ(first.X, 0.0f);
  EXPECT_EQ(first.Y, 50.0f);
  EXPECT_EQ(first.Tilt, 0.5f);
  EXPECT_EQ(first.CosRotateY, 1.0f);
  EXPECT_EQ(first.Speed, 1.0f);
  EXPECT_FLOAT_EQ(path.m_ControlPoints[2].SinRotateY, std::sin(1.0f));
  EXPECT_EQ(path.m_ControlPoints[4].X, first.X);  // the loop closes on the first key
  EXPECT_EQ(path.m_ControlPoints[4].Z, first.Z);

  ASSERT_EQ(path.m_Samples.Count(), 500);
  // -1 marks a walk that has not yet started.
  EXPECT_EQ(path.m_nSampleIndex, -1);
  EXPECT_NEAR(path.m_Samples[0].X, 0.0f, 1e-5f);
  EXPECT_NEAR(path.m_Samples[0].Z, 0.0f, 1e-5f);
  // Sample 499 lies at t = 3, where every basis is 0, yet it still equals the closing control
  // point.
  EXPECT_EQ(path.m_Samples[499].X, first.X);
  EXPECT_EQ(path.m_Samples[499].Z, first.Z);
  // Sample 166 sits at t = 166 x 3/499, just below 1: between the keys.
  const int32_t knots[8] = {0, 0, 0, 1, 2, 3, 3, 3};
  const SplinePoint mid = EvaluateBSpline(path.m_ControlPoints.Data(), knots, 4, 3, 166.0 * 3.0 / 499.0);
  EXPECT_FLOAT_EQ(path.m_Samples[166].X, mid.X);
  EXPECT_FLOAT_EQ(path.m_Samples[166].Z, mid.Z);
  // Every sample lies within the keys' square (a B-spline stays in the hull).
  for (int i = 0; i < 500; ++i) {
    EXPECT_GE(path.m_Samples[i].X, -1e-3f);
    EXPECT_LE(path.m_Samples[i].X, 100.001f);
    EXPECT_FLOAT_EQ(path.m_Samples[i].Y, 50.0f);
  }
}

// With fewer than four keys, BuildPath empties the samples. MoveCamera then leaves the default
// camera at X 128 and Y 64 and does not start the walk.
TEST(CinematicCameraPath, ThreeKeysBuildNoPathAndLeaveTheCamera) {
  qv::CinematicCameraPath path;
  SquareKeys(path);
  path.BuildPath();
  ASSERT_EQ(path.m_Samples.Count(), 500);
  path.m_Keys.Erase(3);
  path.BuildPath();  // a path of an earlier start is dropped too
  EXPECT_EQ(path.m_Samples.Count(), 0);
  EXPECT_EQ(path.m_nSampleIndex, -1);
  CameraMotion camera = DefaultCameraMotion;
  path.MoveCamera(camera, 1.0f);
  EXPECT_EQ(camera.X.value, 128.0f);
  EXPECT_EQ(camera.Y.value, 64.0f);
  EXPECT_EQ(path.m_nSampleIndex, -1);
}

// At the default camera speed of 10 and a factor of 1, one frame of 1 s and a hundred frames of
// 0.01 s both walk 10 units and end at the same point.
TEST(CinematicCameraPath, OneSecondAtSpeedTenMovesTenUnitsWhateverTheFrameRate) {
  qv::CinematicCameraPath coarse, fine;
  SquareKeys(coarse);
  SquareKeys(fine);
  coarse.BuildPath();
  fine.BuildPath();
  CameraMotion a = DefaultCameraMotion, b = DefaultCameraMotion;
  coarse.MoveCamera(a, 1.0f);
  for (int i = 0; i < 100; ++i) fine.MoveCamera(b, 0.01f);
  EXPECT_NEAR(Travelled(coarse), 10.0, 1e-3);
  EXPECT_NEAR(Travelled(fine), 10.0, 1e-3);
  EXPECT_NEAR(a.X.value, b.X.value, 1e-3f);
  EXPECT_NEAR(a.Z.value, b.Z.value, 1e-3f);
  EXPECT_EQ(a.Y.value, 50.0f);
  EXPECT_FLOAT_EQ(a.Tilt.value, 0.5f);
  EXPECT_FLOAT_EQ(a.Speed, 1.0f);
  EXPECT_FLOAT_EQ(coarse.m_fSpeedFactor, 1.0f);
  // The camera is on the polyline: between its sample and the next.
  const SplinePoint& s = coarse.m_Samples[coarse.m_nSampleIndex];
  const SplinePoint& t = coarse.m_Samples[coarse.m_nSampleIndex + 1];
  const float f = coarse.m_fSegmentDistance / StepLength(s, t);
  EXPECT_NEAR(a.X.value, s.X + f * (t.X - s.X), 1e-4f);
}

// A frame walks with the factor held before it. The first half second walks 0.5 x 10 x 1 = 5, then
// the factor becomes 2, so the next walks 0.5 x 10 x 2 = 10, for 15 in all.
TEST(CinematicCameraPath, KeySpeedScalesTheWalk) {
  qv::CinematicCameraPath path;
  SquareKeys(path, 2.0f);
  path.BuildPath();
  CameraMotion camera = DefaultCameraMotion;
  path.MoveCamera(camera, 0.5f);  // the factor starts at 1 and takes the keys' 2.0 here
  EXPECT_NEAR(Travelled(path), 5.0, 1e-3);
  EXPECT_FLOAT_EQ(path.m_fSpeedFactor, 2.0f);
  path.MoveCamera(camera, 0.5f);
  EXPECT_NEAR(Travelled(path), 15.0, 1e-3);
}

TEST(CinematicCameraPath, ZeroDeltaDoesNotMove) {
  qv::CinematicCameraPath path;
  SquareKeys(path);
  path.BuildPath();
  CameraMotion camera = DefaultCameraMotion;
  path.MoveCamera(camera, 0.3f);
  const int index = path.m_nSampleIndex;
  const float x = camera.X.value, z = camera.Z.value, d = path.m_fSegmentDistance;
  path.MoveCamera(camera, 0.0f);
  EXPECT_EQ(path.m_nSampleIndex, index);
  EXPECT_EQ(path.m_fSegmentDistance, d);
  EXPECT_EQ(camera.X.value, x);
  EXPECT_EQ(camera.Z.value, z);
}

TEST(CinematicCameraPath, TheLoopClosesAndStartsOver) {
  qv::CinematicCameraPath path;
  SquareKeys(path);
  path.BuildPath();
  double loop = 0.0;
  // The loop length includes the closing step from sample 499 back to sample 0.
  for (int i = 0; i < 500; ++i) loop += StepLength(path.m_Samples[i], path.m_Samples[(i + 1) % 500]);
  CameraMotion camera = DefaultCameraMotion;
  // Walk the whole loop plus 3 units in small frames.
  const float dt = 0.05f;
  // The frame count is rounded down, so the walk ends at most 3 units past the start of the second
  // lap.
  const int frames = static_cast<int>((loop + 3.0) / (10.0 * dt));
  bool wrapped = false;
  int last = 0;
  for (int i = 0; i < frames; ++i) {
    path.MoveCamera(camera, dt);
    wrapped = wrapped || path.m_nSampleIndex < last;
    last = path.m_nSampleIndex;
  }
  EXPECT_TRUE(wrapped);
  EXPECT_NEAR(Travelled(path), frames * 10.0 * dt - loop, 1e-2);
  // Back near the first key.
  EXPECT_LT(std::hypot(camera.X.value, camera.Z.value), 5.0f);
}

// A single frame that would go round the loop far too many times is refused whole: the sample
// index, the segment distance and the camera all stay put.
TEST(CinematicCameraPath, AFrameThatWouldWrapThreeTimesLeavesTheCamera) {
  qv::CinematicCameraPath path;
  SquareKeys(path);
  path.BuildPath();
  CameraMotion camera = DefaultCameraMotion;
  path.MoveCamera(camera, 0.0001f);
  const float x = camera.X.value;
  const float d = path.m_fSegmentDistance;
  path.MoveCamera(camera, 1e6f);
  EXPECT_EQ(camera.X.value, x);
  // The tiny first step stays inside the first segment.
  EXPECT_EQ(path.m_nSampleIndex, 0);
  EXPECT_EQ(path.m_fSegmentDistance, d);
  // Not-a-number time walks nothing either.
  path.MoveCamera(camera, std::nanf(""));
  EXPECT_EQ(camera.X.value, x);
}

// Headings are blended as cosine and sine, so +3 and -3 radians meet near pi, where a plain
// average of the angles would pass through 0.
TEST(CinematicCameraPath, HeadingsEitherSideOfPiInterpolateAcrossPi) {
  qv::CinematicCameraPath path;
  path.m_Keys.Set(0, Key(0, 50, 0, 3.0f));
  path.m_Keys.Set(1, Key(100, 50, 0, -3.0f));
  path.m_Keys.Set(2, Key(100, 50, 100, 3.0f));
  path.m_Keys.Set(3, Key(0, 50, 100, -3.0f));
  path.BuildPath();
  CameraMotion camera = DefaultCameraMotion;
  for (int i = 0; i < 200; ++i) {
    path.MoveCamera(camera, 0.1f);
    EXPECT_GT(std::fabs(camera.RotateY.value), 2.99f) << i;  // near pi, never near 0
  }
}

// Two samples 10 units apart whose heading vectors are opposite. After 0.5 s at speed 10 the
// walker is half-way, where the blended vector has zero length.
TEST(CinematicCameraPath, OppositeHeadingsMeetingAtZeroGiveAFiniteHeading) {
  // Two samples whose headings cancel exactly half-way.
  qv::CinematicCameraPath path;
  // The samples are filled by hand, without BuildPath. Reserve comes before SetCount.
  path.m_Samples.Reserve(2);
  path.m_Samples.SetCount(2);
  path.m_Samples[0] = SplinePoint{0, 0, 0, 0, 1, 0, 1};
  path.m_Samples[1] = SplinePoint{10, 0, 0, 0, -1, 0, 1};
  CameraMotion camera = DefaultCameraMotion;
  path.MoveCamera(camera, 0.5f);
  EXPECT_FLOAT_EQ(camera.X.value, 5.0f);
  EXPECT_TRUE(std::isfinite(camera.RotateY.value));
}

// Clear brings back the starting values: no current key, no keys, speed 10, factor 1, an unstarted
// walk, and no samples or control points.
TEST(CinematicCameraPath, ClearResetsThePathState) {
  qv::CinematicCameraPath path;
  SquareKeys(path);
  path.BuildPath();
  path.m_nCurrentKey = 2;
  path.m_fCameraSpeed = 3.0f;
  CameraMotion camera = DefaultCameraMotion;
  path.MoveCamera(camera, 1.0f);
  path.Clear();
  EXPECT_EQ(path.m_nCurrentKey, -1);
  EXPECT_EQ(path.m_Keys.Count(), 0);
  EXPECT_EQ(path.m_fCameraSpeed, 10.0f);
  EXPECT_EQ(path.m_fSpeedFactor, 1.0f);
  EXPECT_EQ(path.m_fSegmentDistance, 0.0f);
  EXPECT_EQ(path.m_nSampleIndex, -1);
  EXPECT_EQ(path.m_Samples.Count(), 0);
  EXPECT_EQ(path.m_ControlPoints.Count(), 0);
}

// Insert at or beyond the count sets the key, filling any gap with default keys. Erase ignores
// indexes out of range, and Set or Insert at a negative index fails.
TEST(CameraKeyList, InsertSetEraseKeepOrder) {
  CameraKeyList keys;
  EXPECT_TRUE(keys.Insert(0, Key(1, 0, 0)));  // beyond the count: set
  EXPECT_TRUE(keys.Insert(5, Key(2, 0, 0)));  // grows to 6 with default keys between
  ASSERT_EQ(keys.Count(), 6);
  EXPECT_EQ(keys[0].X.value, 1.0f);
  EXPECT_EQ(keys[3].X.value, 0.0f);
  EXPECT_EQ(keys[5].X.value, 2.0f);
  EXPECT_TRUE(keys.Insert(1, Key(3, 0, 0)));
  ASSERT_EQ(keys.Count(), 7);
  EXPECT_EQ(keys[1].X.value, 3.0f);
  EXPECT_EQ(keys[6].X.value, 2.0f);
  keys.Erase(0);
  keys.Erase(7);  // out of range: nothing
  keys.Erase(-1);
  ASSERT_EQ(keys.Count(), 6);
  EXPECT_EQ(keys[0].X.value, 3.0f);
  EXPECT_TRUE(keys.Set(0, Key(4, 0, 0)));
  EXPECT_EQ(keys[0].X.value, 4.0f);
  EXPECT_FALSE(keys.Set(-1, Key(9, 0, 0)));
  EXPECT_FALSE(keys.Insert(-1, Key(9, 0, 0)));
  // Inserting a copy of a held key while the storage grows.
  while (keys.Count() < keys.Capacity()) keys.Set(keys.Count(), Key(7, 0, 0));
  EXPECT_TRUE(keys.Insert(0, keys[2]));
  EXPECT_EQ(keys[0].X.value, keys[3].X.value);
  EXPECT_EQ(keys[0].Next(), nullptr);  // keys are never linked
}

// Reserve grows to twice the request plus eight, so 5 gives 18 and 19 gives 46. A request within
// capacity changes nothing, and 0 allocates nothing. Growth keeps the held keys.
TEST(CameraKeyList, ReserveGrowsToTwiceAndEightAndFailureEmpties) {
  CameraKeyList keys;
  keys.Reserve(0);
  EXPECT_EQ(keys.Capacity(), 0);
  keys.Reserve(5);
  EXPECT_EQ(keys.Capacity(), 18);
  keys.Reserve(18);
  EXPECT_EQ(keys.Capacity(), 18);
  keys.Set(0, Key(1, 0, 0));
  keys.Set(1, Key(2, 0, 0));
  keys.Reserve(19);
  EXPECT_EQ(keys.Capacity(), 46);
  EXPECT_EQ(keys[1].X.value, 2.0f);

  // While the gate refuses allocations, a failed growth drops every key and all storage, leaving
  // both count and capacity at 0.
  qv::SetContainerAllocationGateForTesting([] { return false; });
  keys.Reserve(100);
  EXPECT_FALSE(keys.Set(50, Key(1, 0, 0)));
  qv::SetContainerAllocationGateForTesting(nullptr);
  EXPECT_EQ(keys.Count(), 0);
  EXPECT_EQ(keys.Capacity(), 0);
  keys.Reserve(INT32_MAX);  // cannot be counted: treated as a failed allocation
  EXPECT_EQ(keys.Count(), 0);
}

// A refused allocation during BuildPath leaves no samples, so the camera keeps its default. A
// later build with allocation allowed gives the full 500 samples.
TEST(CinematicCameraPath, FailedAllocationLeavesNoPath) {
  qv::CinematicCameraPath path;
  SquareKeys(path);
  qv::SetContainerAllocationGateForTesting([] { return false; });
  path.BuildPath();
  qv::SetContainerAllocationGateForTesting(nullptr);
  EXPECT_EQ(path.m_Samples.Count(), 0);
  CameraMotion camera = DefaultCameraMotion;
  path.MoveCamera(camera, 1.0f);
  EXPECT_EQ(camera.X.value, 128.0f);
  path.BuildPath();  // and works again afterwards
  EXPECT_EQ(path.m_Samples.Count(), 500);
}

}  // namespace
