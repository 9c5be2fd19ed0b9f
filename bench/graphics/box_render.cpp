// Scene boxes per frame in the offscreen context at 1024 x 768: 2,000 boxes drawn through
// BoxObject::Render (shaded shape, and closed shape as from a high camera) against the same
// 2,000 shaded boxes appended straight to the colour technique from precomputed arrays, the
// baseline. Every frame opens the batch, appends, flushes and ends with glFinish.
// "append_us" is the time of the append loop alone per frame; "render_allocs" counts C++ allocations made inside the box draws (expected 0).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/counted_object.h"
#include "graphics/box_object.h"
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
constexpr int kBoxes = 2000;

// Hands out only the technique cache; the texture, font and effect getters return null.
class Host : public qv::GraphicsHost {
 public:
  TextureDeviceCache* GetTextureDeviceCache() override { return nullptr; }
  TechniqueCache* GetTechniqueCache() override { return techniques.Get(); }
  FontCache* GetFontCache() override { return nullptr; }
  EffectData* GetEffectData() override { return nullptr; }
  // Created with the host and dropped in ~Scene before the device is released.
  CountedPtr<TechniqueCache> techniques = CountedPtr<TechniqueCache>::Create();
};

struct Scene {
  std::unique_ptr<qv::OffscreenContext> context;
  IDirect3DDevice9* device = nullptr;
  Host host;
  ColorShaderTechnique* technique = nullptr;
  DeviceObjectList boxes;

  bool Open(std::string* error) {
    context = qv::OffscreenContext::Create(kWidth, kHeight, error);
    // Either failure leaves the scene unusable; RunFrames turns a false return into SkipWithError.
    if (!context || context->CreateDevice(&device) != D3D_OK) return false;
    // Published globally before the technique cache is reset and the boxes are initialised, and
    // cleared again in ~Scene.
    qv::DxutState().device = device;
    technique = ColorShaderTechnique::FromTechnique(host.techniques->Acquire(&host, TechniqueDescriptor{}));
    if (!technique || !host.techniques->OnResetDevice(&host)) return false;
    // Pixels to clip space, transposed for the shader's c0-c3.
    float m[16] = {};
    // Maps pixel x from 0..1024 to clip x from -1..1 (x = 512 gives 0) and, through m[5] and m[7],
    // pixel y 0 to +1 and 768 to -1, flipping y; z passes through and w is 1.
    m[0] = 2.0f / kWidth;
    m[3] = -1.0f;
    m[5] = -2.0f / kHeight;
    m[7] = 1.0f;
    m[10] = 1.0f;
    m[15] = 1.0f;
    device->SetVertexShaderConstantF(0, m, 4);
    for (int i = 0; i < kBoxes; ++i) {
      auto* box = new BoxObject(boxes, false);
      // Spreads the boxes over the screen: box 100 sits at (300, 700); the largest values, 999 and
      // 739, plus the 12-pixel size stay inside 1024 x 768.
      const float x = static_cast<float>((i * 13) % 1000), y = static_cast<float>((i * 7) % 740);
      box->SetBounds(D3DXVECTOR3(x, y, 0.2f), D3DXVECTOR3(x + 12, y + 12, 0.6f));
      box->SetBaseColour(0xffffff40);
      box->OnInit(&host);
      box->SetNodeFlags(1);
    }
    return true;
  }
  ~Scene() {
    // Boxes go first, then the technique cache, then the global device pointer, and the device
    // itself is released last, the reverse of Open.
    boxes.Clear();
    host.techniques = nullptr;
    qv::DxutState().device = nullptr;
    if (device) device->Release();
  }
};

enum class Mode { RawAppend, BoxShaded, BoxClosed };

