#pragma once
#include "foundation/list_node.h"
#include "graphics/motion_controller.h"

// The five controllers of one camera: position X and Z (driven in the
// camera's heading frame), height Y, heading RotateY and pitch Tilt, with the
// world rectangle the camera stays in (equal bounds of an axis: no limit).
// Camera keys of the self-running demonstration are records of this kind
// too. Only registered records move; copies never carry list links.
class CameraMotion : public ListNode {
 public:
  // Five default controllers, trailing fields 0 (filled by assignment before use).
  constexpr CameraMotion() = default;
  // Copies the controllers; the X and Z bounds become the world rectangle and
  // the controllers' own X and Z bounds are set to 0, so the rectangle
  // clamps, not the controllers. Speed 1. Not registered.
  CameraMotion(const MotionController& x, const MotionController& z, const MotionController& y,
               const AngleController& rotateY, const AngleController& tilt)
      : X(x), Z(z), Y(y), RotateY(rotateY), Tilt(tilt) {
    TakeRectangle();
  }
  // The same from the controllers' construction values; usable at compile
  // time (DefaultCameraMotion).
  constexpr CameraMotion(const qv::MotionControllerParameters& x, const qv::MotionControllerParameters& z,
                         const qv::MotionControllerParameters& y,
                         const qv::MotionControllerParameters& rotateY,
                         const qv::MotionControllerParameters& tilt)
      : X(x), Z(z), Y(y), RotateY(rotateY), Tilt(tilt) {
    TakeRectangle();
  }
  CameraMotion(const CameraMotion& other) : ListNode() { *this = other; }
  // Copies the controllers and the trailing fields; this record's own links
  // are cleared without touching its neighbours (unregister it first).
  CameraMotion& operator=(const CameraMotion& other);

  // Only the five values and the trailing fields; parameters, velocities and
  // accelerations stay (moving the live camera to a camera key).
  void CopyTargets(const CameraMotion& source);

  // Pushes X, Z, Y (Y ends at the head) onto LinearControllerList, RotateY
  // and Tilt onto AngleControllerList and the record onto CameraMotionList.
  // A record must not be registered twice.
  void Register();
  // Takes the controllers and the record out of their lists, moving a list
  // head that points at one of them.
  void Unregister();

  // Turns the frame's X and Z movement from the heading frame into world
  // coordinates and keeps the position inside the world rectangle. dt is
  // not used.
  void ApplyHeading(float dt);

  MotionController X;
  MotionController Z;
  MotionController Y;
  AngleController RotateY;
  AngleController Tilt;
  float lastX = 0.0f;  // world position of the previous frame
  float lastZ = 0.0f;
  float minX = 0.0f;
  float maxX = 0.0f;
  float minZ = 0.0f;
  float maxZ = 0.0f;
  float Speed = 0.0f;  // carried for the cinematic camera path

 private:
  constexpr void TakeRectangle() {
    lastX = X.value;
    lastZ = Z.value;
    minX = X.minimum;
    maxX = X.maximum;
    minZ = Z.minimum;
    maxZ = Z.maximum;
    X.minimum = X.maximum = 0.0f;
    Z.minimum = Z.maximum = 0.0f;
    Speed = 1.0f;
  }
};

// Heads of the process-wide lists of registered controllers and motions
// (null when empty). Single-threaded and unguarded.
extern MotionController* LinearControllerList;
extern AngleController* AngleControllerList;
extern CameraMotion* CameraMotionList;

// The template every camera controller starts from and resets to: X 128 in
// -64..320, Z 0 in -64..320, height 64 in 0..1000, heading 0 within -pi..pi,
// pitch pi/4 within -pi/4..pi/2. Constant-initialised, so it exists before
// any other static object is built. Never registered.
extern CameraMotion DefaultCameraMotion;

// The per-frame step of everything registered, with the whole frame delta
// in seconds: linear controllers, then angle controllers, then the heading
// of every motion.
void UpdateMotionControllers(float dt);
