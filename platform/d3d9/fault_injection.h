#pragma once
// Fault injection for tests of callers' failure paths: arm a point, and the next operation of
// that kind fails as the real one could (resource creation with D3DERR_OUTOFVIDEOMEMORY, lock
// with D3DERR_INVALIDCALL, assembly with D3DXERR_INVALIDDATA and a message, effect validation
// as its owner decides). Single-threaded, like the device.
namespace qv {

enum class FaultPoint { Create, Lock, Validate, Assemble };

// Makes the next `count` operations at point fail (adds to what is already armed); with
// `spare`, the first `spare` operations from now on succeed before them.
void InjectFault(FaultPoint point, int count = 1, int spare = 0);
// True (and one fewer armed) when a fault is armed at point. Operations call this first.
bool ConsumeFault(FaultPoint point);
// The faults still armed at point (not yet consumed).
int ArmedFaults(FaultPoint point);
// Disarms every point.
void ClearFaults();

// The most primitives one draw may take, which the device's caps report and its draws hold to:
// 2^24 unless a test sets a lower limit (0 puts the device's own back).
unsigned MaxPrimitivesPerDraw();
void LimitPrimitivesPerDraw(unsigned count);

}  // namespace qv
