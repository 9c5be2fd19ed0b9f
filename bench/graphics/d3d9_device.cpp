// Frame rates of the GL device in the offscreen context at 1024 x 768: a 131,072-triangle
// textured, depth-tested terrain mesh (with the default allocator first, then tuned), 2,000
// small coloured boxes batched through dynamic buffers, and an empty frame as the baseline.
// Each figure is frames per second ("fps"); every frame ends with glFinish so the rasteriser's
// work is inside the measurement.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/allocator_tuning.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "platform/d3d9/offscreen_context.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// 257 x 257 vertices and 256 x 256 x 2 = 131,072 triangles.
constexpr int kGrid = 256;  // 256 x 256 cells, 2 triangles each

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Row-major product r = a * b; with Direct3D's row vectors, v * a * b applies a first.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// m4x4 in the vertex shader dots the input with each of c0 to c3, so a row-vector matrix is
// transposed before upload.
D3DMATRIX Transpose(const D3DMATRIX& a) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

// ys is cot(fov / 2): for fov = pi/4 it is about 2.414, so with aspect 4/3 _11 is about 1.811. _33
// and _43 map depth zn to 0 and zf to 1 after the divide by w = z; with zn = 1 and zf = 1000,
// depth 1 gives (1000 - 1000) / 999 = 0.
D3DMATRIX PerspectiveFovLH(float fov, float aspect, float zn, float zf) {
  const float ys = 1.0f / std::tan(fov / 2.0f);
  D3DMATRIX m{};
  m._11 = ys / aspect;
  m._22 = ys;
  m._33 = zf / (zf - zn);
  m._34 = 1.0f;
  m._43 = -zn * zf / (zf - zn);
  return m;
}

// Left-handed look-at (eye, target, up = +y).
D3DMATRIX LookAtLH(const float eye[3], const float at[3]) {
  // Precondition: eye and target differ and the view direction is not parallel to +y, or one of
  // the lengths below is zero.
  float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
  float len = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  for (float& c : z) c /= len;
  float x[3] = {z[2], 0.0f, -z[0]};  // up x z with up = (0, 1, 0)
  len = std::sqrt(x[0] * x[0] + x[2] * x[2]);
  x[0] /= len;
  x[2] /= len;
  // y = z x x completes the left-handed basis; with z and x unit length and perpendicular, y needs
  // no normalising.
  const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  D3DMATRIX m = Identity();
  // The axes go into columns, so a row vector times m yields its coordinates along x, y and z.
  for (int i = 0; i < 3; ++i) {
    m.m[i][0] = x[i];
    m.m[i][1] = y[i];
    m.m[i][2] = z[i];
  }
  // The last row subtracts each axis's dot product with the eye, moving the eye to the origin; for
  // the terrain camera x is (1, 0, 0), so _41 = -128.
  m._41 = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
  m._42 = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
  m._43 = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
  return m;
}

// One context and device for the whole program.
struct Scene {
  std::unique_ptr<qv::OffscreenContext> context;
  IDirect3DDevice9* device = nullptr;

  // Function-local static: one context and device shared by every benchmark in the program and
  // released at exit.
  static Scene& Get() {
    static Scene scene;
    return scene;
  }
  bool Ready(benchmark::State& state) {
    // Built on the first Ready call, so only a benchmark that actually runs opens the context.
    if (!context) {
      std::string error;
      context = qv::OffscreenContext::Create(kWidth, kHeight, &error);
      if (!context || context->CreateDevice(&device) != D3D_OK) {
        state.SkipWithError(("no offscreen GL context: " + error).c_str());
        return false;
      }
    }
    return true;
  }
  ~Scene() {
    if (device) device->Release();
  }
};

void EndFrame(IDirect3DDevice9* device) {
  device->EndScene();
  glFinish();
}

