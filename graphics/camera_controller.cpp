/*
 * Gives the base controller's fixed perspective projection and empty view, update and input hooks.
 */
#include "graphics/camera_controller.h"

#include "graphics/camera.h"
#include "graphics/motion_controller.h"

void CameraController::SetupProjection(Camera& camera, AppBase* application) {
  // Near and far are set first because SetPerspective reads them.
  camera.SetNearFar(1.0f, 1000.0f);
  camera.UpdateViewportSize(application);
  camera.SetPerspective(qv::kQuarterPi);
}

void CameraController::SetupView(Camera& /*camera*/) {}

void CameraController::Update() {}

void CameraController::HandleInput(CountedPtr<InputMapper> /*mapper*/) {}
