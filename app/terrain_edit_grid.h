#pragma once
// The grid every terrain tool works on: the terrain geometry plus the tool state (brushes, the
// current brush, raise or lower mode, paint texture, obstruction value, height-band textures)
// and the operations the tools run. Brush applications report the cells they wrote through a
// TileRect; every whole-map operation ends with the texture normalisation, which clears the
// blend codes until the renderer's next rebuild.
#include <cstdint>

#include "app/terrain_brushes.h"
#include "app/terrain_operations.h"
#include "app/tile_rect.h"
#include "foundation/dyn_array.h"
#include "graphics/terrain_geometry.h"

class TerrainEditGrid : public TerrainGeometry {
 public:
  static constexpr int32_t kBrushCount = 5;
  static constexpr int32_t kDefaultBrush = 3;

  // The geometry's 256 x 256 grid without cells, an empty height-band list, the five default
  // brushes, brush 3, raise mode, paint texture 0, obstruction value 0.
  TerrainEditGrid();
  ~TerrainEditGrid() override;

  // Brushes 0-4: square of 1 (lower 0, raise 2), round radius 1 (amplitude 2), round radius
  // 3 (4), round radius 6 (8), disc radius 3 (lower 0, raise 8). Replaces any brushes.
  void BuildDefaultBrushes();
  void ClearBrushes();
  // Fill the brush at index; false when the index names no brush or memory runs out.
  bool BuildSquareBrush(int32_t index, int32_t side, float lowerValue, float raiseValue);
  bool BuildRoundBrush(int32_t index, int32_t radius, float amplitude);
  bool BuildDiscBrush(int32_t index, int32_t radius, float lowerValue, float raiseValue);

  // The current brush at (row, column); every cell written is included in changed. A current
  // brush index that names no brush applies nothing.
  void ApplyHeightBrush(int32_t row, int32_t column, TileRect& changed);
  void PaintObstruction(int32_t row, int32_t column, TileRect& changed);
  void PaintTexture(int32_t row, int32_t column, TileRect& changed);

  // Whole-map operations (each then normalises the textures).
  void Flatten(float height);
  void AddToAll(float amount);
  // Allocates zeroed cells first when there are none. False when memory runs out.
  bool GenerateFractal(float range, float roughness, float decay, bool add);
  bool SmoothHeights(int32_t step);
  void TextureByHeight();
  // False, heights unchanged, when the grid is too small for one maze cell at that scale.
  bool GenerateMaze(int32_t scale);

  // The algorithms without the normalisation.
  void SetAllHeights(float height) { qv::SetAllHeights(*this, height); }
  void OffsetAllHeights(float amount) { qv::OffsetAllHeights(*this, amount); }

  // Tool state.
  HeightBandTextureList& HeightBandTextures() { return m_heightBands; }
  const HeightBandTextureList& HeightBandTextures() const { return m_heightBands; }
  int32_t BrushCount() const { return m_brushes.Count(); }
  // Null when the index names no brush.
  const Brush* GetBrush(int32_t index) const;
  int32_t GetCurrentBrush() const { return m_currentBrush; }
  void SetCurrentBrush(int32_t index) { m_currentBrush = index; }
  uint32_t GetObstructionValue() const { return m_obstructionValue; }
  void SetObstructionValue(uint32_t value) { m_obstructionValue = value; }
  bool GetRaise() const { return m_raise != 0; }
  void SetRaise(bool raise) { m_raise = raise ? 1 : 0; }
  uint32_t GetPaintTexture() const { return m_paintTexture; }
  void SetPaintTexture(uint32_t texture) { m_paintTexture = texture; }

 private:
  Brush* BrushAt(int32_t index);
  const Brush* CurrentBrush() const { return GetBrush(m_currentBrush); }

  HeightBandTextureList m_heightBands;
  DynArray<Brush> m_brushes;
  int32_t m_currentBrush = kDefaultBrush;
  uint32_t m_obstructionValue = 0;
  uint8_t m_raise = 1;
  uint32_t m_paintTexture = 0;
};
