#pragma once
#include "foundation/counted_object.h"
#include "graphics/camera_controller.h"
#include "graphics/camera_motion.h"
#include "platform/d3d9/d3dx9_math.h"

class Camera;
class InputMapper;

// The demonstration's camera controller: flies over the terrain. It keeps a
// registered CameraMotion whose five controllers are driven by held actions
// and builds the view from the motion's position, heading and pitch. It
// sits with the application because it reads the input mapper; the scene
// manager sees it as a CameraController.
class RtsCamera : public CameraController {
 public:
  // Action numbers read by HandleInput.
  static constexpr int kActionLeft = 3;
  static constexpr int kActionRight = 4;
  static constexpr int kActionForward = 5;
  static constexpr int kActionBack = 6;
  static constexpr int kActionRise = 7;
  static constexpr int kActionSink = 8;
  static constexpr int kActionTiltUp = 9;
  static constexpr int kActionTiltDown = 10;
  static constexpr int kActionTurnLeft = 11;
  static constexpr int kActionTurnRight = 12;
  static constexpr int kActionAlign = 13;
  static constexpr int kActionReset = 14;
  static constexpr int kActionHeight = 25;

  // The motion starts as DefaultCameraMotion and is registered, so it moves
  // from the first frame.
  RtsCamera();
  // Unregisters the motion.
  ~RtsCamera() override;
  RtsCamera(const RtsCamera&) = delete;
  RtsCamera& operator=(const RtsCamera&) = delete;

  // view = translation(-X, -Y, -Z) x rotationY(RotateY) x rotationX(-Tilt).
  void SetupView(Camera& camera) override;
  // Accelerations from the held axis actions (an axis without input stops at
  // once), "Reset Camera", "Align Camera" and the height drag; the handle is
  // released at the end.
  void HandleInput(CountedPtr<InputMapper> mapper) override;

  // The live motion: the cinematic path writes into it, the key editor reads
  // and moves it.
  CameraMotion& Motion() { return motion_; }
  const CameraMotion& Motion() const { return motion_; }

 private:
  CameraMotion motion_;
};

namespace qv {

// The view matrix of a camera at the motion's position, heading and pitch.
D3DXMATRIX CameraMotionView(const CameraMotion& motion);

// An angle snapped to the nearest of `steps` equal divisions of the full
// turn, in (-pi, pi] ("Align Camera": 8 for the heading, 16 for the pitch).
float SnapAngle(float angle, int steps);

}  // namespace qv
