// Batched boxes per frame through the colour technique in the offscreen context at 1024 x 768:
// each box is the 20-vertex, 30-index shaded box appended with AddGeometry; frames of 500,
// 2,000 and 8,000 boxes (the last flushes 8 times on full buffers) against an empty frame
// (begin, flush, present of no geometry) as the baseline. Every frame ends with glFinish.
// "append_allocs" counts C++ allocations made while the boxes are appended, flushes on full
// buffers included (expected 0); "frame_allocs" those of the whole frame, the GL driver's
// included.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "graphics/color_shader_technique.h"
#include "graphics/technique_cache.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/offscreen_context.h"
#include "platform/dxut/dxut.h"
#include "bench/graphics/count_allocations.h"

using qv::bench::g_allocations;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

class Host : public qv::GraphicsHost {
 public:
  TextureDeviceCache* GetTextureDeviceCache() override { return nullptr; }
  TechniqueCache* GetTechniqueCache() override { return techniques.Get(); }
  FontCache* GetFontCache() override { return nullptr; }
  EffectData* GetEffectData() override { return nullptr; }
  CountedPtr<TechniqueCache> techniques = CountedPtr<TechniqueCache>::Create();
};

struct Scene {
  std::unique_ptr<qv::OffscreenContext> context;
  IDirect3DDevice9* device = nullptr;
  Host host;
  ColorShaderTechnique* technique = nullptr;

  bool Open(std::string* error) {
    context = qv::OffscreenContext::Create(kWidth, kHeight, error);
    if (!context || context->CreateDevice(&device) != D3D_OK) return false;
    qv::DxutState().device = device;
    technique = ColorShaderTechnique::FromTechnique(host.techniques->Acquire(&host, TechniqueDescriptor{}));
    if (!technique || !host.techniques->OnResetDevice(&host)) return false;
    // Pixels to clip space, transposed for the shader's c0-c3.
    float m[16] = {};
    m[0] = 2.0f / kWidth;
    m[3] = -1.0f;
    m[5] = -2.0f / kHeight;
    m[7] = 1.0f;
    m[10] = 1.0f;
    m[15] = 1.0f;
    device->SetVertexShaderConstantF(0, m, 4);
    return true;
  }
  ~Scene() {
    host.techniques = nullptr;
    qv::DxutState().device = nullptr;
    if (device) device->Release();
  }
};

// The shaded box of a scene box: four sides and the top, each face with its own vertices.
struct Box {
  D3DXVECTOR3 positions[20];
  D3DCOLOR colours[20];
  uint32_t indices[30] = {16, 17, 18, 16, 18, 19, 6, 15, 14, 6, 7, 15, 4, 13, 12,
                          4,  5,  13, 2,  11, 10, 2, 3,  11, 0, 9, 8,  0, 1, 9};
  void Set(float x, float y, float size) {
    const float x0 = x, x1 = x + size, y0 = y, y1 = y + size, z0 = 0.2f, z1 = 0.6f;
    const D3DXVECTOR3 ring[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z0}, {x1, y0, z1},
                                 {x1, y0, z1}, {x0, y0, z1}, {x0, y0, z1}, {x0, y0, z0}};
    for (int i = 0; i < 8; ++i) {
      positions[i] = ring[i];
      positions[8 + i] = D3DXVECTOR3(ring[i].x, y1, ring[i].z);
    }
    positions[16] = {x0, y1, z0};
    positions[17] = {x1, y1, z0};
    positions[18] = {x1, y1, z1};
    positions[19] = {x0, y1, z1};
    for (D3DCOLOR& c : colours) c = 0xFFFFFF00;
  }
};

void RunFrames(benchmark::State& state, int boxes) {
  Scene scene;
  std::string error;
  if (!scene.Open(&error)) {
    state.SkipWithError(("no device: " + error).c_str());
    return;
  }
  Box box;
  long allocations = 0;
  long appendAllocations = 0;
  long frames = 0;
  // One frame: returns (allocations while appending, allocations of the whole frame).
  auto frame = [&](long* appendAllocations) {
    const long before = g_allocations;
    scene.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    scene.device->BeginScene();
    scene.host.techniques->BeginAll(&scene.host);
    const long beforeAppend = g_allocations;
    for (int i = 0; i < boxes; ++i) {
      box.Set(static_cast<float>((i * 13) % 1000), static_cast<float>((i * 7) % 740), 12.0f);
      scene.technique->AddGeometry(&scene.host, box.positions, 20, box.colours, 20, box.indices, 30);
    }
    *appendAllocations += g_allocations - beforeAppend;
    scene.host.techniques->FlushAll(&scene.host);
    scene.device->EndScene();
    glFinish();
    return g_allocations - before;
  };
  // The driver compiles its programs at the first draw; that frame is not measured.
  long warmUp = 0;
  frame(&warmUp);
  for (auto _ : state) {
    allocations += frame(&appendAllocations);
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  const double n = frames ? static_cast<double>(frames) : 1.0;
  state.counters["frame_allocs"] = static_cast<double>(allocations) / n;
  state.counters["append_allocs"] = static_cast<double>(appendAllocations) / n;
  state.SetItemsProcessed(static_cast<int64_t>(frames) * boxes);
}

void BM_EmptyFrame(benchmark::State& state) { RunFrames(state, 0); }
void BM_BatchedBoxes(benchmark::State& state) { RunFrames(state, static_cast<int>(state.range(0))); }

BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchedBoxes)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
