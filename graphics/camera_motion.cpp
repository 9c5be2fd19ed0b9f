/*
 * Keeps the process-wide intrusive lists of registered camera controllers and steps them each
 * frame. Register pushes a motion's five controllers, and the motion itself, onto the heads of
 * three lists. UpdateMotionControllers advances every linear controller, then every angle
 * controller. It then lets each motion turn its X and Z movement by the heading and clamp it to
 * its rectangle. ApplyHeading must run after the controllers have moved, because it measures the
 * frame's change from lastX and lastZ.
 */
#include "graphics/camera_motion.h"

#include <cassert>
#include <cmath>

constinit MotionController* LinearControllerList = nullptr;
constinit AngleController* AngleControllerList = nullptr;
constinit CameraMotion* CameraMotionList = nullptr;

constinit CameraMotion DefaultCameraMotion(
    qv::MotionControllerParameters{1.0f, 128.0f, -128.0f, 1000.0f, -1000.0f, 128.0f, -64.0f, 320.0f},
    qv::MotionControllerParameters{1.0f, 64.0f, -64.0f, 1000.0f, -1000.0f, 0.0f, -64.0f, 320.0f},
    qv::MotionControllerParameters{1.0f, 32.0f, -32.0f, 500.0f, -500.0f, 64.0f, 0.0f, 1000.0f},
    qv::MotionControllerParameters{qv::kHalfPi, qv::kPi, -qv::kPi, qv::kQuarterPi, -qv::kQuarterPi, 0.0f, -qv::kPi, qv::kPi},
    qv::MotionControllerParameters{qv::kHalfPi, qv::kPi, -qv::kPi, qv::kQuarterPi, -qv::kQuarterPi, qv::kQuarterPi,
                               -qv::kQuarterPi, qv::kHalfPi});

namespace {

template <class T>
void PushFront(T*& head, T* node) {
  // The old head gets node as its predecessor, then node becomes the head; an empty list simply
  // takes node.
  if (head) head->InsertBefore(node);
  head = node;
}

template <class T>
void Remove(T*& head, T* node) {
  // When the head itself is removed, the head passes to its successor first, so the list never
  // points at an unlinked node.
  if (head == node) head = static_cast<T*>(node->Next());
  node->Unlink();
}

void CopyValue(MotionController& to, const MotionController& from) { to.value = from.value; }

}  // namespace

CameraMotion& CameraMotion::operator=(const CameraMotion& other) {
  // Without this guard, self-assignment would clear the links of a registered record.
  if (this == &other) return *this;
  X = other.X;
  Z = other.Z;
  Y = other.Y;
  RotateY = other.RotateY;
  Tilt = other.Tilt;
  lastX = other.lastX;
  lastZ = other.lastZ;
  minX = other.minX;
  maxX = other.maxX;
  minZ = other.minZ;
  maxZ = other.maxZ;
  Speed = other.Speed;
  next_ = nullptr;
  previous_ = nullptr;
  return *this;
}

void CameraMotion::CopyTargets(const CameraMotion& source) {
  CopyValue(X, source.X);
  CopyValue(Z, source.Z);
  CopyValue(Y, source.Y);
  CopyValue(RotateY, source.RotateY);
  CopyValue(Tilt, source.Tilt);
  lastX = source.lastX;
  lastZ = source.lastZ;
  minX = source.minX;
  maxX = source.maxX;
  minZ = source.minZ;
  maxZ = source.maxZ;
  Speed = source.Speed;
}

void CameraMotion::Register() {
  assert(CameraMotionList != this && !Previous() && "camera motion registered twice");
  PushFront(LinearControllerList, &X);
  PushFront(LinearControllerList, &Z);
  PushFront(LinearControllerList, &Y);
  PushFront(AngleControllerList, &RotateY);
  PushFront(AngleControllerList, &Tilt);
  PushFront(CameraMotionList, this);
}

void CameraMotion::Unregister() {
  Remove(LinearControllerList, &X);
  Remove(LinearControllerList, &Z);
  Remove(LinearControllerList, &Y);
  Remove(AngleControllerList, &RotateY);
  Remove(AngleControllerList, &Tilt);
  Remove(CameraMotionList, this);
}

void CameraMotion::ApplyHeading(float /*dt*/) {
  // dx and dz are this frame's movement in the heading frame, measured from last frame's world
  // position.
  const float dx = X.value - lastX;
  const float dz = Z.value - lastZ;
  const float s = std::sin(RotateY.value);
  const float c = std::cos(RotateY.value);
  // Rotation by the heading. With heading pi/2 (s 1, c 0), a step of dx 1, dz 0 becomes a world
  // step of 0 in X and 1 in Z.
  X.value = lastX + c * dx - s * dz;
  Z.value = lastZ + c * dz + s * dx;
  if (minX != maxX) {
    if (X.value < minX) {
      X.value = minX;
    } else if (X.value > maxX) {
      X.value = maxX;
    }
  }
  if (minZ != maxZ) {
    if (Z.value < minZ) {
      Z.value = minZ;
    } else if (Z.value > maxZ) {
      Z.value = maxZ;
    }
  }
  // The clamped position becomes the base for the next frame's delta, so movement cut off by the
  // rectangle is not carried over.
  lastX = X.value;
  lastZ = Z.value;
}

void UpdateMotionControllers(float dt) {
  for (ListNode* n = LinearControllerList; n; n = n->Next()) {
    static_cast<MotionController*>(n)->Update(dt);
  }
  for (ListNode* n = AngleControllerList; n; n = n->Next()) {
    static_cast<AngleController*>(n)->Update(dt);
  }
  for (ListNode* n = CameraMotionList; n; n = n->Next()) {
    static_cast<CameraMotion*>(n)->ApplyHeading(dt);
  }
}
