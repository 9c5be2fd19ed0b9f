#pragma once
// Fault injection for tests of callers' failure paths: arm a point, and the next operation of
// that kind fails as the real one could (resource creation with D3DERR_OUTOFVIDEOMEMORY, lock
// with D3DERR_INVALIDCALL, assembly with D3DXERR_INVALIDDATA and a message, effect validation
// as its owner decides). Single-threaded, like the device.
namespace qv {

enum class FaultPoint { Create, Lock, Validate, Assemble };

// Makes the next `count` operations at point fail (adds to what is already armed).
void InjectFault(FaultPoint point, int count = 1);
// True (and one fewer armed) when a fault is armed at point. Operations call this first.
bool ConsumeFault(FaultPoint point);
// Disarms every point.
void ClearFaults();

// The most primitives one draw may take, which the device's caps report and its draws hold to:
// 2^24 unless a test sets a lower limit (0 puts the device's own back).
unsigned MaxPrimitivesPerDraw();
void LimitPrimitivesPerDraw(unsigned count);

}  // namespace qv
