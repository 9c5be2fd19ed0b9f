/*
 * Keeps the demonstration's camera keys, builds a closed quadratic B-spline through them and walks
 * the camera along it. CameraKeyList edits the keys in place by shifting copies and grows its
 * storage through Reserve. BuildPath turns each key into a control point, repeats the first point
 * at the end, fills the knots and samples the curve into m_Samples, evaluating the Cox-de Boor
 * basis for each sample. MoveCamera then consumes distance along the straight segments between
 * samples, keeping the sample index and the distance past it between calls. BuildPath resets the
 * index to -1, so the next walk restarts at sample 0.
 */
#include "app/cinematic_camera_path.h"

#include <cmath>
#include <cstdint>

void CameraKeyList::Erase(int i) {
  const int count = keys_.Count();
  if (i < 0 || i >= count) return;
  for (int j = i; j + 1 < count; ++j) keys_[j] = keys_[j + 1];
  keys_.SetCount(count - 1);
}

void CameraKeyList::Reserve(int n) {
  if (n <= 0 || (keys_.Data() && n <= keys_.Capacity())) return;
  keys_.Grow(n);
  // Grow keeps the old storage when 2n + 8 cannot be counted; either way
  // there is no room for n, which is an allocation failure here.
  if (!keys_.Data() || keys_.Capacity() < n) keys_.Free();
}

bool CameraKeyList::Set(int i, const CameraMotion& key) {
  if (i < 0) return false;
  const int count = keys_.Count();
  if (i >= count) {
    const CameraMotion copy(key);  // key may live in the storage Reserve replaces
    Reserve(i + 1);
    if (!keys_.Data() || keys_.Capacity() <= i) return false;
    // Keys between the old count and i become default records, so no stale entries remain.
    // Example: with count 2, Set(5) makes keys 2..4 default, key 5 the copy, and the count 6.
    for (int j = count; j < i; ++j) keys_[j] = CameraMotion();
    keys_.SetCount(i + 1);
    keys_[i] = copy;
    return true;
  }
  keys_[i] = key;
  return true;
}

bool CameraKeyList::Insert(int i, const CameraMotion& key) {
  if (i < 0) return false;
  const int count = keys_.Count();
  if (i >= count) return Set(i, key);
  const CameraMotion copy(key);
  Reserve(count + 1);
  if (!keys_.Data() || keys_.Capacity() <= count) return false;
  // The shift runs from the top down so each key is read before it is overwritten; the count rises
  // only once the new key is in place.
  for (int j = count; j > i; --j) keys_[j] = keys_[j - 1];
  keys_[i] = copy;
  keys_.SetCount(count + 1);
  return true;
}

double BSplineBasis(int i, int k, const int32_t* knots, double t) {
  if (k == 1) return (knots[i] <= t && t < knots[i + 1]) ? 1.0 : 0.0;
  // A zero-width span contributes nothing: the flat tests skip the term whose denominator would be
  // 0, which is how the repeated end knots are handled.
  const bool leftFlat = knots[i + k - 1] == knots[i];
  const bool rightFlat = knots[i + k] == knots[i + 1];
  double result = 0.0;
  if (!leftFlat) {
    result += (t - knots[i]) / (knots[i + k - 1] - knots[i]) * BSplineBasis(i, k - 1, knots, t);
  }
  if (!rightFlat) {
    result += (knots[i + k] - t) / (knots[i + k] - knots[i + 1]) *
              BSplineBasis(i + 1, k - 1, knots, t);
  }
  return result;
}

SplinePoint EvaluateBSpline(const SplinePoint* points, const int32_t* knots, int n, int k,
                            double t) {
  // One accumulator per SplinePoint field, summed in double and narrowed to float once.
  double sum[7] = {};
  for (int i = 0; i <= n; ++i) {
    // The basis is exactly 0 outside [knots[i], knots[i + k]): skip the recursion.
    if (t < knots[i] || t >= knots[i + k]) continue;
    const double w = BSplineBasis(i, k, knots, t);
    const SplinePoint& p = points[i];
    sum[0] += w * p.X;
    sum[1] += w * p.Y;
    sum[2] += w * p.Z;
    sum[3] += w * p.Tilt;
    sum[4] += w * p.CosRotateY;
    sum[5] += w * p.SinRotateY;
    sum[6] += w * p.Speed;
  }
  SplinePoint r;
  r.X = static_cast<float>(sum[0]);
  r.Y = static_cast<float>(sum[1]);
  r.Z = static_cast<float>(sum[2]);
  r.Tilt = static_cast<float>(sum[3]);
  r.CosRotateY = static_cast<float>(sum[4]);
  r.SinRotateY = static_cast<float>(sum[5]);
  r.Speed = static_cast<float>(sum[6]);
  return r;
}

void SampleBSpline(const SplinePoint* points, const int32_t* knots, int n, int k, SplinePoint* out,
                   int m) {
  if (m < 2) return;
  // Example: n = 4 keys with k = 3 gives t over [0, 3], and 500 samples step by 3/499. The last
  // sample is copied directly because the half-open basis makes every term 0 at the end.
  const double step = static_cast<double>(n - k + 2) / static_cast<double>(m - 1);
  for (int j = 0; j < m - 1; ++j) out[j] = EvaluateBSpline(points, knots, n, k, j * step);
  out[m - 1] = points[n];
}

