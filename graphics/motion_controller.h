#pragma once
#include "foundation/list_node.h"

namespace qv {

// pi and its fractions as the camera code uses them (f32).
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;

// The eight construction values of a controller, as a literal type so that
// process-wide templates can be built at compile time.
struct MotionControllerParameters {
  float drag, positiveAcceleration, negativeAcceleration, maxVelocity, minVelocity, initial,
      minimum, maximum;
};

}  // namespace qv

// Brings an angle into 0..2 pi: while above 2 pi subtract 2 pi, at most ten
// times; then while below 0 add 2 pi, at most ten times. An angle more than
// ten turns out stays out of range.
float WrapAngle(float angle);

// The list link of the motion controllers; no fields of its own.
class MotionControllerBase : public ListNode {
 public:
  constexpr MotionControllerBase() = default;
};

// One damped camera quantity: input sets an acceleration, the velocity
// follows it against a linear drag within velocity limits, and the value is
// integrated from the velocity. Equal bounds mean no bounds. Copies carry
// every parameter and state value but never the list links.
class MotionController : public MotionControllerBase {
 public:
  // drag 0, accelerations +1 / 1, velocity limits 100 / -100, the rest 0.
  constexpr MotionController() = default;
  constexpr MotionController(float dragFactor, float positive, float negative, float maxVel,
                             float minVel, float initial, float minValue, float maxValue)
      : drag(dragFactor),
        positiveAcceleration(positive),
        negativeAcceleration(negative),
        maxVelocity(maxVel),
        minVelocity(minVel),
        value(initial),
        minimum(minValue),
        maximum(maxValue) {}
  constexpr explicit MotionController(const qv::MotionControllerParameters& p)
      : MotionController(p.drag, p.positiveAcceleration, p.negativeAcceleration, p.maxVelocity,
                         p.minVelocity, p.initial, p.minimum, p.maximum) {}
  constexpr MotionController(const MotionController& other) : MotionControllerBase() {
    CopyValues(other);
  }
  // The destination's own links are cleared without touching its neighbours:
  // take a linked controller out of its list first.
  MotionController& operator=(const MotionController& other) {
    CopyValues(other);
    next_ = nullptr;
    previous_ = nullptr;
    return *this;
  }

  // velocity += dt (acceleration - velocity drag), clamped to the limits; a
  // free-running (acceleration 0), dragged velocity below a thousandth of
  // maxVelocity stops.
  void StepVelocity(float dt);
  // StepVelocity, value += dt velocity, then the value clamped to its bounds
  // (the velocity is kept: the value rests at the bound while pushed).
  void Update(float dt);

  float drag = 0.0f;
  float positiveAcceleration = 1.0f;
  float negativeAcceleration = 1.0f;
  float maxVelocity = 100.0f;
  float minVelocity = -100.0f;
  float acceleration = 0.0f;
  float velocity = 0.0f;
  float value = 0.0f;
  float minimum = 0.0f;
  float maximum = 0.0f;

 private:
  constexpr void CopyValues(const MotionController& o) {
    drag = o.drag;
    positiveAcceleration = o.positiveAcceleration;
    negativeAcceleration = o.negativeAcceleration;
    maxVelocity = o.maxVelocity;
    minVelocity = o.minVelocity;
    acceleration = o.acceleration;
    velocity = o.velocity;
    value = o.value;
    minimum = o.minimum;
    maximum = o.maximum;
  }
};

// A controller of an angle in radians: wrapped after each step, then with
// bounds brought into (-pi, pi] and clamped; without bounds kept in 0..2 pi.
class AngleController : public MotionController {
 public:
  constexpr AngleController() = default;
  constexpr AngleController(float dragFactor, float positive, float negative, float maxVel,
                            float minVel, float initial, float minValue, float maxValue)
      : MotionController(dragFactor, positive, negative, maxVel, minVel, initial, minValue,
                         maxValue) {}
  constexpr explicit AngleController(const qv::MotionControllerParameters& p) : MotionController(p) {}
  constexpr AngleController(const AngleController& other) = default;
  AngleController& operator=(const AngleController& other) {
    MotionController::operator=(other);
    return *this;
  }

  void Update(float dt);
};
