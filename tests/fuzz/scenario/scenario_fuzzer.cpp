// libFuzzer target: a whole scenario through the program (see scenario_run.h).
// Textures go to a device over an offscreen GL context when one can be made.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/d3d9/offscreen_context.h"
#include "tests/fuzz/scenario/scenario_run.h"

namespace {

std::unique_ptr<qv::OffscreenContext> g_context;
IDirect3DDevice9* g_device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string error;
  g_context = qv::OffscreenContext::Create(64, 64, &error);
  if (!g_context || !g_context->MakeCurrent() || FAILED(g_context->CreateDevice(&g_device))) {
    std::fprintf(stderr, "fuzz_scenario: no offscreen device (%s); textures stay off the device\n", error.c_str());
    g_device = nullptr;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static scenario_fuzz::Workspace work;
  std::string why;
  if (!scenario_fuzz::RunScenario(work, data, size, g_device, &why)) {
    std::fprintf(stderr, "scenario contract broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
