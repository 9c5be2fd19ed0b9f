/*
 * Checks the Camera's default projection, its screen-to-world unprojection and pick rays, and its
 * two separate dirty flags. It also checks the Frustum planes and corners built from a camera,
 * from a screen rectangle, from a matrix or from corner points, and the vector and plane
 * normalisers. ToScreen projects known world points to pixels, so that pick rays and rectangle
 * volumes can be checked against points whose world position is known. ObliqueCamera gives a view
 * aligned to no axis, so a swapped axis or sign would show. Each test builds its own Camera.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/camera.h"
#include "graphics/view_frustum.h"

namespace {

using V = D3DXVECTOR3;

void ExpectNear(const V& a, const V& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Screen position (pixels, y down) of a world point seen by the camera.
D3DXVECTOR2 ToScreen(Camera& camera, const V& world) {
  // The matrices are rebuilt first, so that WorldViewProj reflects the view just set.
  camera.UpdateMatrices();
  V clip;
  D3DXVec3TransformCoord(&clip, &world, &camera.WorldViewProj());
  // Clip x -1..1 maps to 0..Width, and y is flipped because screen y grows downwards; clip (0, 0)
  // on a 1024 by 768 viewport gives pixel (512, 384).
  return D3DXVECTOR2((clip.x + 1.0f) * 0.5f * camera.Width(),
                     camera.Height() - (clip.y + 1.0f) * 0.5f * camera.Height());
}

// Distance of p from the line through the ray.
float DistanceFromRay(const PickRay& ray, const V& p) {
  const V d = p - ray.nearPoint;
  const float along = D3DXVec3Dot(&d, &ray.direction);
  // Taking away the part along the ray leaves the perpendicular offset; this holds only for a unit
  // direction, which the oblique test checks.
  const V off = d - ray.direction * along;
  return D3DXVec3Length(&off);
}

// A camera at (10, 50, -20) looking at (40, 0, 60), as the flying camera would.
Camera ObliqueCamera() {
  Camera camera;
  D3DXMATRIX view;
  const V eye(10, 50, -20), at(40, 0, 60), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  camera.SetView(view);
  return camera;
}

TEST(Camera, StartsWithThePerspectiveOfItsDefaults) {
  Camera camera;
  EXPECT_FLOAT_EQ(camera.Near(), 1.0f);
  EXPECT_FLOAT_EQ(camera.Far(), 1000.0f);
  EXPECT_FLOAT_EQ(camera.Width(), 1024.0f);
  EXPECT_FLOAT_EQ(camera.Height(), 768.0f);
  EXPECT_FLOAT_EQ(camera.Aspect(), 4.0f / 3.0f);
  EXPECT_FALSE(camera.IsOrthographic());
  D3DXMATRIX expected;
  D3DXMatrixPerspectiveFovLH(&expected, 0.7853982f, 1.3333334f, 1.0f, 1000.0f);
  EXPECT_EQ(camera.Projection(), expected);
  EXPECT_TRUE(camera.MatricesDirty());
  EXPECT_TRUE(camera.FrustumDirty());
}

// With the default view the screen centre (512, 384) lies on the optical axis, so the ray runs
// from the near plane at z 1 to the far plane at z 1000.
TEST(Camera, PickRayThroughTheScreenCentreRunsAlongTheViewDirection) {
  Camera camera;
  PickRay ray;
  camera.GetPickRay(D3DXVECTOR2(512, 384), ray);
  ExpectNear(ray.nearPoint, V(0, 0, 1), 1e-4f);
  ExpectNear(ray.farPoint, V(0, 0, 1000), 0.1f);
  ExpectNear(ray.direction, V(0, 0, 1), 1e-5f);
  EXPECT_FLOAT_EQ(ray.length, 1000.0f);
  // GetPickRay brings both matrices and frustum up to date, so neither flag is left set.
  EXPECT_FALSE(camera.MatricesDirty());
  EXPECT_FALSE(camera.FrustumDirty());
}

TEST(Camera, ScreenCornersMapToTheNearPlaneCorners) {
  Camera camera;
  // tan(22.5 degrees) is about 0.4142, and w is about 0.5523 for the 4/3 aspect.
  const float h = std::tan(0.7853982f / 2.0f);  // half height of the near plane at distance 1
  const float w = h * 4.0f / 3.0f;
  struct Case {
    D3DXVECTOR2 screen;
    V nearCorner;
  } cases[] = {
      {{0, 0}, V(-w, h, 1)},       // clip (-1, 1): top-left
      {{1024, 0}, V(w, h, 1)},     // top-right
      {{0, 768}, V(-w, -h, 1)},    // bottom-left
      {{1024, 768}, V(w, -h, 1)},  // bottom-right
  };
  for (const Case& c : cases) {
    V nearPoint, farPoint;
    camera.Unproject(c.screen, &nearPoint, &farPoint);
    ExpectNear(nearPoint, c.nearCorner, 1e-4f);
    // The far point lies on the same line through the eye, and far / near = 1000 scales the near
    // corner onto it.
    ExpectNear(farPoint, c.nearCorner * 1000.0f, 0.2f);  // the same direction at the far plane
  }
}

TEST(Camera, PickRaysOfAnObliqueViewPassThroughThePointsUnderTheCursor) {
  Camera camera = ObliqueCamera();
  // The points include the target, the origin, one beyond the target and one below the ground, so
  // that rays in several directions are tried.
  const V points[] = {V(40, 0, 60), V(0, 0, 0), V(80, 5, 120), V(35, -3, 40)};
  for (const V& p : points) {
    const D3DXVECTOR2 screen = ToScreen(camera, p);
    PickRay ray;
    camera.GetPickRay(screen, ray);
    EXPECT_LT(DistanceFromRay(ray, p), 0.01f) << p.x << "," << p.y << "," << p.z;
    EXPECT_NEAR(D3DXVec3Length(&ray.direction), 1.0f, 1e-5f);
    const V toPoint = p - ray.nearPoint;
    EXPECT_GT(D3DXVec3Dot(&toPoint, &ray.direction), 0.0f);  // in front, not behind
  }
}

TEST(Camera, SetNearFarWaitsForTheNextProjectionRebuild) {
  Camera camera;
  const D3DXMATRIX before = camera.Projection();
  camera.UpdateMatrices();
  camera.UpdateFrustum();
  // SetNearFar only stores the values: the projection and both flags are untouched until a
  // projection is rebuilt.
  camera.SetNearFar(2.0f, 500.0f);
  EXPECT_EQ(camera.Projection(), before);
  EXPECT_FALSE(camera.MatricesDirty());
  EXPECT_FALSE(camera.FrustumDirty());

  // SetPerspective rebuilds with the stored near 2 and far 500 and marks both matrices and frustum
  // dirty.
  camera.SetPerspective(0.7853982f);
  D3DXMATRIX expected;
  D3DXMatrixPerspectiveFovLH(&expected, 0.7853982f, 1.3333334f, 2.0f, 500.0f);
  EXPECT_EQ(camera.Projection(), expected);
  EXPECT_TRUE(camera.MatricesDirty());
  EXPECT_TRUE(camera.FrustumDirty());
}

TEST(Camera, DirtyFlagsClearSeparately) {
  Camera camera;
  camera.UpdateMatrices();
  EXPECT_FALSE(camera.MatricesDirty());
  EXPECT_TRUE(camera.FrustumDirty());
  camera.UpdateFrustum();
  EXPECT_FALSE(camera.FrustumDirty());

  D3DXMATRIX view;
  D3DXMatrixTranslation(&view, 0, 0, -5);  // the eye moves to z = 5
  camera.SetView(view);
  EXPECT_TRUE(camera.MatricesDirty());
  EXPECT_TRUE(camera.FrustumDirty());
  // The frustum follows the new view only once rebuilt.
  EXPECT_TRUE(camera.GetFrustum().IsSphereInside(V(0, 0, 2), 0.1f));
  camera.UpdateFrustum();
  EXPECT_FALSE(camera.GetFrustum().IsSphereInside(V(0, 0, 2), 0.1f));  // now behind the near plane
  D3DXMATRIX inverse;
  // InverseView must be the exact inverse of the view, and WorldViewProjT the transpose of
  // WorldViewProj, both refreshed by UpdateFrustum.
  D3DXMatrixInverse(&inverse, nullptr, &view);
  EXPECT_EQ(camera.InverseView(), inverse);
  D3DXMATRIX transposed;
  D3DXMatrixTranspose(&transposed, &camera.WorldViewProj());
  EXPECT_EQ(camera.WorldViewProjT(), transposed);
}

TEST(Camera, OrthographicScaleOneSpansTheViewportInWorldUnits) {
  Camera camera;
  camera.SetOrthographic(1.0f);
  EXPECT_TRUE(camera.IsOrthographic());
  camera.UpdateFrustum();
  const Frustum& f = camera.GetFrustum();
  // Near-plane corners 0 and 1 differ in x, and 0 and 2 in y, by the full 1024 by 768; far corners
  // 4 and 7 span the same 1024, as an orthographic volume does not widen.
  EXPECT_NEAR(f.corners[1].x - f.corners[0].x, 1024.0f, 1e-2f);
  EXPECT_NEAR(f.corners[2].y - f.corners[0].y, 768.0f, 1e-2f);
  EXPECT_NEAR(f.corners[7].x - f.corners[4].x, 1024.0f, 1e-2f);
  // A scale of 2: one world unit covers two pixels.
  camera.SetOrthographic(2.0f);
  camera.UpdateFrustum();
  // 1024 / 2 = 512 world units across.
  EXPECT_NEAR(camera.GetFrustum().corners[1].x - camera.GetFrustum().corners[0].x, 512.0f, 1e-2f);
}

TEST(Frustum, SphereTouchingAPlaneFromOutsideStillCounts) {
  Camera camera;
  camera.UpdateFrustum();
  const Frustum& f = camera.GetFrustum();
  // For each of the six planes, a sphere centre is placed 0.5 outside it: radius 0.501 still
  // overlaps the plane, radius 0.49 does not. So a sphere counts as inside while its signed
  // distance is at least minus its radius.
  for (int i = 0; i < Frustum::kPlaneCount; ++i) {
    const D3DXPLANE& p = f.planes[i];
    // A point on the plane inside the other five, pushed 0.5 outwards.
    const V onPlane = i == Frustum::kNear ? V(0, 0, 1)
                      : i == Frustum::kFar ? V(0, 0, 1000)
                                           : V(0, 0, 10);
    V start = onPlane;
    // Side planes come before kNear. The offset s solves a(x + s·a) + b(y + s·b) + c·z + d = 0,
    // sliding the point in x and y only onto the slanted side plane.
    if (i < Frustum::kNear) {
      // Move across the axis until the side plane is reached.
      const float s = -(p.a * start.x + p.b * start.y + p.c * start.z + p.d) /
                      (p.a * p.a + p.b * p.b);
      start = V(start.x + s * p.a, start.y + s * p.b, start.z);
    }
    // Normals are unit and point inwards, so stepping against one by 0.5 puts the centre 0.5
    // outside.
    const V centre = start - V(p.a, p.b, p.c) * 0.5f;
    EXPECT_NEAR(p.a * centre.x + p.b * centre.y + p.c * centre.z + p.d, -0.5f, 1e-3f) << i;
    EXPECT_TRUE(f.IsSphereInside(centre, 0.501f)) << i;
    EXPECT_FALSE(f.IsSphereInside(centre, 0.49f)) << i;
  }
}

TEST(Frustum, PlaneNormalsAreUnitAndPointInwards) {
  Camera camera = ObliqueCamera();
  camera.UpdateFrustum();
  const Frustum& f = camera.GetFrustum();
  V centre(0, 0, 0);
  // The mean of the eight corners is inside every plane, so each inward normal gives it a positive
  // distance.
  for (const V& c : f.corners) centre += c * 0.125f;
  for (const D3DXPLANE& p : f.planes) {
    EXPECT_NEAR(std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c), 1.0f, 1e-5f);
    EXPECT_GT(D3DXPlaneDotCoord(&p, &centre), 0.0f);
  }
  // Every corner lies on its three planes.
  const int planesOfCorner[8][3] = {{0, 3, 4}, {1, 3, 4}, {0, 2, 4}, {1, 2, 4},
                                    {0, 3, 5}, {1, 3, 5}, {0, 2, 5}, {1, 2, 5}};
  // The bits of a corner index pick its planes: bit 0 picks plane 0 or 1, bit 1 plane 3 or 2, bit
  // 2 plane 4 or 5. The 0.05 tolerance allows for float error at far corners nearly 1000 units
  // out.
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < 3; ++k) {
      const D3DXPLANE& p = f.planes[planesOfCorner[c][k]];
      EXPECT_NEAR(D3DXPlaneDotCoord(&p, &f.corners[c]), 0.0f, 0.05f) << c << " " << k;
    }
  }
}

TEST(Frustum, CullsSpheresOfAnObliqueView) {
  Camera camera = ObliqueCamera();
  camera.UpdateFrustum();
  const Frustum& f = camera.GetFrustum();
  EXPECT_TRUE(f.IsSphereInside(V(40, 0, 60), 1.0f));      // looked at
  EXPECT_FALSE(f.IsSphereInside(V(-20, 80, -60), 1.0f));  // behind the eye
  // From the eye at (10, 50, -20) this point is about 1035 units away, past the far distance of
  // 1000.
  EXPECT_FALSE(f.IsSphereInside(V(340, 0, 960), 1.0f));   // beyond the far plane
  EXPECT_FALSE(f.IsSphereInside(V(300, 0, 60), 5.0f));    // far off to the side
  // At radius 400 the sphere reaches back across the side plane.
  EXPECT_TRUE(f.IsSphereInside(V(300, 0, 60), 400.0f));   // unless it is big enough
}

TEST(Frustum, BoxesByTheirBoundingSpheres) {
  // Boxes and models are culled and selected by the sphere round their bounds.
  Camera camera;
  camera.UpdateFrustum();
  struct Case {
    V lo, hi;
    bool inside;
  } cases[] = {
      {V(-1, -1, 10), V(1, 1, 12), true},
      {V(-1, -1, -12), V(1, 1, -10), false},     // behind
      {V(30, -1, 10), V(32, 1, 12), false},      // right of the view
      {V(4, -1, 9), V(8, 1, 11), true},          // straddling the right plane
      {V(-1, -1, 998), V(1, 1, 1003), true},     // straddling the far plane
  };
  for (const Case& c : cases) {
    // The sphere is the one through the box corners: centred mid-box, with radius half the
    // diagonal.
    const V centre = c.lo + (c.hi - c.lo) * 0.5f;
    const V half = (c.hi - c.lo) * 0.5f;
    // Straddling the right plane: the centre (6, 0, 10) lies past the edge at x ≈ 5.52 for z 10,
    // but a radius of about 2.45 reaches inside.
    EXPECT_EQ(camera.GetFrustum().IsSphereInside(centre, D3DXVec3Length(&half)), c.inside)
        << c.lo.x << "," << c.lo.z;
  }
}

TEST(Frustum, FullScreenRectVolumeEqualsTheViewFrustum) {
  Camera camera = ObliqueCamera();
  camera.UpdateFrustum();
  Frustum rect;
  // Half a pixel in from each edge: widened back to exactly the viewport.
  camera.GetRectVolume(0.5f, 767.5f, 1023.5f, 0.5f, rect);
  for (int i = 0; i < Frustum::kPlaneCount; ++i) {
    const D3DXPLANE& a = camera.GetFrustum().planes[i];
    const D3DXPLANE& b = rect.planes[i];
    EXPECT_NEAR(a.a, b.a, 1e-3f) << i;
    EXPECT_NEAR(a.b, b.b, 1e-3f) << i;
    EXPECT_NEAR(a.c, b.c, 1e-3f) << i;
    EXPECT_NEAR(a.d, b.d, 0.05f) << i;
  }
  for (int c = 0; c < 8; ++c) ExpectNear(rect.corners[c], camera.GetFrustum().corners[c], 0.1f);
}

TEST(Frustum, RectVolumeCornersInAnyOrderGiveTheSameVolume) {
  Camera camera = ObliqueCamera();
  Frustum a, b, c;
  // b swaps both corners and c swaps only the y values; all three must give identical planes.
  camera.GetRectVolume(10, 20, 5, 40, a);
  camera.GetRectVolume(5, 40, 10, 20, b);
  camera.GetRectVolume(10, 40, 5, 20, c);
  for (int i = 0; i < Frustum::kPlaneCount; ++i) {
    EXPECT_EQ(a.planes[i], b.planes[i]);
    EXPECT_EQ(a.planes[i], c.planes[i]);
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a.corners[i], b.corners[i]);
}

TEST(Frustum, ClickVolumeIsOnePixelAroundTheCursor) {
  Camera camera = ObliqueCamera();
  const V target(40, 0, 60);
  const D3DXVECTOR2 s = ToScreen(camera, target);
  Frustum click;
  // A zero-sized rectangle at the cursor still gives a volume around that pixel, which holds the
  // target exactly.
  camera.GetRectVolume(s.x, s.y, s.x, s.y, click);
  EXPECT_TRUE(click.IsSphereInside(target, 0.0f));
  // A point two pixels to the right is outside the zero-sized rectangle's
  // volume, inside a rectangle dragged over it.
  PickRay ray;
  camera.GetPickRay(D3DXVECTOR2(s.x + 2.0f, s.y), ray);
  // 80 units along the ray two pixels to the right, it lies beside the target at about the
  // target's depth.
  const V beside = ray.nearPoint + ray.direction * 80.0f;
  EXPECT_FALSE(click.IsSphereInside(beside, 0.0f));
  Frustum drag;
  camera.GetRectVolume(s.x - 3.0f, s.y + 3.0f, s.x + 3.0f, s.y - 3.0f, drag);
  EXPECT_TRUE(drag.IsSphereInside(beside, 0.0f));
  EXPECT_TRUE(drag.IsSphereInside(target, 0.0f));
}

TEST(Frustum, FromCornersOfTheClipBoxMatchesFromMatrixOfTheIdentity) {
  Frustum fromMatrix, fromCorners;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The identity matrix gives the clip box itself: x and y from -1 to 1, and z from 0 to 1.
  fromMatrix.FromMatrix(identity);
  // Rebuilding the planes from those eight corners must give the planes read from the matrix.
  fromCorners.FromCorners(fromMatrix.corners);
  for (int i = 0; i < Frustum::kPlaneCount; ++i) {
    EXPECT_NEAR(fromMatrix.planes[i].a, fromCorners.planes[i].a, 1e-6f) << i;
    EXPECT_NEAR(fromMatrix.planes[i].b, fromCorners.planes[i].b, 1e-6f) << i;
    EXPECT_NEAR(fromMatrix.planes[i].c, fromCorners.planes[i].c, 1e-6f) << i;
    EXPECT_NEAR(fromMatrix.planes[i].d, fromCorners.planes[i].d, 1e-6f) << i;
  }
  EXPECT_EQ(fromMatrix.corners[0], V(-1, -1, 0));
  EXPECT_EQ(fromMatrix.corners[7], V(1, 1, 1));
}

TEST(Normalize, VectorsAndPlanes) {
  V v(3, 0, 4);
  // (3, 0, 4) has length 5, so it becomes (0.6, 0, 0.8).
  NormalizeVec3(v);
  ExpectNear(v, V(0.6f, 0, 0.8f), 1e-6f);
  V zero(0, 0, 0);
  NormalizeVec3(zero);  // no direction: stays zero rather than NaN
  EXPECT_EQ(zero, V(0, 0, 0));
  D3DXPLANE p(0, 3, 4, 10);
  // The whole plane is divided by its normal's length 5, so d 10 becomes 2.
  NormalizePlane(p);
  EXPECT_FLOAT_EQ(p.b, 0.6f);
  EXPECT_FLOAT_EQ(p.c, 0.8f);
  EXPECT_FLOAT_EQ(p.d, 2.0f);
}

}  // namespace