void ReportFps(benchmark::State& state) {
  // kIsRate divides the iteration count by the benchmark's measured time, so one frame per
  // iteration gives frames per second.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

void BM_EmptyFrame(benchmark::State& state) {
  Scene& scene = Scene::Get();
  if (!scene.Ready(state)) return;
  IDirect3DDevice9* device = scene.device;
  for (auto _ : state) {
    // 0x80000000 is also the terrain's clear colour, the value its coverage count treats as empty.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80000000, 1.0f, 0);
    device->BeginScene();
    EndFrame(device);
  }
  ReportFps(state);
}

void DrawTerrain(benchmark::State& state) {
  Scene& scene = Scene::Get();
  if (!scene.Ready(state)) return;
  IDirect3DDevice9* device = scene.device;
  const int n = kGrid + 1;
  // Three floats per vertex: x is the column, z the row, and y a height within 8 units of zero
  // from the sine-cosine ripple.
  std::vector<float> positions(static_cast<size_t>(n) * n * 3);
  std::vector<float> uvs(static_cast<size_t>(n) * n * 2);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const size_t v = static_cast<size_t>(r) * n + c;
      positions[v * 3] = static_cast<float>(c);
      positions[v * 3 + 1] = 8.0f * std::sin(c * 0.07f) * std::cos(r * 0.05f);
      positions[v * 3 + 2] = static_cast<float>(r);
      // Texture coordinates equal the grid coordinates, so each cell spans one unit of the
      // texture.
      uvs[v * 2] = static_cast<float>(c);
      uvs[v * 2 + 1] = static_cast<float>(r);
    }
  std::vector<uint32_t> indices;
  for (int r = 0; r < kGrid; ++r)
    for (int c = 0; c < kGrid; ++c) {
      // w is the vertex one row below v; each cell gives (v, w, v+1) and (v+1, w, w+1), so cell
      // (0, 0) gives 0, 257, 1, 1, 257, 258.
      const uint32_t v = static_cast<uint32_t>(r * n + c), w = v + static_cast<uint32_t>(n);
      indices.insert(indices.end(), {v, w, v + 1, v + 1, w, w + 1});
    }
  IDirect3DVertexBuffer9* vb[2] = {};
  IDirect3DIndexBuffer9* ib = nullptr;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;
  void* p = nullptr;
  // Sizes are in bytes, four per float or index: 66,049 x 3 x 4 = 792,588 bytes of positions.
  device->CreateVertexBuffer(static_cast<UINT>(positions.size() * 4), D3DUSAGE_WRITEONLY, 0,
                             D3DPOOL_MANAGED, &vb[0], nullptr);
  device->CreateVertexBuffer(static_cast<UINT>(uvs.size() * 4), D3DUSAGE_WRITEONLY, 0,
                             D3DPOOL_MANAGED, &vb[1], nullptr);
  device->CreateIndexBuffer(static_cast<UINT>(indices.size() * 4), D3DUSAGE_WRITEONLY,
                            D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr);
  vb[0]->Lock(0, 0, &p, 0);
  std::memcpy(p, positions.data(), positions.size() * 4);
  vb[0]->Unlock();
  vb[1]->Lock(0, 0, &p, 0);
  std::memcpy(p, uvs.data(), uvs.size() * 4);
  vb[1]->Unlock();
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, indices.data(), indices.size() * 4);
  ib->Unlock();
  device->CreateTexture(64, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
  D3DLOCKED_RECT locked{};
  texture->LockRect(0, &locked, nullptr, 0);
  // Rows are stepped by Pitch because a locked row may be longer than 64 pixels. The pattern adds
  // 0 to 31 to the 0x40 green byte, so it never carries: at x = 1, y = 1 it adds 20, giving
  // 0xFF205410.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      reinterpret_cast<uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] =
          0xFF204010u + static_cast<uint32_t>(((x * 7 + y * 13) % 32) << 8);
  texture->UnlockRect(0);
  // Stream 0 carries float3 positions and stream 1 float2 coordinates, matching the 12- and 8-byte
  // strides set below.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  device->CreateVertexDeclaration(elements, &decl);

  const float eye[3] = {128.0f, 110.0f, -60.0f}, at[3] = {128.0f, 0.0f, 110.0f};
  const D3DMATRIX view = LookAtLH(eye, at);
  const D3DMATRIX proj = PerspectiveFovLH(3.14159265f / 4, 4.0f / 3.0f, 1.0f, 1000.0f);
  const D3DMATRIX world = Identity();
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &proj);
  device->SetVertexDeclaration(decl);
  device->SetStreamSource(0, vb[0], 0, 12);
  device->SetStreamSource(1, vb[1], 0, 8);
  device->SetIndices(ib);
  device->SetTexture(0, texture);
  // Culling is off so triangles of either winding are drawn; it is set back to CCW after the loop.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const UINT triangles = static_cast<UINT>(indices.size() / 3);
  for (auto _ : state) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80000000, 1.0f, 0);
    device->BeginScene();
    // MinVertexIndex 0 and NumVertices n * n cover every vertex the indices can reach.
    if (device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(n * n), 0,
                                     triangles) != D3D_OK)
      state.SkipWithError("terrain draw failed");
    EndFrame(device);
  }
  ReportFps(state);
  state.counters["triangles"] = triangles;
  // Share of the screen the terrain covers, to show the frame is not mostly empty.
  const std::vector<uint32_t> pixels = scene.context->ReadPixels();
  size_t covered = 0;
  for (uint32_t px : pixels) covered += px != 0x80000000u;
  state.counters["covered"] = static_cast<double>(covered) / static_cast<double>(pixels.size());
  // Unbinds everything and restores CCW culling before the releases, so the next benchmark on the
  // shared device starts with none of these objects bound.
  device->SetTexture(0, nullptr);
  device->SetIndices(nullptr);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetStreamSource(1, nullptr, 0, 0);
  device->SetVertexDeclaration(nullptr);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  decl->Release();
  texture->Release();
  ib->Release();
  vb[0]->Release();
  vb[1]->Release();
}

