// The terrain renderer on the offscreen device at 1024 x 768: a 256 x 256 grid (131,072
// triangles) of rolling heights with two textures in patches, so that after blend coding it
// draws in a handful of batches (plain cells of each texture and the four blend patterns),
// seen whole through a perspective camera from above one edge. Against an empty frame (clear,
// begin, end) as the baseline. Every frame ends with glFinish. "frame_allocs" counts the C++
// allocations of a drawn frame (expected 0). A third measure is a frame after an edit, which
// rebuilds everything first.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/camera.h"
#include "graphics/resources/effect_library.h"
#include "graphics/resources/texture_library.h"
#include "graphics/scene_graph.h"
#include "graphics/terrain_renderer.h"
#include "graphics/texture_device_cache.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/offscreen_context.h"
#include "platform/dxut/dxut.h"
#include "bench/graphics/count_allocations.h"

using qv::bench::g_allocations;

namespace {

// The grid is kSide by kSide cells. The triangles counter reports 2 × 256 × 256 = 131,072.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kSide = 256;

// This host supplies only the texture cache and the effect data. The technique and font caches are
// null.
class Host : public qv::GraphicsHost {
 public:
  TextureDeviceCache* GetTextureDeviceCache() override { return textures.Get(); }
  TechniqueCache* GetTechniqueCache() override { return nullptr; }
  FontCache* GetFontCache() override { return nullptr; }
  EffectData* GetEffectData() override { return &effects; }
  CountedPtr<TextureDeviceCache> textures = CountedPtr<TextureDeviceCache>::Create();
  EffectData effects;
};

// The whole file is read as bytes. If the file cannot be opened, nothing is inserted and the
// result is an empty string rather than an exception.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The callback fills a 64 × 64 image, stored row-major at y * 64 + x, with a pitch of 64 × 4 = 256
// bytes per row. The image is then stored in a new entry under the given name.
CountedPtr<TextureEntry> Texture(const char* name, uint32_t (*texel)(uint32_t x, uint32_t y)) {
  constexpr uint32_t kSize = 64;
  std::vector<uint32_t> pixels(kSize * kSize);
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) pixels[y * kSize + x] = texel(x, y);
  auto image = std::make_unique<CxImage>(CXIMAGE_FORMAT_BMP);
  image->CreateFromArray(reinterpret_cast<const BYTE*>(pixels.data()), kSize, kSize, 32, kSize * 4, false);
  CountedPtr<TextureEntry> entry = CountedPtr<TextureEntry>::Create();
  entry->SetImage(name, std::move(image));
  return entry;
}

struct Scene {
  std::unique_ptr<qv::OffscreenContext> context;
  IDirect3DDevice9* device = nullptr;
  Host host;
  TextureData library;
  DeviceObjectList list;
  CountedPtr<TerrainRenderer> terrain;
  std::unique_ptr<SceneGraph> graph;
  Camera camera;