namespace qv {

void FillClosedPathKnots(int n, int32_t* knots) {
  // Example for n = 4: the knots are 0,0,0,1,2,3,3,3 (8 values), which clamps the curve to its
  // first and last control points.
  for (int i = 0; i < n + 4; ++i) knots[i] = i < 3 ? 0 : (i <= n ? i - 2 : n - 1);
}

SplinePoint SplinePointFromKey(const CameraMotion& key) {
  SplinePoint p;
  p.X = key.X.value;
  p.Y = key.Y.value;
  p.Z = key.Z.value;
  p.Tilt = key.Tilt.value;
  p.CosRotateY = std::cos(key.RotateY.value);
  p.SinRotateY = std::sin(key.RotateY.value);
  p.Speed = key.Speed;
  return p;
}

void CinematicCameraPath::Clear() {
  m_nCurrentKey = -1;
  m_fCameraSpeed = 10.0f;
  m_fSpeedFactor = 1.0f;
  m_fSegmentDistance = 0.0f;
  m_nSampleIndex = -1;
  m_Keys.Free();
  m_ControlPoints.Free();
  m_Samples.Free();
}

void CinematicCameraPath::BuildPath() {
  constexpr int kOrder = 3;
  m_nSampleIndex = -1;
  m_Samples.SetCount(0);
  const int n = m_Keys.Count();
  if (n < 4) return;
  const int64_t sampleCount = (int64_t{n} + 1) * kSamplesPerControlPoint;
  // With 100 samples per point, (n + 1) x 100 must fit in int32, so n can be at most 21,474,835.
  if (sampleCount > INT32_MAX) return;  // more keys than a path can hold

  m_ControlPoints.Reserve(n + 1);
  // A failed reservation leaves the control points at count 0, so no half-built set survives.
  if (!m_ControlPoints.Data() || m_ControlPoints.Capacity() < n + 1) {
    m_ControlPoints.SetCount(0);
    return;
  }
  for (int i = 0; i < n; ++i) m_ControlPoints[i] = SplinePointFromKey(m_Keys[i]);
  // Point n repeats key 0, so the clamped curve ends where it began.
  m_ControlPoints[n] = m_ControlPoints[0];  // closes the loop
  m_ControlPoints.SetCount(n + 1);

  DynArray<int32_t> knots;
  knots.Reserve(n + 4);
  const int m = static_cast<int>(sampleCount);
  m_Samples.Reserve(m);
  // Samples are written through Data() before SetCount, so the knot buffer and room for all m
  // samples must exist first.
  if (!knots.Data() || !m_Samples.Data() || m_Samples.Capacity() < m) {
    m_Samples.SetCount(0);
    return;
  }
  FillClosedPathKnots(n, knots.Data());
  SampleBSpline(m_ControlPoints.Data(), knots.Data(), n, kOrder, m_Samples.Data(), m);
  m_Samples.SetCount(m);
}

void CinematicCameraPath::MoveCamera(CameraMotion& camera, float dt) {
  const int count = m_Samples.Count();
  if (count < 2 || !m_Samples.Data()) return;
  // An index of -1 (after BuildPath) restarts at the first sample with no carried distance. An
  // index past the end, after a rebuild gave fewer samples, wraps to 0 but keeps the carried
  // distance.
  if (m_nSampleIndex < 0) {
    m_nSampleIndex = 0;
    m_fSegmentDistance = 0.0f;
  } else if (m_nSampleIndex >= count) {
    m_nSampleIndex = 0;
  }
  // The distance to cover from sample i is this frame's travel plus what was already past it.
  // Example: speed 10, factor 1, dt 0.1 and 0.5 carried give d = 1.5.
  float d = m_fCameraSpeed * m_fSpeedFactor * dt + m_fSegmentDistance;
  if (!(d > 0.0f)) return;  // also a NaN distance: nothing to walk

  int wraps = 0;
  for (;;) {
    const int i = m_nSampleIndex;
    const int j = i + 1 < count ? i + 1 : 0;
    const SplinePoint& a = m_Samples[i];
    const SplinePoint& b = m_Samples[j];
    const float dx = b.X - a.X, dy = b.Y - a.Y, dz = b.Z - a.Z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Whole segments are consumed until d lands inside one. On the third wrap the walk returns
    // with the index at 0 and the carried distance unchanged.
    if (d > length) {
      d -= length;
      if (++m_nSampleIndex >= count) {
        m_nSampleIndex = 0;
        if (++wraps >= 3) return;
      }
      continue;
    }
    // f lies in (0, 1]: the fraction of segment a→b, used to interpolate each field linearly.
    const float f = d / length;
    camera.X.value = a.X + f * dx;
    camera.Y.value = a.Y + f * dy;
    camera.Z.value = a.Z + f * dz;
    const float speed = a.Speed + f * (b.Speed - a.Speed);
    camera.Speed = speed;
    // The interpolated speed also scales the next frame's distance.
    m_fSpeedFactor = speed;
    camera.Tilt.value = a.Tilt + f * (b.Tilt - a.Tilt);
    float c = a.CosRotateY + f * (b.CosRotateY - a.CosRotateY);
    float s = a.SinRotateY + f * (b.SinRotateY - a.SinRotateY);
    // Keys half a turn apart can meet at a zero vector; it has no direction
    // to normalise (atan2 then gives heading 0 instead of NaN).
    const float headingLength = std::sqrt(c * c + s * s);
    if (headingLength > 0.0f && std::isfinite(headingLength)) {
      c /= headingLength;
      s /= headingLength;
    }
    camera.RotateY.value = std::atan2(s, c);
    // Stores how far past sample i the camera stands, so the next frame continues from here.
    m_fSegmentDistance = d;
    return;
  }
}

}  // namespace qv
