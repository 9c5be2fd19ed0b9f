/*
 * Implements the D3DX vector, matrix, plane and colour functions for row vectors and row-major 4x4
 * float matrices; each writes through its output pointer and returns it. Where a result reads its
 * inputs more than once, it is built in a local, or the coordinates are copied first, before the
 * output is written, so the output may alias an input. Inverse and triangle intersection compute
 * in double and convert back to float. Colours convert between packed ARGB bytes and four 0..1
 * floats with clamping and rounding.
 */
#include "platform/d3d9/d3dx9_math.h"

#include <cmath>

// Reads 16 floats row by row: f[4] lands in m[1][0].
D3DXMATRIX::D3DXMATRIX(const float* f) : D3DMATRIX{} {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = f[r * 4 + c];
}

D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22,
                       float f23, float f24, float f31, float f32, float f33, float f34,
                       float f41, float f42, float f43, float f44)
    : D3DMATRIX{} {
  m[0][0] = f11; m[0][1] = f12; m[0][2] = f13; m[0][3] = f14;
  m[1][0] = f21; m[1][1] = f22; m[1][2] = f23; m[1][3] = f24;
  m[2][0] = f31; m[2][1] = f32; m[2][2] = f33; m[2][3] = f34;
  m[3][0] = f41; m[3][1] = f42; m[3][2] = f43; m[3][3] = f44;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& o) {
  D3DXMatrixMultiply(this, this, &o);
  return *this;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& o) const {
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, this, &o);
  return r;
}

// Exact element compare: 0 and -0 are equal, and a matrix holding NaN equals nothing, itself
// included.
bool D3DXMATRIX::operator==(const D3DXMATRIX& o) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m[r][c] != o.m[r][c]) return false;
  return true;
}

// Each byte is divided by 255: 0x80FF0000 gives a = 128 / 255 (about 0.502), r = 1, g = b = 0.
D3DXCOLOR::D3DXCOLOR(D3DCOLOR argb)
    : r(static_cast<float>((argb >> 16) & 0xff) / 255.0f),
      g(static_cast<float>((argb >> 8) & 0xff) / 255.0f),
      b(static_cast<float>(argb & 0xff) / 255.0f),
      a(static_cast<float>((argb >> 24) & 0xff) / 255.0f) {}

D3DXCOLOR::operator D3DCOLOR() const {
  // Clamps to 0..1 and rounds to nearest: 0.5 gives 0.5 * 255 + 0.5 = 128, and 1.2 gives 255.
  auto byte = [](float v) -> DWORD {
    if (!(v > 0.0f)) return 0;  // also catches NaN
    if (v >= 1.0f) return 255;
    return static_cast<DWORD>(v * 255.0f + 0.5f);
  };
  return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
  D3DXMATRIX r;  // out may alias either input
  // Row i of m1 dotted with column j of m2; with row vectors, v x m1 x m2 applies m1 first.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = m1->m[i][0] * m2->m[0][j] + m1->m[i][1] * m2->m[1][j] +
                  m1->m[i][2] * m2->m[2][j] + m1->m[i][3] * m2->m[3][j];
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m) {
  // Cofactor expansion in double: the camera inverts projection products
  // whose entries span several orders of magnitude.
  double a[16];
  // Copies m into a flat array, a[4 * row + col], before anything is written, which lets out alias
  // m.
  for (int i = 0; i < 16; ++i) a[i] = m->m[i / 4][i % 4];
  double inv[16];
  // Each inv entry is a signed 3x3 cofactor stored in transposed position, so inv is the adjugate
  // of m.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
           a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
           a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
           a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
           a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
            a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] +
           a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
           a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
            a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
            a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
           a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] +
           a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] -
            a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] +
            a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

  // Expands the determinant along the first row against the matching cofactors; it is stored even
  // when zero or not finite. Scaling(2, 4, 8) gives determinant 64 and inverse diagonal 0.5, 0.25,
  // 0.125.
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (determinant) *determinant = static_cast<float>(det);
  if (det == 0.0 || !std::isfinite(det)) return nullptr;
  const double r = 1.0 / det;
  for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = static_cast<float>(inv[i] * r);
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz) {
  *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return out;
}

// The offsets sit in the fourth row because a row vector (x, y, z, 1) picks that row up through
// its w of 1.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
  return out;
}

// With row vectors y' = y c - z s and z' = y s + z c, so a quarter turn takes (0, 1, 0) to (0, 0,
// 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return out;
}