  bool Open(std::string* error) {
    context = qv::OffscreenContext::Create(kWidth, kHeight, error);
    if (!context || context->CreateDevice(&device) != D3D_OK) return false;
    qv::DxutState().device = device;

    library.AddTexture(Texture("grass0", [](uint32_t x, uint32_t y) { return 0xFF208020u + ((x ^ y) & 15) * 0x10000u; }));
    library.AddTexture(Texture("rock0", [](uint32_t x, uint32_t y) { return 0xFF808080u + ((x * y) & 31); }));
    library.AddTexture(Texture("blend00", [](uint32_t x, uint32_t y) { return x + y > 64 ? 0xFFFFFFFFu : 0xFF000000u; }));
    library.AddTexture(Texture("blend01", [](uint32_t x, uint32_t y) { return y > x ? 0xFFFFFFFFu : 0xFF000000u; }));
    library.AddTexture(Texture("blend02", [](uint32_t x, uint32_t y) { return x + y < 64 ? 0xFFFFFFFFu : 0xFF000000u; }));
    library.AddTexture(Texture("blend03", [](uint32_t x, uint32_t y) { return x > y ? 0xFFFFFFFFu : 0xFF000000u; }));
    if (!host.textures->OnCreateDevice(device, library)) return Fail(error, "textures");
    // Three parent_path steps climb from the source file (bench/graphics/terrain_render.cpp) to
    // the top directory. The effect files are therefore read from the source tree when the program
    // runs.
    const std::filesystem::path effects =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "assets" / "Assets" / "Effects";
    for (const char* name : {"MaterialTextureLight.fx", "MaterialTextureLightBlend.fx"}) {
      CountedPtr<EffectEntry> entry = CountedPtr<EffectEntry>::Create();
      // Each effect is keyed by its backslash path and carries the text read from disk.
      entry->Set(SharedString("Assets\\Effects\\") + SharedString(name), ReadText(effects / name).c_str());
      host.effects.AddEffect(entry);
    }

    terrain = CountedPtr<TerrainRenderer>(new TerrainRenderer(list, false));
    TerrainGeometry& grid = terrain->GetEditGrid();
    // The dimensions must be set before AllocateCells sizes the cell array.
    grid.NumRow = grid.NumCol = kSide;
    if (!grid.AllocateCells()) return Fail(error, "cells");
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) {
        // The height is 96 ± 60 ± 30, so it stays within 6 to 186 and fits the low byte. Bit 8
        // carries the texture index. Example: at r = 0, c = 0 the height is 96 and sin 0 + cos 0 =
        // 1 > 0.4, so texture 1 is chosen and the cell is 96 | 1 << 8 = 352.
        const double h = 96 + 60 * std::sin(c * 0.05) * std::cos(r * 0.07) + 30 * std::sin((r + c) * 0.13);
        const uint32_t texture = std::sin(c * 0.11) + std::cos(r * 0.09) > 0.4 ? 1 : 0;
        grid.Cells()[r * kSide + c] = static_cast<uint32_t>(h) | texture << 8;
      }
    }
    grid.NormalizeTextures();
    if (!terrain->OnResetDevice(&host)) return Fail(error, "terrain reset");

    graph = std::make_unique<SceneGraph>(nullptr);
    camera.SetNearFar(1.0f, 1000.0f);
    camera.SetPerspective(0.7853982f);
    D3DXMATRIX view;
    // The eye is centred on x = 128, half of the 256-cell side. It is high above z = -90 and looks
    // down toward z = 120, so the whole grid is in view.
    const D3DXVECTOR3 eye(128, 180, -90), at(128, 0, 120), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    camera.SetView(view);
    graph->SetContext(&host, &camera);
    return true;
  }
  // Fail stores a short label and returns false, so each failing step in Open is one line.
  // RunFrames reports the label after "no device: ".
  static bool Fail(std::string* error, const char* what) {
    *error = what;
    return false;
  }
  // Teardown runs in this order: graph, terrain, object list and texture cache. The shared device
  // pointer is then cleared, and the device is released last, after everything made on it has been
  // dropped.
  ~Scene() {
    graph.reset();
    terrain = nullptr;
    list.Clear();
    host.textures = nullptr;
    qv::DxutState().device = nullptr;
    if (device) device->Release();
  }
};

void RunFrames(benchmark::State& state, bool drawTerrain) {
  Scene scene;
  std::string error;
  if (!scene.Open(&error)) {
    state.SkipWithError(("no device: " + error).c_str());
    return;
  }
  long allocations = 0;
  long frames = 0;
  // drawn is sticky. Render is the left operand, so it runs every frame, and a single failure
  // keeps drawn false.
  bool drawn = true;
  auto frame = [&] {
    scene.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    scene.device->BeginScene();
    if (drawTerrain) drawn = scene.terrain->Render(&scene.host) && drawn;
    scene.device->EndScene();
    glFinish();
  };
  // The first frame makes the default-pool textures; it is not measured.
  frame();
  for (auto _ : state) {
    const long before = g_allocations;
    frame();
    // Allocations are counted around the frame only, not the benchmark's own loop bookkeeping.
    allocations += g_allocations - before;
    ++frames;
  }
  // The run is marked as failed only after all frames, so every frame is still timed.
  if (!drawn) state.SkipWithError("the terrain did not draw");
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  // The guard avoids dividing by zero when no iteration ran.
  state.counters["frame_allocs"] = static_cast<double>(allocations) / (frames ? static_cast<double>(frames) : 1.0);
  // The batch count is read even for the empty frame, where no Render call was made.
  state.counters["batches"] = scene.terrain->BatchCount();
  state.counters["triangles"] = drawTerrain ? 2.0 * kSide * kSide : 0.0;
}

void BM_EmptyFrame(benchmark::State& state) { RunFrames(state, false); }
void BM_Terrain256(benchmark::State& state) { RunFrames(state, true); }

// A frame after a terrain edit: the dirty flag makes the draw rebuild first (blend codes,
// mesh, batches, buffers, both effects).
void BM_Terrain256EditedFrame(benchmark::State& state) {
  Scene scene;
  std::string error;
  if (!scene.Open(&error)) {
    state.SkipWithError(("no device: " + error).c_str());
    return;
  }
  bool drawn = true;
  for (auto _ : state) {
    // Marking the heights dirty on every iteration makes each Render rebuild before drawing. This
    // variant keeps no allocation or batch counters.
    scene.terrain->SetHeightsDirty();
    scene.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    scene.device->BeginScene();
    drawn = scene.terrain->Render(&scene.host) && drawn;
    scene.device->EndScene();
    glFinish();
  }
  if (!drawn) state.SkipWithError("the terrain did not draw");
}

// Real time is used because the measured cost includes the glFinish wait for the GPU, not just CPU
// time.
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Terrain256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Terrain256EditedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
