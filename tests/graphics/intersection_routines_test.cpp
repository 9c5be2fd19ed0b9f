#include <gtest/gtest.h>

#include "graphics/intersection.h"

namespace {

using V = D3DXVECTOR3;

void ExpectNear(const V& a, const V& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

const D3DXPLANE kGround(0.0f, 1.0f, 0.0f, 0.0f);  // y = 0, normal up

TEST(IntersectLinePlane, CrossingMayLieOutsideTheSegment) {
  V point(9, 9, 9);
  ASSERT_TRUE(IntersectLinePlane(V(1, 2, 3), V(1, 1, 3), kGround, &point));
  ExpectNear(point, V(1, 0, 3));  // beyond p1: the line is not limited
  ASSERT_TRUE(IntersectLinePlane(V(0, -1, 0), V(2, -3, 0), kGround, &point));
  ExpectNear(point, V(-1, 0, 0));  // before p0
}

TEST(IntersectLinePlane, LineInOrParallelToThePlaneFailsAndLeavesPointAlone) {
  V point(9, 9, 9);
  EXPECT_FALSE(IntersectLinePlane(V(0, 0, 0), V(5, 0, 1), kGround, &point));  // d0 = d1 = 0
  EXPECT_FALSE(IntersectLinePlane(V(0, 2, 0), V(5, 2, 1), kGround, &point));
  // Within the 1e-12 band of parallel (d0 - d1 well below it).
  EXPECT_FALSE(IntersectLinePlane(V(0, 1, 0), V(100, 1.0f, 0), kGround, &point));
  EXPECT_EQ(point, V(9, 9, 9));
}

TEST(IntersectSegmentPlane, EndsAreAcceptedAndOutsideCrossingsRejected) {
  struct Case {
    V p0, p1;
    bool hit;
    float t;
  } cases[] = {
      {V(0, 4, 0), V(0, 0, 0), true, 1.0f},    // crossing exactly at p1
      {V(0, 0, 0), V(0, -4, 0), true, 0.0f},   // exactly at p0
      {V(0, 4, 0), V(0, -4, 0), true, 0.5f},
      {V(0, 4, 0), V(0, 1, 0), false, 0.0f},   // beyond p1
      {V(0, -1, 0), V(0, -4, 0), false, 0.0f}, // before p0
      {V(0, 0, 0), V(4, 0, 0), false, 0.0f},   // lying in the plane
  };
  for (const Case& c : cases) {
    V point(9, 9, 9);
    float t = -7.0f;
    EXPECT_EQ(IntersectSegmentPlane(c.p0, c.p1, kGround, &point, &t), c.hit) << c.p0.y << " " << c.p1.y;
    if (c.hit) {
      EXPECT_FLOAT_EQ(t, c.t);
      EXPECT_FLOAT_EQ(point.y, 0.0f);
    } else {
      EXPECT_EQ(t, -7.0f);
      EXPECT_EQ(point, V(9, 9, 9));
    }
  }
}

TEST(IntersectSegmentSphere, CountsCrossingsWithinTheSegment) {
  const V centre(0, 0, 0);
  int count = -1;
  V hit1, hit2;
  // Through the middle: two crossings; the root of the larger parameter (the
  // exit) comes first, the entry second.
  ASSERT_TRUE(IntersectSegmentSphere(V(-5, 0, 0), V(5, 0, 0), centre, 2.0f, &count, &hit1, &hit2));
  EXPECT_EQ(count, 2);
  ExpectNear(hit1, V(2, 0, 0));
  ExpectNear(hit2, V(-2, 0, 0));
  // Starting inside: only the exit lies on the segment.
  ASSERT_TRUE(IntersectSegmentSphere(V(0, 0, 0), V(5, 0, 0), centre, 2.0f, &count, &hit1, &hit2));
  EXPECT_EQ(count, 1);
  ExpectNear(hit1, V(2, 0, 0));
  // Ending inside: only the entry.
  ASSERT_TRUE(IntersectSegmentSphere(V(-5, 0, 0), V(1, 0, 0), centre, 2.0f, &count, &hit1, &hit2));
  EXPECT_EQ(count, 1);
  ExpectNear(hit1, V(-2, 0, 0));
}

TEST(IntersectSegmentSphere, BothEndsInsideIsAHitWithoutPoints) {
  int count = -1;
  V hit1(7, 7, 7), hit2(7, 7, 7);
  EXPECT_TRUE(IntersectSegmentSphere(V(-1, 0, 0), V(1, 0, 0), V(0, 0, 0), 2.0f, &count, &hit1, &hit2));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(hit1, V(7, 7, 7));
  EXPECT_EQ(hit2, V(7, 7, 7));
}

TEST(IntersectSegmentSphere, TouchingRootCountsTwice) {
  int count = -1;
  V hit1, hit2;
  // The line y = 2 touches the sphere of radius 2 at (0, 2, 0).
  ASSERT_TRUE(IntersectSegmentSphere(V(-4, 2, 0), V(4, 2, 0), V(0, 0, 0), 2.0f, &count, &hit1, &hit2));
  EXPECT_EQ(count, 2);
  ExpectNear(hit1, V(0, 2, 0));
  EXPECT_EQ(hit1, hit2);
}

TEST(IntersectSegmentSphere, MissesLeaveCountAloneOnlyForANegativeDiscriminant) {
  int count = -1;
  V hit1, hit2;
  EXPECT_FALSE(IntersectSegmentSphere(V(-4, 3, 0), V(4, 3, 0), V(0, 0, 0), 2.0f, &count, &hit1, &hit2));
  EXPECT_EQ(count, -1);
  // The line crosses the sphere, but the segment stops short of it.
  EXPECT_FALSE(IntersectSegmentSphere(V(-9, 0, 0), V(-5, 0, 0), V(0, 0, 0), 2.0f, &count, &hit1, &hit2));
  EXPECT_EQ(count, 0);
}

TEST(IntersectSegmentSphere, ZeroLengthSegmentAsksOnlyWhetherThePointIsInside) {
  int count = -1;
  V hit1(7, 7, 7), hit2;
  EXPECT_TRUE(IntersectSegmentSphere(V(1, 0, 0), V(1, 0, 0), V(0, 0, 0), 2.0f, &count, &hit1, &hit2));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(hit1, V(7, 7, 7));
  count = -1;
  // On the surface is not strictly inside.
  EXPECT_FALSE(IntersectSegmentSphere(V(2, 0, 0), V(2, 0, 0), V(0, 0, 0), 2.0f, &count, &hit1, &hit2));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(IntersectSegmentSphere(V(3, 0, 0), V(3, 0, 0), V(0, 0, 0), 2.0f, &count, &hit1, &hit2));
}

// A terrain cell's triangle at height 2 and a vertical segment through it.
const V kA(0, 2, 0), kB(1, 2, 0), kC(0, 2, 1);

TEST(IntersectRayTriangle, CrossingInsideTheTriangleGivesPointAndFraction) {
  V point(9, 9, 9);
  float t = -1.0f;
  ASSERT_EQ(IntersectRayTriangle(V(0.25f, 10, 0.25f), V(0.25f, -6, 0.25f), kA, kB, kC, &point, &t),
            qv::kRayTriangleHit);
  EXPECT_NEAR(t, 0.5f, 1e-6f);
  ExpectNear(point, V(0.25f, 2, 0.25f));
  // Either face.
  ASSERT_EQ(IntersectRayTriangle(V(0.25f, -6, 0.25f), V(0.25f, 10, 0.25f), kA, kB, kC, &point, &t),
            qv::kRayTriangleHit);
  EXPECT_NEAR(t, 0.5f, 1e-6f);
}

TEST(IntersectRayTriangle, LongPickSegmentHitsExactlyOnThePlane) {
  // A 1000-unit segment from high above: the plane crossing replaces the
  // library's point, so the height is exact.
  V point;
  float t = 0.0f;
  ASSERT_EQ(IntersectRayTriangle(V(0.3f, 600, 0.2f), V(0.3f, -400, 0.2f), kA, kB, kC, &point, &t),
            qv::kRayTriangleHit);
  EXPECT_FLOAT_EQ(point.y, 2.0f);
  EXPECT_NEAR(t, 0.598f, 1e-6f);
}

TEST(IntersectRayTriangle, MissesLeaveOutputsAlone) {
  V point(9, 9, 9);
  float t = -1.0f;
  EXPECT_EQ(IntersectRayTriangle(V(0.9f, 10, 0.9f), V(0.9f, -6, 0.9f), kA, kB, kC, &point, &t),
            qv::kRayTriangleMiss);  // outside the triangle (u + v > 1)
  EXPECT_EQ(IntersectRayTriangle(V(0.25f, 1, 0.25f), V(0.25f, -6, 0.25f), kA, kB, kC, &point, &t),
            qv::kRayTriangleMiss);  // triangle behind the start
  EXPECT_EQ(point, V(9, 9, 9));
  EXPECT_EQ(t, -1.0f);
}

TEST(IntersectRayTriangle, TriangleBeyondTheSegmentEndStillReportsTheRayPoint) {
  V point(9, 9, 9);
  float t = 0.0f;
  ASSERT_EQ(IntersectRayTriangle(V(0.25f, 10, 0.25f), V(0.25f, 6, 0.25f), kA, kB, kC, &point, &t),
            qv::kRayTriangleHit);
  EXPECT_NEAR(t, 2.0f, 1e-5f);  // the library's distance, past the end
  ExpectNear(point, V(0.25f, 2, 0.25f));
}

TEST(ComputeBounds, EmptyOneAndManyPoints) {
  V lo, hi;
  ComputeBounds(nullptr, 0, &lo, &hi);
  EXPECT_EQ(lo, V(1e10f, 1e10f, 1e10f));
  EXPECT_EQ(hi, V(-1e10f, -1e10f, -1e10f));

  const V one[] = {V(3, -4, 5)};
  ComputeBounds(one, 1, &lo, &hi);
  EXPECT_EQ(lo, one[0]);
  EXPECT_EQ(hi, one[0]);

  const V many[] = {V(0, 0, 0), V(2, 4, 4), V(1, -1, 3), V(-2, 2, 0)};
  ComputeBounds(many, 4, &lo, &hi);
  EXPECT_EQ(lo, V(-2, -1, 0));
  EXPECT_EQ(hi, V(2, 4, 4));
}

}  // namespace