// x' = x c + z s and z' = z c - x s, so a quarter turn takes (0, 0, 1) to (1, 0, 0).
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn,
                                       FLOAT zf) {
  // z' = q (z - zn) and w' = z, so depth z' / w' is 0 at zn and 1 at zf: with zn = 1 and zf = 101,
  // q = 1.01 and z = 101 gives 101 / 101. A fovy of pi / 2 gives yScale 1.
  const float yScale = 1.0f / std::tan(fovy * 0.5f);
  const float xScale = yScale / aspect;
  const float q = zf / (zf - zn);
  *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  // Depth is (z - zn) / (zf - zn) with w kept at 1, so zn = 0, zf = 100 maps z = 50 to 0.5; x in
  // -w/2..w/2 and y in -h/2..h/2 map to -1..1.
  const float q = 1.0f / (zf - zn);
  *out = D3DXMATRIX(2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, q, 0, 0, 0, -zn * q, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  // z points from eye to at, x = up x z and y = z x x. The axes fill the matrix columns, and the
  // fourth row holds -axis . eye, so eye maps to the origin. With up parallel to the view
  // direction the cross product is zero and x and y both come out zero.
  D3DXVECTOR3 zaxis = *at - *eye;
  D3DXVec3Normalize(&zaxis, &zaxis);
  D3DXVECTOR3 xaxis;
  D3DXVec3Cross(&xaxis, up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  D3DXVECTOR3 yaxis;
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0, xaxis.y, yaxis.y, zaxis.y, 0, xaxis.z, yaxis.z,
                    zaxis.z, 0, -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye),
                    -D3DXVec3Dot(&zaxis, eye), 1);
  return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v,
                                    const D3DXMATRIX* m) {
  // The coordinates are copied first so out may alias v; the result is divided by the w of the
  // fourth column, so a w of 2 halves each coordinate.
  const float x = v->x, y = v->y, z = v->z;
  const float rx = x * m->m[0][0] + y * m->m[1][0] + z * m->m[2][0] + m->m[3][0];
  const float ry = x * m->m[0][1] + y * m->m[1][1] + z * m->m[2][1] + m->m[3][1];
  const float rz = x * m->m[0][2] + y * m->m[1][2] + z * m->m[2][2] + m->m[3][2];
  const float rw = x * m->m[0][3] + y * m->m[1][3] + z * m->m[2][3] + m->m[3][3];
  const float inv = 1.0f / rw;
  *out = D3DXVECTOR3(rx * inv, ry * inv, rz * inv);
  return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v,
                                     const D3DXMATRIX* m) {
  // Only the upper 3x3 is used; the fourth row (translation) and the fourth column play no part.
  const float x = v->x, y = v->y, z = v->z;
  *out = D3DXVECTOR3(x * m->m[0][0] + y * m->m[1][0] + z * m->m[2][0],
                     x * m->m[0][1] + y * m->m[1][1] + z * m->m[2][1],
                     x * m->m[0][2] + y * m->m[1][2] + z * m->m[2][2]);
  return out;
}

FLOAT D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3LengthSq(v)); }

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  // Only an exact zero length is special-cased; any other length, however small, is divided
  // through.
  const float len = D3DXVec3Length(v);
  if (len == 0.0f) {
    *out = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  } else {
    *out = *v / len;
  }
  return out;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                     a->x * b->y - a->y * b->x);
  return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = *a + *b;
  return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = *a - *b;
  return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, FLOAT s) {
  *out = *v * s;
  return out;
}

// d = -point . normal, so PlaneDotCoord of the point itself is 0; the normal is used as given, not
// normalised.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point,
                                    const D3DXVECTOR3* normal) {
  *out = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
  return out;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                               const D3DXVECTOR3* p3) {
  // The normal is e1 x e2, so the order of the points picks the side. Collinear or repeated points
  // give a zero normal, and then a, b, c and d all come out zero.
  const D3DXVECTOR3 e1 = *p2 - *p1;
  const D3DXVECTOR3 e2 = *p3 - *p1;
  D3DXVECTOR3 n;
  D3DXVec3Cross(&n, &e1, &e2);
  D3DXVec3Normalize(&n, &n);
  return D3DXPlaneFromPointNormal(out, p1, &n);
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
  // d is scaled with a, b and c, so the plane keeps the same points: (0, 0, 2, -4), the plane z =
  // 2, becomes (0, 0, 1, -2).
  const float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  if (len == 0.0f) {
    *out = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
  } else {
    const float r = 1.0f / len;
    *out = D3DXPLANE(p->a * r, p->b * r, p->c * r, p->d * r);
  }
  return out;
}

BOOL D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                      const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir, FLOAT* u, FLOAT* v,
                      FLOAT* dist) {
  // Moller-Trumbore in double: picking rays are 1000 units long against
  // one-unit terrain cells, where float cancellation loses the edges.
  const double e1[3] = {double(p1->x) - p0->x, double(p1->y) - p0->y, double(p1->z) - p0->z};
  const double e2[3] = {double(p2->x) - p0->x, double(p2->y) - p0->y, double(p2->z) - p0->z};
  const double d[3] = {rayDir->x, rayDir->y, rayDir->z};
  // det = e1 . (dir x e2). Its sign is never tested, so either face can be hit; bu weighs p1 and
  // bv weighs p2. For p0 = (0, 0, 0), p1 = (1, 0, 0), p2 = (0, 1, 0) and a ray from (0.25, 0.25,
  // -1) along (0, 0, 1): det = -1, bu = 0.25, bv = 0.25, distance 1.
  const double pv[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                        d[0] * e2[1] - d[1] * e2[0]};
  const double det = e1[0] * pv[0] + e1[1] * pv[1] + e1[2] * pv[2];
  if (det == 0.0) return FALSE;  // ray parallel to the plane, or a degenerate triangle
  const double inv = 1.0 / det;
  const double t[3] = {double(rayPos->x) - p0->x, double(rayPos->y) - p0->y,
                       double(rayPos->z) - p0->z};
  const double bu = (t[0] * pv[0] + t[1] * pv[1] + t[2] * pv[2]) * inv;
  if (bu < 0.0 || bu > 1.0) return FALSE;
  const double q[3] = {t[1] * e1[2] - t[2] * e1[1], t[2] * e1[0] - t[0] * e1[2],
                       t[0] * e1[1] - t[1] * e1[0]};
  const double bv = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
  if (bv < 0.0 || bu + bv > 1.0) return FALSE;
  const double distance = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
  // A hit exactly at the ray's origin, distance 0, still counts.
  if (distance < 0.0) return FALSE;  // behind the ray's origin
  if (u) *u = static_cast<float>(bu);
  if (v) *v = static_cast<float>(bv);
  if (dist) *dist = static_cast<float>(distance);
  return TRUE;
}
