// Terrain editing on the default 256 x 256 grid: whole-map operations, a brush stroke and
// undo/redo, against a plain copy of the grid (the snapshot a stroke takes at the press).
#include <benchmark/benchmark.h>

#include "app/editable_terrain.h"
#include "app/terrain_operations.h"
#include "foundation/random.h"

namespace {

constexpr int32_t kSize = 256;

void InitHills(GridData& grid) {
  grid.NumRow = kSize;
  grid.NumCol = kSize;
  grid.AllocateCells();
  qv::SeedRand15(1);
  qv::GenerateFractal(grid, 256.0f, 0.75f, 0.5f, false);
}

void BM_GridCopy(benchmark::State& state) {
  GridData grid, copy;
  InitHills(grid);
  for (auto _ : state) {
    grid.CopyTo(copy);
    benchmark::DoNotOptimize(copy.Cells());
  }
}
BENCHMARK(BM_GridCopy)->Unit(benchmark::kMicrosecond);

void BM_Flatten(benchmark::State& state) {
  GridData grid;
  InitHills(grid);
  for (auto _ : state) {
    qv::SetAllHeights(grid, 17.0f);
    benchmark::DoNotOptimize(grid.Cells());
  }
}
BENCHMARK(BM_Flatten)->Unit(benchmark::kMicrosecond);

void BM_Fractal(benchmark::State& state) {
  GridData grid;
  InitHills(grid);
  qv::SeedRand15(2);
  for (auto _ : state) qv::GenerateFractal(grid, 256.0f, 0.75f, 0.5f, false);
}
BENCHMARK(BM_Fractal)->Unit(benchmark::kMicrosecond);

void BM_Smooth(benchmark::State& state) {
  GridData grid;
  InitHills(grid);
  for (auto _ : state) qv::SmoothHeights(grid, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_Smooth)->Arg(2)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// The texture normalisation that ends every whole-map operation.
void BM_NormalizeTextures(benchmark::State& state) {
  TerrainEditGrid grid;
  InitHills(grid);
  grid.TextureByHeight();
  for (auto _ : state) grid.NormalizeTextures();
}
BENCHMARK(BM_NormalizeTextures)->Unit(benchmark::kMicrosecond);

// The blend coding that every commit of an edit runs over the level's grid, before the
// terrain and the simulation take their copies (the terrain's rebuild runs it again).
void BM_ComputeBlendCodes(benchmark::State& state) {
  TerrainEditGrid grid;
  InitHills(grid);
  grid.TextureByHeight();
  for (auto _ : state) grid.ComputeBlendCodes();
}
BENCHMARK(BM_ComputeBlendCodes)->Unit(benchmark::kMicrosecond);

// What the fractal and smoothing buttons cost together through the editable terrain: the
// undo records, the operations and the texture normalisation after each.
void BM_FractalThenSmoothEdit(benchmark::State& state) {
  DeviceObjectList list;
  EditableTerrain* terrain = new EditableTerrain(list, false);
  InitHills(terrain->GetEditGrid());
  qv::SeedRand15(3);
  for (auto _ : state) {
    terrain->GenerateFractal(256.0f, 0.75f, 0.5f, false);
    terrain->SmoothHeights(4);
    state.PauseTiming();
    terrain->GetUndoStack().Clear();  // keep memory flat across iterations
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FractalThenSmoothEdit)->Unit(benchmark::kMicrosecond);

// One press, 60 drag steps across the grid and the release, with the largest round brush
// (radius 6) raising and painting: the snapshot, the applications and the undo record.
void BM_BrushStroke(benchmark::State& state) {
  DeviceObjectList list;
  EditableTerrain* terrain = new EditableTerrain(list, false);
  InitHills(terrain->GetEditGrid());
  terrain->GetTerrainEditGrid().SetCurrentBrush(3);
  terrain->GetTerrainEditGrid().SetPaintTexture(2);
  for (auto _ : state) {
    terrain->BeginStroke(EditableTerrain::kEditHeightsAndTexture, 40, 40);
    for (int i = 1; i <= 60; ++i) terrain->ContinueStroke(EditableTerrain::kEditHeightsAndTexture, 40 + i, 40 + 2 * i);
    terrain->CommitStroke(EditableTerrain::kEditHeightsAndTexture);
    state.PauseTiming();
    terrain->GetUndoStack().Clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BrushStroke)->Unit(benchmark::kMicrosecond);

// One drag step: what a frame of painting costs.
void BM_BrushDragStep(benchmark::State& state) {
  DeviceObjectList list;
  EditableTerrain* terrain = new EditableTerrain(list, false);
  InitHills(terrain->GetEditGrid());
  terrain->GetTerrainEditGrid().SetCurrentBrush(3);
  terrain->BeginStroke(EditableTerrain::kEditHeightsAndTexture, 100, 100);
  int i = 0;
  for (auto _ : state) {
    terrain->ContinueStroke(EditableTerrain::kEditHeightsAndTexture, 100 + (i & 31), 100);
    ++i;
  }
}
BENCHMARK(BM_BrushDragStep)->Unit(benchmark::kNanosecond);

void BM_UndoRedoWholeMap(benchmark::State& state) {
  DeviceObjectList list;
  EditableTerrain* terrain = new EditableTerrain(list, false);
  InitHills(terrain->GetEditGrid());
  terrain->Flatten(0.0f);
  for (auto _ : state) {
    terrain->Undo();
    terrain->Redo();
  }
}
BENCHMARK(BM_UndoRedoWholeMap)->Unit(benchmark::kMicrosecond);

}  // namespace
