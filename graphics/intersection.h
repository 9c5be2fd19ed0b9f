#pragma once
#include "platform/d3d9/d3dx9_math.h"

// Geometry on three-float points shared by the terrain pick, the box and model
// picks and the mesh bounds. A plane (a, b, c, d) is a x + b y + c z + d = 0,
// (a, b, c) normally of unit length. Arithmetic runs in double precision and
// results are stored as floats. None allocates; outputs are written only on
// success unless said otherwise.

// Crossing of the infinite line through p0 and p1 with the plane; the
// crossing may lie before p0 or beyond p1. False (point untouched) when the
// line is within 1e-12 of parallel.
bool IntersectLinePlane(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXPLANE& plane,
                        D3DXVECTOR3* point);

// The same for the segment p0..p1: false also when the crossing lies outside
// it. t (0 at p0, 1 at p1; both ends accepted) is the fraction of the segment.
bool IntersectSegmentPlane(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXPLANE& plane,
                           D3DXVECTOR3* point, float* t);

// Segment p0..p1 against a sphere. count is the number of crossings within
// the segment (a touching root counts twice); hit1 is the crossing of the
// larger segment parameter that lies within it (the exit when there are
// two), hit2 the entry when count is 2. With no crossing the result is true (count 0, no
// hit points) only when both ends lie strictly inside the sphere. A negative
// discriminant returns false and leaves count untouched.
bool IntersectSegmentSphere(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& centre,
                            float radius, int* count, D3DXVECTOR3* hit1, D3DXVECTOR3* hit2);

namespace qv {
// Result of IntersectRayTriangle.
constexpr int kRayTriangleMiss = 1;
constexpr int kRayTriangleHit = 3;
}  // namespace qv

// Ray from p0 along p1 - p0 against the triangle (a, b, c), both faces:
// qv::kRayTriangleMiss (outputs untouched) or qv::kRayTriangleHit. On a hit t is the
// ray distance in units of p1 - p0 and point the ray's point on the triangle;
// both are replaced by the exact crossing with the triangle's plane when it
// lies within the segment. A triangle beyond p1 gives t > 1: callers pass
// segments that span the whole visible depth.
int IntersectRayTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& a,
                         const D3DXVECTOR3& b, const D3DXVECTOR3& c, D3DXVECTOR3* point, float* t);

// Axis-aligned bounds of count points. Starts from (1e10, 1e10, 1e10) and
// (-1e10, -1e10, -1e10), which an empty array leaves as they are.
void ComputeBounds(const D3DXVECTOR3* points, int count, D3DXVECTOR3* minimum,
                   D3DXVECTOR3* maximum);
