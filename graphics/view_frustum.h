#pragma once
#include "platform/d3d9/d3dx9_math.h"

// Six-plane volume: the camera's view volume for culling and the selection
// volume of a screen rectangle. Plane normals are of unit length and point
// into the volume, so a x + b y + c z + d is the signed distance of a point,
// positive inside. A plain value, copied by assignment.
struct Frustum {
  enum Plane { kLeft = 0, kRight, kTop, kBottom, kNear, kFar, kPlaneCount };

  // Corners in the order of the unit clip box (x, y, depth): 0 (-1,-1,0),
  // 1 (1,-1,0), 2 (-1,1,0), 3 (1,1,0), then 4-7 the same on depth 1. Corners
  // 0-3 lie on the near plane, 4-7 on the far plane.
  D3DXVECTOR3 corners[8];
  D3DXPLANE planes[kPlaneCount];

  // The volume that matrix m (world x view x projection) maps onto the clip
  // box. A singular m gives undefined corners; the planes are still set.
  void FromMatrix(const D3DXMATRIX& m);
  // The volume with these eight corners, numbered as above.
  void FromCorners(const D3DXVECTOR3 (&c)[8]);

  // False as soon as one plane (left, right, top, bottom, near, far) puts
  // the centre more than radius outside; a sphere touching or crossing a
  // plane counts as inside.
  bool IsSphereInside(const D3DXVECTOR3& centre, float radius) const {
    for (const D3DXPLANE& p : planes) {
      if (p.a * centre.x + p.b * centre.y + p.c * centre.z + p.d < -radius) return false;
    }
    return true;
  }
};

// Scales v in place to unit length; a zero vector stays zero.
void NormalizeVec3(D3DXVECTOR3& v);
// Divides a, b, c and d by the length of (a, b, c); no guard for a zero normal.
void NormalizePlane(D3DXPLANE& p);
