#include "graphics/rts_camera_controller.h"

#include "graphics/input_mapper.h"
#include "graphics/camera.h"

namespace {

// First action wins; a chosen acceleration clears a velocity of the opposite
// sign, and an axis with neither action held stops at once (no gliding).
void DriveAxis(MotionController& c, bool first, float firstAcceleration, bool second,
               float secondAcceleration) {
  if (!first && !second) {
    c.acceleration = 0.0f;
    c.velocity = 0.0f;
    return;
  }
  c.acceleration = first ? firstAcceleration : secondAcceleration;
  if ((c.acceleration > 0.0f && c.velocity < 0.0f) ||
      (c.acceleration < 0.0f && c.velocity > 0.0f)) {
    c.velocity = 0.0f;
  }
}

}  // namespace

namespace qv {

D3DXMATRIX CameraMotionView(const CameraMotion& motion) {
  D3DXMATRIX view, m;
  D3DXMatrixTranslation(&view, -motion.X.value, -motion.Y.value, -motion.Z.value);
  D3DXMatrixRotationY(&m, motion.RotateY.value);
  D3DXMatrixMultiply(&view, &view, &m);
  D3DXMatrixRotationX(&m, -motion.Tilt.value);
  D3DXMatrixMultiply(&view, &view, &m);
  return view;
}

float SnapAngle(float angle, int steps) {
  const float a = WrapAngle(angle);
  const int k = static_cast<int>(a / qv::kTwoPi * static_cast<float>(steps) + 0.5f);
  float snapped = WrapAngle(static_cast<float>(k) * (1.0f / static_cast<float>(steps)) * qv::kTwoPi);
  if (snapped > qv::kPi) snapped -= qv::kTwoPi;
  return snapped;
}

}  // namespace qv

RtsCamera::RtsCamera() {
  motion_ = DefaultCameraMotion;
  motion_.Register();
}

RtsCamera::~RtsCamera() { motion_.Unregister(); }

void RtsCamera::SetupView(Camera& camera) { camera.SetView(qv::CameraMotionView(motion_)); }

void RtsCamera::HandleInput(CountedPtr<InputMapper> mapper) {
  if (!mapper) return;
  const bool* held = mapper->m_boActionFlags;
  CameraMotion& m = motion_;
  DriveAxis(m.X, held[kActionLeft], m.X.negativeAcceleration, held[kActionRight],
            m.X.positiveAcceleration);
  DriveAxis(m.Z, held[kActionForward], m.Z.positiveAcceleration, held[kActionBack],
            m.Z.negativeAcceleration);
  DriveAxis(m.Y, held[kActionRise], m.Y.positiveAcceleration, held[kActionSink],
            m.Y.negativeAcceleration);
  DriveAxis(m.Tilt, held[kActionTiltUp], m.Tilt.positiveAcceleration, held[kActionTiltDown],
            m.Tilt.negativeAcceleration);
  DriveAxis(m.RotateY, held[kActionTurnLeft], m.RotateY.positiveAcceleration,
            held[kActionTurnRight], m.RotateY.negativeAcceleration);

  if (held[kActionReset]) {
    m.Unregister();
    m = DefaultCameraMotion;
    m.Register();
  }
  if (held[kActionAlign]) {
    m.RotateY.value = qv::SnapAngle(m.RotateY.value, 8);
    m.Tilt.value = qv::SnapAngle(m.Tilt.value, 16);
  }
  D3DXVECTOR2 position, delta;
  if (mapper->QueryAction(kActionHeight, &position, &delta)) {
    m.Y.velocity = 0.0f;
    m.Y.acceleration = 0.0f;
    m.Y.value += delta.y;
  }
  mapper.Release();
}