void RunFrames(benchmark::State& state, Mode mode) {
  Scene scene;
  std::string error;
  if (!scene.Open(&error)) {
    state.SkipWithError(("no device: " + error).c_str());
    return;
  }
  // Set before any frame, the warm-up included, and reset after the loop so the flag does not
  // carry into the next benchmark.
  HighCameraFlag = mode == Mode::BoxClosed;
  // The baseline's geometry, made once: what a shaded box appends.
  struct Geometry {
    D3DXVECTOR3 positions[20];
    D3DCOLOR colours[20];
  };
  // Ten triangles over the 20 positions: 16 to 19 form the cap at y1, and each other group of six
  // joins one pair of ring vertices at y0 with its copies at y1, one side per group.
  static constexpr uint32_t kIndices[30] = {16, 17, 18, 16, 18, 19, 6, 15, 14, 6, 7, 15, 4, 13, 12,
                                            4,  5,  13, 2,  11, 10, 2, 3,  11, 0, 9, 8,  0, 1, 9};
  std::vector<Geometry> raw(kBoxes);
  for (int i = 0; i < kBoxes; ++i) {
    const float x0 = static_cast<float>((i * 13) % 1000), y0 = static_cast<float>((i * 7) % 740);
    const float x1 = x0 + 12, y1 = y0 + 12, z0 = 0.2f, z1 = 0.6f;
    // Each corner appears twice so every side has its own two vertices; positions 8 to 15 repeat
    // this ring at y1.
    const D3DXVECTOR3 ring[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z0}, {x1, y0, z1},
                                 {x1, y0, z1}, {x0, y0, z1}, {x0, y0, z1}, {x0, y0, z0}};
    for (int k = 0; k < 8; ++k) {
      raw[i].positions[k] = ring[k];
      raw[i].positions[8 + k] = D3DXVECTOR3(ring[k].x, y1, ring[k].z);
    }
    raw[i].positions[16] = {x0, y1, z0};
    raw[i].positions[17] = {x1, y1, z0};
    raw[i].positions[18] = {x1, y1, z1};
    raw[i].positions[19] = {x0, y1, z1};
    for (D3DCOLOR& c : raw[i].colours) c = 0xffffff40;
  }
  long renderAllocations = 0;
  long frames = 0;
  double appendSeconds = 0.0;
  auto frame = [&] {
    scene.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    scene.device->BeginScene();
    scene.host.techniques->BeginAll(&scene.host);
    // The allocation count and the append time cover only the append or render loop, not the
    // clear, flush or finish.
    const long before = g_allocations;
    const auto start = std::chrono::steady_clock::now();
    if (mode == Mode::RawAppend) {
      for (const Geometry& g : raw) {
        scene.technique->AddGeometry(&scene.host, g.positions, 20, g.colours, 20, kIndices, 30);
      }
    } else {
      for (int i = 0; i < scene.boxes.Count(); ++i) scene.boxes.At(i)->Render(&scene.host);
    }
    appendSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    renderAllocations += g_allocations - before;
    scene.host.techniques->FlushAll(&scene.host);
    scene.device->EndScene();
    glFinish();
  };
  frame();  // the driver compiles its programs at the first draw
  // Discards the warm-up frame's figures; frames is counted only inside the timed loop.
  renderAllocations = 0;
  appendSeconds = 0.0;
  for (auto _ : state) {
    frame();
    ++frames;
  }
  HighCameraFlag = false;
  // Guards the division when the loop ran no frames.
  const double n = frames ? static_cast<double>(frames) : 1.0;
  state.counters["append_us"] = appendSeconds * 1e6 / n;
  state.counters["render_allocs"] = static_cast<double>(renderAllocations) / n;
  state.SetItemsProcessed(static_cast<int64_t>(frames) * kBoxes);
}

void BM_RawAppend(benchmark::State& state) { RunFrames(state, Mode::RawAppend); }
void BM_BoxRenderShaded(benchmark::State& state) { RunFrames(state, Mode::BoxShaded); }
void BM_BoxRenderClosed(benchmark::State& state) { RunFrames(state, Mode::BoxClosed); }

// Real time, since glFinish blocks the thread on GPU work that CPU time would not count.
BENCHMARK(BM_RawAppend)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BoxRenderShaded)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BoxRenderClosed)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
