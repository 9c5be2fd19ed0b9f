#pragma once
#include <cstdint>

#include "foundation/dyn_array.h"
#include "graphics/camera_motion.h"

// One point of the demonstration's camera path. The heading travels as its
// cosine and sine so that interpolation never runs the long way round.
struct SplinePoint {
  float X = 0.0f;
  float Y = 0.0f;
  float Z = 0.0f;
  float Tilt = 0.0f;
  float CosRotateY = 0.0f;
  float SinRotateY = 0.0f;
  float Speed = 0.0f;
};

// Reserve(n) makes room for exactly n points (nothing when n is 0, or n is
// not above the count and storage exists); a failed allocation drops the
// storage (Data() null).
using SplinePointArray = DynArray<SplinePoint>;

// The recorded camera keys: complete camera motions, of which the values of
// X, Y, Z, RotateY and Tilt and the Speed field make the path.
class CameraKeyList {
 public:
  int Count() const { return keys_.Count(); }
  int Capacity() const { return keys_.Capacity(); }
  // No range check.
  CameraMotion& operator[](int i) { return keys_[i]; }
  const CameraMotion& operator[](int i) const { return keys_[i]; }

  // Removes key i; later keys move down one. Out of range: nothing.
  void Erase(int i);
  // Nothing when n <= 0 or, with storage, n is not above the capacity; else
  // storage for 2n + 8 keys with the held keys copied. A failed allocation
  // empties the list.
  void Reserve(int n);
  // Key i becomes a copy of key; the list first grows to i + 1 (new keys in
  // between are default records) when i is beyond the count. False when i
  // is negative or there was no room.
  bool Set(int i, const CameraMotion& key);
  // A copy of key at i, the keys from i moving up one; i at or beyond the
  // count: Set. False when i is negative or there was no room.
  bool Insert(int i, const CameraMotion& key);
  void Free() { keys_.Free(); }

 private:
  DynArray<CameraMotion> keys_;
};

// Cox-de Boor recursion for the basis function i of order k over integer
// knots, in double precision; the half-open order-1 basis is 1 on
// knots[i] <= t < knots[i + 1]. Reads knots[i] .. knots[i + k].
double BSplineBasis(int i, int k, const int32_t* knots, double t);
// Sum over i = 0 .. n (n + 1 points) of the basis times points[i], per
// component. knots holds n + k + 1 values.
SplinePoint EvaluateBSpline(const SplinePoint* points, const int32_t* knots, int n, int k, double t);
// m samples (m >= 2) over t in [0, n - k + 2]: out[j] at t = j (n - k + 2) / (m - 1)
// for j < m - 1, and out[m - 1] = points[n] (the basis is 0 at the very end).
void SampleBSpline(const SplinePoint* points, const int32_t* knots, int n, int k, SplinePoint* out,
                   int m);

namespace qv {

// The n + 4 knots of the closed quadratic path through n keys (n + 1 control
// points): 0 for i < 3, i - 2 for 3 <= i <= n, n - 1 above. The path runs
// over t in [0, n - 1] and starts and ends exactly at the first key.
void FillClosedPathKnots(int n, int32_t* knots);

// The control point of a camera key.
SplinePoint SplinePointFromKey(const CameraMotion& key);

// The camera path of the self-running demonstration: the keys, the closed
// quadratic B-spline built through them when the demonstration starts,
// sampled densely, and the walk of the live camera along the samples at a
// constant speed scaled by the keys' Speed. CinematicData carries these
// fields first after its camera-motion template.
class CinematicCameraPath {
 public:
  static constexpr int kSamplesPerControlPoint = 100;

  // The camera part of CinematicData::Clear: current key -1, CameraSpeed 10,
  // speed factor 1, segment distance 0, sample index -1, keys, control
  // points and samples emptied.
  void Clear();

  // Builds the path from the keys: with fewer than 4 keys there is none
  // (sample count 0). Sample index -1. A failed allocation leaves no path.
  void BuildPath();

  // Moves the camera dt seconds along the samples (a closed loop) at
  // CameraSpeed x the interpolated key speed: X, Y, Z, Tilt, RotateY and
  // Speed of `camera` are set to the point on the sample polyline. Fewer
  // than 2 samples, or no positive distance to go: nothing. A frame that
  // would wrap the loop a third time leaves the camera where it is.
  void MoveCamera(CameraMotion& camera, float dt);

  int32_t m_nCurrentKey = -1;
  CameraKeyList m_Keys;
  float m_fCameraSpeed = 10.0f;  // path distance per second at speed factor 1
  float m_fSpeedFactor = 1.0f;   // Speed interpolated at the camera's place
  float m_fSegmentDistance = 0.0f;  // how far the camera is past the current sample
  int32_t m_nSampleIndex = -1;      // -1 before the first step
  SplinePointArray m_ControlPoints;
  SplinePointArray m_Samples;
};

}  // namespace qv
