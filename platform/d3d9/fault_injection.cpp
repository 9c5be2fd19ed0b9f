/*
 * Keeps, per FaultPoint, a count of armed faults and a count of passes to allow first, indexed by
 * the enum's value, plus a process-wide limit on primitives per draw. InjectFault adds to the
 * armed count; ConsumeFault spends passes before faults.
 */
#include "platform/d3d9/fault_injection.h"

namespace qv {
namespace {

int g_armed[4] = {0, 0, 0, 0};
int g_spared[4] = {0, 0, 0, 0};

int& Armed(FaultPoint point) { return g_armed[static_cast<int>(point)]; }
int& Spared(FaultPoint point) { return g_spared[static_cast<int>(point)]; }

}  // namespace

void InjectFault(FaultPoint point, int count, int spare) {
  if (count <= 0) return;
  Armed(point) += count;
  if (spare > 0) Spared(point) = spare;
}

bool ConsumeFault(FaultPoint point) {
  int& armed = Armed(point);
  // Passes are only spent while a fault is armed.
  if (armed <= 0) return false;
  int& spared = Spared(point);
  if (spared > 0) {
    --spared;
    return false;
  }
  --armed;
  return true;
}

int ArmedFaults(FaultPoint point) { return Armed(point); }

void ClearFaults() {
  for (int& armed : g_armed) armed = 0;
  for (int& spared : g_spared) spared = 0;
}

namespace {
constexpr unsigned kDevicePrimitivesPerDraw = 1u << 24;
unsigned g_primitivesPerDraw = kDevicePrimitivesPerDraw;
}  // namespace

unsigned MaxPrimitivesPerDraw() { return g_primitivesPerDraw; }

void LimitPrimitivesPerDraw(unsigned count) {
  // Anything above 2^24 also restores the device's own limit.
  g_primitivesPerDraw = count == 0 || count > kDevicePrimitivesPerDraw ? kDevicePrimitivesPerDraw : count;
}

}  // namespace qv
