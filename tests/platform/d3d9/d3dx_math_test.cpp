/*
 * Unit tests that pin the D3DX math helpers to hand-worked values: row-vector matrices with
 * translation in the fourth row, left-handed rotations and projections, inversion with and without
 * a determinant output, vector and plane helpers, colour packing and ray-triangle intersection.
 * Small helpers wrap the out-pointer API, so each test compares a returned vector or matrix
 * component by component within a tolerance. Several tests pass one object as both input and
 * output to check that aliasing gives the same result as separate storage.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "platform/d3d9/d3dx9_math.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Each component is compared within tol; the default of 1e-5 suits unit-scale results, and callers
// loosen it for values that go through a projection and back.
void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// A failure names the row and column of the entry that differs, not just the matrix.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tol = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "at " << r << "," << c;
}

// TransformCoord treats v as a point with w = 1 and divides by the resulting w, which is why
// projection tests below can compare normalized coordinates directly.
D3DXVECTOR3 Transform(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return out;
}

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

TEST(D3dxMath, MultiplyAppliesLeftMatrixFirst) {
  D3DXMATRIX t, s, ts, st;
  D3DXMatrixTranslation(&t, 1, 2, 3);
  D3DXMatrixScaling(&s, 2, 2, 2);
  // With row vectors v' = v x T x S, the left operand acts first: the origin moves to (1, 2, 3)
  // and then doubles to (2, 4, 6).
  D3DXMatrixMultiply(&ts, &t, &s);
  D3DXMatrixMultiply(&st, &s, &t);
  ExpectVec(Transform(D3DXVECTOR3(0, 0, 0), ts), 2, 4, 6);  // translate, then scale
  ExpectVec(Transform(D3DXVECTOR3(0, 0, 0), st), 1, 2, 3);  // scale, then translate
  // (1, 1, 1) scales to (2, 2, 2) and then moves by (1, 2, 3) to (3, 4, 5); the other order would
  // give (4, 6, 8), so this point tells the two products apart.
  ExpectVec(Transform(D3DXVECTOR3(1, 1, 1), st), 3, 4, 5);
  // The operator and an output that aliases an input give the same product.
  ExpectMatrixNear(t * s, ts);
  D3DXMATRIX alias = t;
  // The output is also the first input, so a product written entry by entry into its own storage
  // would read values it has already overwritten.
  D3DXMatrixMultiply(&alias, &alias, &s);
  ExpectMatrixNear(alias, ts);
  alias = s;
  // This time the output aliases the second input.
  D3DXMatrixMultiply(&alias, &t, &alias);
  ExpectMatrixNear(alias, ts);
}

TEST(D3dxMath, TranslationSitsInTheFourthRow) {
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, 5, 6, 7);
  // The offsets sit in _41, _42 and _43, the row a row vector's implicit w = 1 multiplies.
  EXPECT_EQ(t._41, 5.0f);
  EXPECT_EQ(t._42, 6.0f);
  EXPECT_EQ(t._43, 7.0f);
  EXPECT_EQ(t._44, 1.0f);
  EXPECT_EQ(t._14, 0.0f);
  D3DXMATRIX tt;
  D3DXMatrixTranspose(&tt, &t);
  // After transposing, the offsets move to the fourth column.
  EXPECT_EQ(tt._14, 5.0f);
  EXPECT_EQ(tt._24, 6.0f);
  EXPECT_EQ(tt._34, 7.0f);
  D3DXMatrixTranspose(&tt, &tt);  // aliasing
  EXPECT_EQ(tt, t);
}

TEST(D3dxMath, RotationsAreLeftHanded) {
  // Each case applies a quarter turn about one axis; in the left-handed convention X takes +y to
  // +z, Y takes +x to -z and +z to +x, and Z takes +x to +y.
  struct Case {
    D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
    D3DXVECTOR3 in, out;
  } cases[] = {
      {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
      {D3DXMatrixRotationX, {0, 0, 1}, {0, -1, 0}},
      {D3DXMatrixRotationY, {1, 0, 0}, {0, 0, -1}},
      {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
      {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
      {D3DXMatrixRotationZ, {0, 1, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    D3DXMATRIX r;
    c.rotate(&r, kPi / 2);
    ExpectVec(Transform(c.in, r), c.out.x, c.out.y, c.out.z);
  }
  D3DXMATRIX r;
  D3DXMatrixRotationY(&r, kPi / 6);  // cos 30 = 0.8660254, sin 30 = 0.5
  // At a non-right angle the x axis tilts toward -z, which pins the sign of the sine term in the Y
  // rotation.
  ExpectVec(Transform(D3DXVECTOR3(1, 0, 0), r), 0.8660254f, 0, -0.5f);
}

TEST(D3dxMath, InverseGivesIdentityAndDeterminant) {
  D3DXMATRIX a, b, c;
  D3DXMatrixRotationY(&a, 0.7f);
  D3DXMatrixTranslation(&b, 3, -4, 10);
  D3DXMatrixScaling(&c, 2, 3, 4);
  // Scale, then rotate, then translate; the determinant is the product of the factors'
  // determinants, 2 x 3 x 4 x 1 x 1 = 24.
  const D3DXMATRIX m = c * a * b;
  D3DXMATRIX inv;
  float det = 0;
  // On success the function returns the output pointer it was given.
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  EXPECT_NEAR(det, 24.0f, 1e-4f);
  ExpectMatrixNear(m * inv, Identity());
  ExpectMatrixNear(inv * m, Identity());
  // Without a determinant output, and in place.
  D3DXMATRIX inPlace = m;
  // A null determinant pointer is accepted, and the source may be the destination.
  ASSERT_NE(D3DXMatrixInverse(&inPlace, nullptr, &inPlace), nullptr);
  ExpectMatrixNear(inPlace, inv);

  // A perspective projection (terms of very different size) inverts too.
  D3DXMATRIX proj, projInv;
  D3DXMatrixPerspectiveFovLH(&proj, kPi / 4, 4.0f / 3.0f, 1.0f, 1000.0f);
  ASSERT_NE(D3DXMatrixInverse(&projInv, nullptr, &proj), nullptr);
  // The point is projected and divided by w, then mapped back and divided again; this round trip
  // is checked to 1e-3.
  ExpectVec(Transform(Transform(D3DXVECTOR3(3, -2, 40), proj), projInv), 3, -2, 40, 1e-3f);
}

TEST(D3dxMath, InverseOfSingularMatrixFailsAndLeavesOutput) {
  D3DXMATRIX s;
  D3DXMatrixScaling(&s, 1, 0, 1);
  // A recognisable fill, so any write to out on failure shows in the comparison at the end.
  D3DXMATRIX out(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const D3DXMATRIX before = out;
  float det = 99;
  // A zero y scale makes the determinant 0: the call returns null, reports 0 through det and
  // leaves out unchanged.
  EXPECT_EQ(D3DXMatrixInverse(&out, &det, &s), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_EQ(out, before);
  // Two equal rows are singular as well.
  EXPECT_EQ(D3DXMatrixInverse(&out, nullptr, &before), nullptr);
}

TEST(D3dxMath, PerspectiveFovLhMapsNearToZeroAndFarToOne) {
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, kPi / 2, 2.0f, 1.0f, 101.0f);  // yScale 1, xScale 0.5
  EXPECT_NEAR(p._11, 0.5f, 1e-6f);
  EXPECT_NEAR(p._22, 1.0f, 1e-6f);
  // zf / (zf - zn) = 101 / 100 = 1.01.
  EXPECT_NEAR(p._33, 1.01f, 1e-6f);
  EXPECT_EQ(p._34, 1.0f);
  // -zn x zf / (zf - zn) = -1.01, so clip z = 1.01 (z - 1), while _34 = 1 and _44 = 0 make w = z.
  EXPECT_NEAR(p._43, -1.01f, 1e-6f);
  EXPECT_EQ(p._44, 0.0f);
  // At z = 1 clip z is 1.01 x 0 = 0 with w = 1.
  ExpectVec(Transform(D3DXVECTOR3(0, 0, 1), p), 0, 0, 0);
  // At z = 101 clip z is 1.01 x 100 = 101, divided by w = 101 gives 1.
  ExpectVec(Transform(D3DXVECTOR3(0, 0, 101), p), 0, 0, 1);
  ExpectVec(Transform(D3DXVECTOR3(2, 1, 1), p), 1, 1, 0);     // the near plane's corner
  // x and y are divided by w = 10: -20 x 0.5 / 10 = -1 and 10 x 1 / 10 = 1.
  ExpectVec(Transform(D3DXVECTOR3(-20, 10, 10), p), -1, 1, 0.909f);  // 1.01 x 9 / 10
}

TEST(D3dxMath, OrthoLhMapsBoxToClipCube) {
  D3DXMATRIX o;
  // x and y scale by 2 / width and 2 / height; z maps as (z - 1) / 1000.
  D3DXMatrixOrthoLH(&o, 1024, 768, 1, 1001);
  ExpectVec(Transform(D3DXVECTOR3(512, 384, 1), o), 1, 1, 0);
  ExpectVec(Transform(D3DXVECTOR3(-512, -384, 1001), o), -1, -1, 1);
  // (501 - 1) / 1000 = 0.5, the middle of the depth range.
  ExpectVec(Transform(D3DXVECTOR3(0, 0, 501), o), 0, 0, 0.5f);
}

TEST(D3dxMath, LookAtLhLooksDownPositiveZ) {
  const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX v;
  D3DXMatrixLookAtLH(&v, &eye, &at, &up);
  D3DXMATRIX expected;
  // An eye 10 units back on -z looking at the origin only shifts the world 10 units forward.
  D3DXMatrixTranslation(&expected, 0, 0, 10);
  ExpectMatrixNear(v, expected);

  const D3DXVECTOR3 eye2(5, 0, 0), at2(0, 0, 0);  // looking along -x: x maps to depth
  D3DXMatrixLookAtLH(&v, &eye2, &at2, &up);
  ExpectVec(Transform(D3DXVECTOR3(0, 0, 0), v), 0, 0, 5);
  // The right axis is up x forward = (0, 1, 0) x (-1, 0, 0) = (0, 0, 1), so +z becomes view x
  // while the distance 5 becomes depth.
  ExpectVec(Transform(D3DXVECTOR3(0, 0, 1), v), 1, 0, 5);  // +z is to the right
}

TEST(D3dxMath, VectorHelpers) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, 100, 100, 100);
  const D3DXVECTOR3 dirIn(1, 2, 3);
  D3DXVECTOR3 n;
  // TransformNormal ignores the fourth row, so a pure translation leaves the direction as it was.
  D3DXVec3TransformNormal(&n, &dirIn, &m);
  ExpectVec(n, 1, 2, 3);

  D3DXVECTOR3 v(3, 4, 0);
  EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 5.0f);
  EXPECT_FLOAT_EQ(D3DXVec3LengthSq(&v), 25.0f);
  D3DXVec3Normalize(&v, &v);
  ExpectVec(v, 0.6f, 0.8f, 0);
  D3DXVECTOR3 zero(0, 0, 0);
  // Normalizing the zero vector gives zero rather than dividing by a zero length.
  D3DXVec3Normalize(&v, &zero);
  ExpectVec(v, 0, 0, 0);

  const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
  D3DXVECTOR3 c;
  D3DXVec3Cross(&c, &x, &y);
  ExpectVec(c, 0, 0, 1);
  const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
  D3DXVec3Cross(&c, &a, &b);
  // (2 x 6 - 3 x 5, 3 x 4 - 1 x 6, 1 x 5 - 2 x 4) = (-3, 6, -3); the dot product is 4 + 10 + 18 =
  // 32.
  ExpectVec(c, -3, 6, -3);
  EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 32.0f);
}

TEST(D3dxMath, PlaneFromPointsHasUnitNormalByWinding) {
  const D3DXVECTOR3 p1(0, 0, 5), p2(2, 0, 5), p3(0, 3, 5);
  D3DXPLANE pl;
  // The normal is (p2 - p1) x (p3 - p1) = (2, 0, 0) x (0, 3, 0) = (0, 0, 6), scaled to unit
  // length; d = -n . p1 = -5.
  D3DXPlaneFromPoints(&pl, &p1, &p2, &p3);
  EXPECT_FLOAT_EQ(pl.a, 0.0f);
  EXPECT_FLOAT_EQ(pl.b, 0.0f);
  EXPECT_FLOAT_EQ(pl.c, 1.0f);
  EXPECT_FLOAT_EQ(pl.d, -5.0f);
  const D3DXVECTOR3 above(7, -3, 8);
  // DotCoord gives the signed distance a x + b y + c z + d = 8 - 5 = 3.
  EXPECT_FLOAT_EQ(D3DXPlaneDotCoord(&pl, &above), 3.0f);
  D3DXPlaneFromPoints(&pl, &p1, &p3, &p2);  // reversed winding flips the normal
  EXPECT_FLOAT_EQ(pl.c, -1.0f);
  EXPECT_FLOAT_EQ(D3DXPlaneDotCoord(&pl, &above), -3.0f);

  const D3DXVECTOR3 q1(1, 0, 0), q2(0, 1, 0), q3(0, 0, 1);
  D3DXPlaneFromPoints(&pl, &q1, &q2, &q3);
  // Here the edges give the normal (1, 1, 1), so each unit component is 1 / sqrt 3 and d = -n . q1
  // = -k.
  const float k = 1.0f / std::sqrt(3.0f);
  EXPECT_NEAR(pl.a, k, 1e-6f);
  EXPECT_NEAR(pl.b, k, 1e-6f);
  EXPECT_NEAR(pl.c, k, 1e-6f);
  EXPECT_NEAR(pl.d, -k, 1e-6f);

  D3DXPLANE raw(0, 0, 2, 4), unit;
  // All four terms are divided by the length of (a, b, c), 2, so d scales with the normal.
  D3DXPlaneNormalize(&unit, &raw);
  EXPECT_EQ(unit, D3DXPLANE(0, 0, 1, 2));
}

TEST(D3dxMath, ColorConvertsToArgb) {
  // The bytes are alpha 0x80 (128), red 0xff, green 0x40 (64) and blue 0x00, each divided by 255.
  const D3DXCOLOR c(0x80ff4000u);
  EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.g, 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(c.b, 0.0f);
  EXPECT_EQ(static_cast<D3DCOLOR>(c), 0x80ff4000u);
  EXPECT_EQ(static_cast<D3DCOLOR>(D3DXCOLOR(1, 1, 1, 1)), 0xffffffffu);
  // Red 2 clamps to 0xff and green -1 to 0; blue 0.5 x 255 = 127.5 packs as 0x80, so conversion
  // rounds.
  EXPECT_EQ(static_cast<D3DCOLOR>(D3DXCOLOR(2, -1, 0.5f, 1)), 0xffff0080u);  // clamped
}

// Triangle (0,0,0) (1,0,0) (0,1,0) in the z = 0 plane.
TEST(D3dxIntersectTri, HitsAndMissesAgainstUnitTriangle) {
  const D3DXVECTOR3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
  // Edges and corners count as hits (u + v = 1, u = 1), as does an origin in the plane at distance
  // 0; a triangle behind the origin, a ray parallel to the plane and a zero direction miss.
  struct Case {
    const char* what;
    D3DXVECTOR3 pos, dir;
    bool hit;
    float u, v, dist;
  } cases[] = {
      {"straight on", {0.25f, 0.25f, -2}, {0, 0, 1}, true, 0.25f, 0.25f, 2},
      {"distance in direction units", {0.25f, 0.25f, -2}, {0, 0, 4}, true, 0.25f, 0.25f, 0.5f},
      {"from behind (both faces)", {0.1f, 0.6f, 3}, {0, 0, -1}, true, 0.1f, 0.6f, 3},
      {"on the hypotenuse", {0.5f, 0.5f, -1}, {0, 0, 1}, true, 0.5f, 0.5f, 1},
      {"at a corner", {1, 0, -1}, {0, 0, 1}, true, 1, 0, 1},
      {"origin in the plane", {0.2f, 0.2f, 0}, {0, 0, 1}, true, 0.2f, 0.2f, 0},
      {"outside the hypotenuse", {0.6f, 0.6f, -1}, {0, 0, 1}, false, 0, 0, 0},
      {"negative u", {-0.1f, 0.5f, -1}, {0, 0, 1}, false, 0, 0, 0},
      {"triangle behind the origin", {0.25f, 0.25f, 2}, {0, 0, 1}, false, 0, 0, 0},
      {"parallel to the plane", {0.25f, 0.25f, -1}, {1, 0, 0}, false, 0, 0, 0},
      {"zero direction", {0.25f, 0.25f, -1}, {0, 0, 0}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sentinel values show whether the call wrote its outputs.
    float u = -7, v = -7, d = -7;
    const BOOL hit = D3DXIntersectTri(&p0, &p1, &p2, &c.pos, &c.dir, &u, &v, &d);
    // The result is a BOOL, so it is compared as nonzero rather than against TRUE.
    EXPECT_EQ(hit != FALSE, c.hit);
    if (c.hit) {
      EXPECT_NEAR(u, c.u, 1e-6f);
      EXPECT_NEAR(v, c.v, 1e-6f);
      EXPECT_NEAR(d, c.dist, 1e-6f);
    } else {  // outputs untouched on a miss
      EXPECT_EQ(u, -7);
      EXPECT_EQ(v, -7);
      EXPECT_EQ(d, -7);
    }
  }
}

TEST(D3dxIntersectTri, BarycentricsRebuildTheHitPoint) {
  // A tilted triangle and a slanted ray: pos + dist dir must equal
  // p0 + u (p1 - p0) + v (p2 - p0).
  const D3DXVECTOR3 p0(1, 2, 3), p1(5, 2, 4), p2(2, 6, 2);
  // The target is built from the barycentrics u = 0.3 and v = 0.2, so the intersection must return
  // exactly them.
  const D3DXVECTOR3 target = p0 + (p1 - p0) * 0.3f + (p2 - p0) * 0.2f;
  const D3DXVECTOR3 pos(-3, 10, -7);
  // Scaling the direction by 1/8 puts the hit 8 direction lengths from pos, so the distance is 8
  // and not 1.
  const D3DXVECTOR3 dir = (target - pos) * 0.125f;
  float u = 0, v = 0, d = 0;
  ASSERT_TRUE(D3DXIntersectTri(&p0, &p1, &p2, &pos, &dir, &u, &v, &d));
  EXPECT_NEAR(u, 0.3f, 1e-5f);
  EXPECT_NEAR(v, 0.2f, 1e-5f);
  EXPECT_NEAR(d, 8.0f, 1e-4f);
  // Null outputs are allowed.
  EXPECT_TRUE(D3DXIntersectTri(&p0, &p1, &p2, &pos, &dir, nullptr, nullptr, nullptr));
}

TEST(D3dxIntersectTri, LongPickRayAgainstSmallCell) {
  // A 1000-unit pick segment from a camera high above a one-unit terrain cell.
  const D3DXVECTOR3 p0(100, 5, 200), p1(101, 5, 200), p2(100, 5, 201);
  const D3DXVECTOR3 pos(100.75f, 505, 200.2f);
  // The hit lies 500 units below, half of the 1000-unit direction, so dist is 0.5.
  const D3DXVECTOR3 dir(0, -1000, 0);
  float u = 0, v = 0, d = 0;
  ASSERT_TRUE(D3DXIntersectTri(&p0, &p1, &p2, &pos, &dir, &u, &v, &d));
  // u runs along p1 - p0 (the x axis) and v along p2 - p0 (the z axis): 100.75 and 200.2 give 0.75
  // and 0.2.
  EXPECT_NEAR(u, 0.75f, 1e-5f);
  EXPECT_NEAR(v, 0.2f, 1e-5f);
  EXPECT_NEAR(d, 0.5f, 1e-6f);
}

}  // namespace
