#include "graphics/intersection.h"

#include <cmath>

namespace {

struct Vec3d {
  double x, y, z;
};

Vec3d ToDouble(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

double Dot(const Vec3d& a, const Vec3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// p0 + t d, stored as floats.
D3DXVECTOR3 PointAt(const Vec3d& p0, const Vec3d& d, double t) {
  return D3DXVECTOR3(static_cast<float>(p0.x + t * d.x), static_cast<float>(p0.y + t * d.y),
                     static_cast<float>(p0.z + t * d.z));
}

double PlaneDistance(const D3DXPLANE& plane, const Vec3d& p) {
  return double{plane.a} * p.x + double{plane.b} * p.y + double{plane.c} * p.z + double{plane.d};
}

// The crossing parameter of the line p0..p1 with the plane; false when the
// line is (nearly) parallel, so a tiny denominator never blows t up.
bool LinePlaneParameter(const Vec3d& p0, const Vec3d& p1, const D3DXPLANE& plane, double* t) {
  const double d0 = PlaneDistance(plane, p0);
  const double d1 = PlaneDistance(plane, p1);
  const double denominator = d0 - d1;
  if (denominator > -1e-12 && denominator < 1e-12) return false;
  *t = d0 / denominator;
  return true;
}

}  // namespace

bool IntersectLinePlane(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXPLANE& plane,
                        D3DXVECTOR3* point) {
  const Vec3d a = ToDouble(p0);
  const Vec3d b = ToDouble(p1);
  double t = 0.0;
  if (!LinePlaneParameter(a, b, plane, &t)) return false;
  *point = PointAt(a, Sub(b, a), t);
  return true;
}

bool IntersectSegmentPlane(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXPLANE& plane,
                           D3DXVECTOR3* point, float* t) {
  const Vec3d a = ToDouble(p0);
  const Vec3d b = ToDouble(p1);
  double s = 0.0;
  if (!LinePlaneParameter(a, b, plane, &s)) return false;
  if (s < 0.0 || s > 1.0) return false;
  *point = PointAt(a, Sub(b, a), s);
  *t = static_cast<float>(s);
  return true;
}

bool IntersectSegmentSphere(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& centre,
                            float radius, int* count, D3DXVECTOR3* hit1, D3DXVECTOR3* hit2) {
  const Vec3d start = ToDouble(p0);
  const Vec3d d = Sub(ToDouble(p1), start);
  const Vec3d m = Sub(start, ToDouble(centre));
  const double r2 = double{radius} * radius;
  const double a = Dot(d, d);
  const double b = 2.0 * Dot(m, d);
  const double discriminant = b * b - 4.0 * a * (Dot(m, m) - r2);
  if (discriminant < 0.0) return false;

  // A zero-length segment (a = 0) has no roots to count: only the inside
  // test below decides.
  int found = 0;
  double first = 0.0;
  double t2 = 0.0;
  if (a > 0.0) {
    const double s = std::sqrt(discriminant);
    const double t1 = (s - b) / (2.0 * a);
    t2 = (-b - s) / (2.0 * a);
    if (t1 >= 0.0 && t1 <= 1.0) {
      found = 1;
      first = t1;
    }
    if (t2 >= 0.0 && t2 <= 1.0) {
      if (found == 0) first = t2;
      ++found;
    }
  }
  *count = found;
  if (found >= 1) {
    *hit1 = PointAt(start, d, first);
    if (found == 2) *hit2 = PointAt(start, d, t2);
    return true;
  }
  const Vec3d m1 = Sub(ToDouble(p1), ToDouble(centre));
  return Dot(m, m) < r2 && Dot(m1, m1) < r2;
}

int IntersectRayTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& a,
                         const D3DXVECTOR3& b, const D3DXVECTOR3& c, D3DXVECTOR3* point, float* t) {
  const D3DXVECTOR3 direction = p1 - p0;
  float u = 0.0f, v = 0.0f, distance = 0.0f;
  if (!D3DXIntersectTri(&a, &b, &c, &p0, &direction, &u, &v, &distance)) return qv::kRayTriangleMiss;
  *t = distance;
  // The point on the triangle along the ray; it stays when the triangle lies
  // beyond the segment's end.
  *point = a + (b - a) * u + (c - a) * v;

  // The library's barycentric point can drift on long pick segments; the
  // crossing with the triangle's plane is exact where it lies on the segment.
  const Vec3d va = ToDouble(a);
  const Vec3d e1 = Sub(ToDouble(b), va);
  const Vec3d e2 = Sub(ToDouble(c), va);
  Vec3d n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  const double length = std::sqrt(Dot(n, n));
  if (length > 0.0) n = {n.x / length, n.y / length, n.z / length};
  const D3DXPLANE plane(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z),
                        static_cast<float>(-Dot(n, va)));
  IntersectSegmentPlane(p0, p1, plane, point, t);
  return qv::kRayTriangleHit;
}

void ComputeBounds(const D3DXVECTOR3* points, int count, D3DXVECTOR3* minimum,
                   D3DXVECTOR3* maximum) {
  *minimum = D3DXVECTOR3(1e10f, 1e10f, 1e10f);
  *maximum = D3DXVECTOR3(-1e10f, -1e10f, -1e10f);
  for (int i = 0; i < count; ++i) {
    const D3DXVECTOR3& p = points[i];
    if (p.x < minimum->x) minimum->x = p.x;
    if (p.x > maximum->x) maximum->x = p.x;
    if (p.y < minimum->y) minimum->y = p.y;
    if (p.y > maximum->y) maximum->y = p.y;
    if (p.z < minimum->z) minimum->z = p.z;
    if (p.z > maximum->z) maximum->z = p.z;
  }
}