void BM_TerrainDefaultAllocator(benchmark::State& state) { DrawTerrain(state); }

void BM_TerrainTunedAllocator(benchmark::State& state) {
  // Registered after the default-allocator run, so the same terrain is measured once without and
  // once with the tuning.
  qv::TuneAllocatorForGl();
  DrawTerrain(state);
}

// The colour batch: dynamic positions (18000 x 12), colours (18000 x 4) and 32-bit indices
// (36000), locked with discard, filled box by box, flushed with one indexed draw when full.
void BM_ColouredBoxes(benchmark::State& state) {
  Scene& scene = Scene::Get();
  if (!scene.Ready(state)) return;
  qv::TuneAllocatorForGl();
  IDirect3DDevice9* device = scene.device;
  // 2,000 boxes need 16,000 positions and 72,000 indices; the 36,000-index limit holds 1,000
  // boxes, so each frame flushes once mid-loop and once at the end, and draws_per_frame reads 2.
  constexpr UINT kPositions = 18000, kIndices = 36000;
  IDirect3DVertexBuffer9* positions = nullptr;
  IDirect3DVertexBuffer9* colours = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  const DWORD usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
  // Dynamic, write-only buffers in the default pool, the kind locked with D3DLOCK_DISCARD for each
  // batch.
  device->CreateVertexBuffer(kPositions * 12, usage, 0, D3DPOOL_DEFAULT, &positions, nullptr);
  device->CreateVertexBuffer(kPositions * 4, usage, 0, D3DPOOL_DEFAULT, &colours, nullptr);
  device->CreateIndexBuffer(kIndices * 4, usage, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &indices, nullptr);
  std::string text;
  // vs_1_1 assembly: transforms v0 by the matrix in c0 to c3 and passes the v5 colour through; the
  // lines are joined with CRLF.
  for (const char* line : {"vs_1_1", "dcl_position v0", "dcl_color0 v5", "m4x4 oPos, v0, c0",
                           "mov oD0, v5"})
    text += std::string(line) + "\r\n";
  ID3DXBuffer* code = nullptr;
  IDirect3DVertexShader9* shader = nullptr;
  D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code,
                     nullptr);
  device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
  code->Release();
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  device->CreateVertexDeclaration(elements, &decl);

  const float eye[3] = {0.0f, 60.0f, -90.0f}, at[3] = {0.0f, 0.0f, 0.0f};
  // View times projection with an identity world, transposed because m4x4 dots v0 with each of c0
  // to c3.
  const D3DMATRIX wvpT = Transpose(
      Multiply(LookAtLH(eye, at), PerspectiveFovLH(3.14159265f / 4, 4.0f / 3.0f, 1.0f, 1000.0f)));
  static const float kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  static const uint32_t kBoxIndices[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                           3, 6, 2, 3, 7, 6, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
  float* pos = nullptr;
  uint32_t* col = nullptr;
  uint32_t* idx = nullptr;
  UINT usedPositions = 0, usedIndices = 0;
  int draws = 0;
  // Discarding hands back fresh memory, so a batch already submitted can still be drawn; the
  // counts restart at 0 for the new batch.
  auto lock = [&] {
    positions->Lock(0, 0, reinterpret_cast<void**>(&pos), D3DLOCK_DISCARD);
    colours->Lock(0, 0, reinterpret_cast<void**>(&col), D3DLOCK_DISCARD);
    indices->Lock(0, 0, reinterpret_cast<void**>(&idx), D3DLOCK_DISCARD);
    usedPositions = usedIndices = 0;
  };
  // Unlocks before drawing from the buffers, binds shader, declaration, indices and streams on
  // every flush, and draws usedIndices / 3 triangles.
  auto flush = [&] {
    positions->Unlock();
    colours->Unlock();
    indices->Unlock();
    device->SetVertexShader(shader);
    device->SetVertexDeclaration(decl);
    device->SetIndices(indices);
    device->SetStreamSource(0, positions, 0, 12);
    device->SetStreamSource(1, colours, 0, 4);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, usedPositions, 0, usedIndices / 3);
    ++draws;
  };
  for (auto _ : state) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80000000, 1.0f, 0);
    device->BeginScene();
    device->SetVertexShaderConstantF(0, &wvpT.m[0][0], 4);
    lock();
    for (int box = 0; box < 2000; ++box) {
      // Checked before any of a box is written, so a box is never split across two batches.
      if (usedPositions + 8 > kPositions || usedIndices + 36 > kIndices) {
        flush();
        lock();
      }
      // Boxes sit on a 50-wide grid two units apart: box 123 has x = 23 x 2 - 50 = -4 and z = 2 x
      // 2 - 40 = -36; the 40 rows run z from -40 to 38.
      const float x = static_cast<float>(box % 50) * 2.0f - 50.0f;
      const float z = static_cast<float>(box / 50) * 2.0f - 40.0f;
      for (int c = 0; c < 8; ++c) {
        float* v = pos + (usedPositions + static_cast<UINT>(c)) * 3;
        v[0] = x + kCorner[c][0];
        v[1] = kCorner[c][1];
        v[2] = z + kCorner[c][2];
        // The product wraps as unsigned 32-bit and the shift leaves 24 bits, so OR-ing 0xFF000000
        // sets full alpha without touching them; all eight corners of a box share one colour.
        col[usedPositions + static_cast<UINT>(c)] = 0xFF000000u | static_cast<uint32_t>(box * 2654435761u >> 8);
      }
      // kBoxIndices are local to one box, so each is offset by the box's first position in the
      // current batch.
      for (int i = 0; i < 36; ++i) idx[usedIndices + static_cast<UINT>(i)] = usedPositions + kBoxIndices[i];
      usedPositions += 8;
      usedIndices += 36;
    }
    flush();
    EndFrame(device);
  }
  ReportFps(state);
  state.counters["draws_per_frame"] =
      state.iterations() ? static_cast<double>(draws) / static_cast<double>(state.iterations()) : 0;
  // Unbinds before the releases so the shared device is left holding none of the released objects.
  device->SetVertexShader(nullptr);
  device->SetVertexDeclaration(nullptr);
  device->SetIndices(nullptr);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetStreamSource(1, nullptr, 0, 0);
  decl->Release();
  shader->Release();
  indices->Release();
  colours->Release();
  positions->Release();
}

// Registration order is run order: the default-allocator terrain must run before anything tunes.
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TerrainDefaultAllocator)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_TerrainTunedAllocator)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ColouredBoxes)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
