#include "graphics/view_frustum.h"

#include <cmath>

namespace {

constexpr float kClipCorners[8][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0},
                                      {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};

// Column j of m as a plane (m1j, m2j, m3j, m4j).
D3DXPLANE Column(const D3DXMATRIX& m, int j) {
  return D3DXPLANE(m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]);
}

D3DXPLANE Add(const D3DXPLANE& p, const D3DXPLANE& q) {
  return D3DXPLANE(p.a + q.a, p.b + q.b, p.c + q.c, p.d + q.d);
}

D3DXPLANE Sub(const D3DXPLANE& p, const D3DXPLANE& q) {
  return D3DXPLANE(p.a - q.a, p.b - q.b, p.c - q.c, p.d - q.d);
}

}  // namespace

void NormalizeVec3(D3DXVECTOR3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0.0f) return;  // no direction to keep: stay zero rather than NaN
  const float inverse = 1.0f / length;
  v.x *= inverse;
  v.y *= inverse;
  v.z *= inverse;
}

void NormalizePlane(D3DXPLANE& p) {
  const float inverse = 1.0f / std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
  p.a *= inverse;
  p.b *= inverse;
  p.c *= inverse;
  p.d *= inverse;
}

void Frustum::FromMatrix(const D3DXMATRIX& m) {
  D3DXMATRIX inverse;
  D3DXMatrixInverse(&inverse, nullptr, &m);
  for (int i = 0; i < 8; ++i) {
    const D3DXVECTOR3 clip(kClipCorners[i]);
    D3DXVec3TransformCoord(&corners[i], &clip, &inverse);
  }

  // A clip-space point lies inside when -w <= x <= w, -w <= y <= w and
  // 0 <= z <= w; each inequality is a plane of the world point times a column.
  const D3DXPLANE c1 = Column(m, 0), c2 = Column(m, 1), c3 = Column(m, 2), c4 = Column(m, 3);
  planes[kLeft] = Add(c4, c1);
  planes[kRight] = Sub(c4, c1);
  planes[kTop] = Sub(c4, c2);
  planes[kBottom] = Add(c4, c2);
  planes[kNear] = c3;
  planes[kFar] = Sub(c4, c3);
  for (D3DXPLANE& p : planes) NormalizePlane(p);
}

void Frustum::FromCorners(const D3DXVECTOR3 (&c)[8]) {
  for (int i = 0; i < 8; ++i) corners[i] = c[i];
  D3DXPlaneFromPoints(&planes[kLeft], &c[2], &c[6], &c[4]);
  D3DXPlaneFromPoints(&planes[kRight], &c[7], &c[3], &c[5]);
  D3DXPlaneFromPoints(&planes[kTop], &c[2], &c[3], &c[6]);
  D3DXPlaneFromPoints(&planes[kBottom], &c[1], &c[0], &c[4]);
  D3DXPlaneFromPoints(&planes[kNear], &c[0], &c[1], &c[2]);
  D3DXPlaneFromPoints(&planes[kFar], &c[6], &c[7], &c[5]);
}
