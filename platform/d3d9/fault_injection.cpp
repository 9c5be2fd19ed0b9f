#include "platform/d3d9/fault_injection.h"

namespace qv {
namespace {

int g_armed[4] = {0, 0, 0, 0};

int& Armed(FaultPoint point) { return g_armed[static_cast<int>(point)]; }

}  // namespace

void InjectFault(FaultPoint point, int count) {
  if (count > 0) Armed(point) += count;
}

bool ConsumeFault(FaultPoint point) {
  int& armed = Armed(point);
  if (armed <= 0) return false;
  --armed;
  return true;
}

void ClearFaults() {
  for (int& armed : g_armed) armed = 0;
}

namespace {
constexpr unsigned kDevicePrimitivesPerDraw = 1u << 24;
unsigned g_primitivesPerDraw = kDevicePrimitivesPerDraw;
}  // namespace

unsigned MaxPrimitivesPerDraw() { return g_primitivesPerDraw; }

void LimitPrimitivesPerDraw(unsigned count) {
  g_primitivesPerDraw = count == 0 || count > kDevicePrimitivesPerDraw ? kDevicePrimitivesPerDraw : count;
}

}  // namespace qv
