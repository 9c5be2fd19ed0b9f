#pragma once
// The terrain renderer with editing: brush strokes (press, drag, release) over the edit grid,
// six whole-map operations, and unlimited undo and redo of both. Every edit marks the
// renderer dirty over the cells it changed, so the next draw rebuilds the terrain; the caller
// then brings the level's grid and the simulation in step with the edit grid.
//
// Stroke edit types: 3 height brush, 4 texture paint, 5 obstruction paint, 6 height brush then
// texture paint at the same cell, 7 (or any other) nothing.
#include <cstdint>

#include "app/terrain_edit_grid.h"
#include "app/terrain_undo.h"
#include "app/tile_rect.h"
#include "graphics/resources/grid_data.h"
#include "graphics/terrain_renderer.h"

class EditableTerrain : public TerrainRenderer {
 public:
  static constexpr int32_t kEditHeights = 3;
  static constexpr int32_t kEditTexture = 4;
  static constexpr int32_t kEditObstruction = 5;
  static constexpr int32_t kEditHeightsAndTexture = 6;
  static constexpr int32_t kEditNone = 7;

  // A renderer over a new TerrainEditGrid, registered in list (see DeviceObject).
  EditableTerrain(DeviceObjectList& list, bool startReferenced);
  // Releases the redo records, then the undo records, then the snapshot and the renderer.
  ~EditableTerrain() override;

  TerrainEditGrid& GetTerrainEditGrid() { return static_cast<TerrainEditGrid&>(GetEditGrid()); }
  const TerrainEditGrid& GetTerrainEditGrid() const { return static_cast<const TerrainEditGrid&>(GetEditGrid()); }

  // The stroke protocol; row and column are the cell under the pointer. BeginStroke snapshots
  // the grid, empties the stroke rectangle and applies the type's brush at the cell.
  // ContinueStroke (only after a BeginStroke) first commits the old part when the type
  // changed, keeping the snapshot and the growing rectangle, then applies the brush along the
  // straight line from the stroke's last cell to (row, column): once at every cell of a walk
  // in side-by-side steps, the last cell excluded. So a painted line has no gap, not even a
  // corner a unit could slip through, however far apart the samples are; and a brush that
  // adds up is applied as many times as the path has cells, whether the drag was sampled
  // finely or coarsely (a sample in the last cell applies nothing). Cells may lie outside the
  // grid: the brush reaches in from there, and the line beyond its reach costs nothing.
  // CommitStroke (types 3-6 only) pushes an undo record of the stroke rectangle and one cell
  // around it (within the grid) as the snapshot holds them: the blend coding after an edit
  // rewrites the neighbours of the cells it changed. The stroke stays open after a commit: a
  // later ContinueStroke paints on from the last cell into the same rectangle and snapshot.
  void BeginStroke(int32_t type, int32_t row, int32_t column);
  void ContinueStroke(int32_t type, int32_t row, int32_t column);
  void CommitStroke(int32_t type);
  // The pointer went where the stroke cannot follow: the next ContinueStroke applies at its
  // own cell only, as a new piece of the same stroke (same rectangle and snapshot).
  void LiftStroke();
  // The stroke's last cell; false before the first BeginStroke and after a lift.
  bool GetStrokeCell(int32_t& row, int32_t& column) const;

  // Nothing to undo or redo: nothing happens.
  void Undo();
  void Redo();

  // Whole-map operations: the whole grid is recorded for undo, the edit grid's operation runs
  // (ending with the texture normalisation) and the whole grid is marked dirty.
  void Flatten(float height);
  void GenerateMaze(int32_t scale);
  void TextureByHeight();
  void AddToAll(float amount);
  void SmoothHeights(int32_t step);
  void GenerateFractal(float range, float roughness, float decay, bool add);

  // The heights-dirty flag, the textures-dirty flag, or both, when the rectangle holds cells.
  void MarkHeightsDirty(const TileRect& rect);
  void MarkTexturesDirty(const TileRect& rect);
  void MarkDirty(const TileRect& rect);

  int32_t GetEditType() const { return m_nEditType; }
  bool IsInStroke() const { return m_inStroke != 0; }
  // The cells the stroke has written so far (empty before the first write).
  const TileRect& GetStrokeRect() const { return m_strokeRect; }
  const GridData& GetSnapshot() const { return m_snapshot; }
  UndoStack& GetUndoStack() { return m_undoStack; }
  const UndoStack& GetUndoStack() const { return m_undoStack; }
  // The rectangle the last undo or redo restored (empty before the first).
  const TileRect& GetLastRestoredRect() const { return m_lastRestoredRect; }

 protected:
  // A terrain that no scenario filled gets fractal hills (range 256, roughness 0.75, decay
  // 0.5, replacing); not recorded for undo.
  void FillEmptyGrid() override;

 private:
  // The brush application of the edit type at (row, column); the cells written join the
  // stroke rectangle.
  void ApplyAt(int32_t row, int32_t column);
  // The walk of ContinueStroke from the last cell to (row, column), which becomes the last.
  void ApplyAlong(int32_t row, int32_t column);
  // The edit type's dirty flag over the stroke rectangle.
  void MarkStrokeDirty();
  // Records the whole grid as it is before a whole-map operation; returns the rectangle.
  TileRect RecordWholeGrid();
  void AfterUndoOrRedo(int32_t kind, const TileRect& rect);

  int32_t m_nEditType = kEditNone;
  uint8_t m_inStroke = 0;
  TileRect m_strokeRect;
  uint8_t m_hasStrokeCell = 0;
  int32_t m_strokeRow = 0;
  int32_t m_strokeColumn = 0;
  GridData m_snapshot;
  UndoStack m_undoStack;
  TileRect m_lastRestoredRect;
};
