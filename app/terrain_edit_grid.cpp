/*
 * Connects the tool state to the brush and whole-map algorithms. Brushes are looked up by index
 * with a range check, so an index naming no brush, or a brush list that failed to allocate, makes
 * builders and strokes do nothing. Each whole-map wrapper runs its algorithm, then
 * NormalizeTextures, and returns the algorithm's result.
 */
#include "app/terrain_edit_grid.h"

#include "app/maze_generator.h"

TerrainEditGrid::TerrainEditGrid() : m_heightBands(32) { BuildDefaultBrushes(); }

TerrainEditGrid::~TerrainEditGrid() { ClearBrushes(); }

void TerrainEditGrid::ClearBrushes() { m_brushes.Free(); }

void TerrainEditGrid::BuildDefaultBrushes() {
  ClearBrushes();
  m_brushes.Reserve(kBrushCount);
  // Without the list, BrushAt and GetBrush return null, so every builder and stroke does nothing.
  if (!m_brushes.Data()) return;
  // The count is set before building because BrushAt rejects indices at or above Count(). Builder
  // results go unchecked, and a failed builder leaves its brush empty.
  m_brushes.SetCount(kBrushCount);
  BuildSquareBrush(0, 1, 0.0f, 2.0f);
  BuildRoundBrush(1, 1, 2.0f);
  BuildRoundBrush(2, 3, 4.0f);
  BuildRoundBrush(3, 6, 8.0f);
  BuildDiscBrush(4, 3, 0.0f, 8.0f);
}

Brush* TerrainEditGrid::BrushAt(int32_t index) {
  if (index < 0 || index >= m_brushes.Count() || !m_brushes.Data()) return nullptr;
  return &m_brushes[index];
}

const Brush* TerrainEditGrid::GetBrush(int32_t index) const {
  if (index < 0 || index >= m_brushes.Count() || !m_brushes.Data()) return nullptr;
  return &m_brushes[index];
}

bool TerrainEditGrid::BuildSquareBrush(int32_t index, int32_t side, float lowerValue, float raiseValue) {
  Brush* brush = BrushAt(index);
  return brush && qv::FillSquareBrush(*brush, side, lowerValue, raiseValue);
}

bool TerrainEditGrid::BuildRoundBrush(int32_t index, int32_t radius, float amplitude) {
  Brush* brush = BrushAt(index);
  return brush && qv::FillRoundBrush(*brush, radius, amplitude);
}

bool TerrainEditGrid::BuildDiscBrush(int32_t index, int32_t radius, float lowerValue, float raiseValue) {
  Brush* brush = BrushAt(index);
  return brush && qv::FillDiscBrush(*brush, radius, lowerValue, raiseValue);
}

void TerrainEditGrid::ApplyHeightBrush(int32_t row, int32_t column, TileRect& changed) {
  // Any non-zero mode byte means raise.
  if (const Brush* brush = CurrentBrush()) qv::ApplyHeightBrush(*this, *brush, m_raise != 0, row, column, changed);
}

void TerrainEditGrid::PaintObstruction(int32_t row, int32_t column, TileRect& changed) {
  if (const Brush* brush = CurrentBrush()) qv::PaintObstruction(*this, *brush, m_obstructionValue, row, column, changed);
}

void TerrainEditGrid::PaintTexture(int32_t row, int32_t column, TileRect& changed) {
  if (const Brush* brush = CurrentBrush()) qv::PaintTexture(*this, *brush, m_paintTexture, row, column, changed);
}

void TerrainEditGrid::Flatten(float height) {
  SetAllHeights(height);
  NormalizeTextures();
}

void TerrainEditGrid::AddToAll(float amount) {
  OffsetAllHeights(amount);
  NormalizeTextures();
}

bool TerrainEditGrid::GenerateFractal(float range, float roughness, float decay, bool add) {
  // The result is kept so that normalisation also runs after a failure.
  const bool done = qv::GenerateFractal(*this, range, roughness, decay, add);
  NormalizeTextures();
  return done;
}

bool TerrainEditGrid::SmoothHeights(int32_t step) {
  const bool done = qv::SmoothHeights(*this, step);
  NormalizeTextures();
  return done;
}

void TerrainEditGrid::TextureByHeight() {
  // The list is passed by reference, so an empty list gains the default bands there and keeps
  // them.
  qv::TextureByHeight(*this, m_heightBands);
  NormalizeTextures();
}

bool TerrainEditGrid::GenerateMaze(int32_t scale) {
  const bool done = qv::GenerateMaze(*this, scale);
  NormalizeTextures();
  return done;
}
