/*
 * Integrates the damped controllers: StepVelocity moves the velocity toward the acceleration
 * against drag and clamps it, then each Update adds dt times the new velocity to the value and
 * clamps the value to its bounds.
 */
#include "graphics/motion_controller.h"

#include <cmath>

float WrapAngle(float angle) {
  for (int i = 0; i < 10 && angle > qv::kTwoPi; ++i) angle -= qv::kTwoPi;
  for (int i = 0; i < 10 && angle < 0.0f; ++i) angle += qv::kTwoPi;
  return angle;
}

void MotionController::StepVelocity(float dt) {
  velocity = velocity + dt * (acceleration - velocity * drag);
  if (velocity < minVelocity) {
    velocity = minVelocity;
  } else if (velocity > maxVelocity) {
    velocity = maxVelocity;
  }
  // Drag alone only approaches zero; cut the tail so a released axis rests.
  if (acceleration == 0.0f && drag > 0.0f && std::fabs(velocity) < maxVelocity * 0.001f) {
    velocity = 0.0f;
  }
}

void MotionController::Update(float dt) {
  StepVelocity(dt);
  value = value + dt * velocity;
  if (minimum != maximum) {
    if (value < minimum) {
      value = minimum;
    } else if (value > maximum) {
      value = maximum;
    }
  }
}

void AngleController::Update(float dt) {
  StepVelocity(dt);
  value = WrapAngle(value + dt * velocity);
  if (minimum == maximum) return;
  // With bounds set, a wrapped angle above pi is moved back one turn, so 3pi/2 becomes -pi/2
  // before the clamp.
  if (value > qv::kPi) value -= qv::kTwoPi;
  if (value < minimum) {
    value = minimum;
  } else if (value > maximum) {
    value = maximum;
  }
}
