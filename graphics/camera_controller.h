#pragma once
#include "foundation/counted_object.h"

class AppBase;
class Camera;
class InputMapper;

// Sets the scene camera's projection and view and turns input into camera
// motion. The scene manager holds one through a counted handle and calls it
// on device reset (projection, then view), every frame before drawing (view)
// and every frame during input handling (input). This base gives the
// standard perspective projection and leaves the view and input alone; the
// demonstration's flying controller (RtsCamera) lives with the application,
// beside the input mapper it reads.
class CameraController : public CountedObject {
 public:
  CameraController() = default;
  ~CameraController() override = default;

  // Near 1, far 1000, the current viewport's size, field of view pi/4.
  virtual void SetupProjection(Camera& camera, AppBase* application);
  // Nothing.
  virtual void SetupView(Camera& camera);
  // Nothing (no caller uses it).
  virtual void Update();
  // Nothing: the handle is simply released (the caller's copy goes at the
  // end of the call).
  virtual void HandleInput(CountedPtr<InputMapper> mapper);
};
