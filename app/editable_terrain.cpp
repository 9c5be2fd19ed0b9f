#include "app/editable_terrain.h"

#include <memory>

EditableTerrain::EditableTerrain(DeviceObjectList& list, bool startReferenced)
    : TerrainRenderer(list, startReferenced, std::make_unique<TerrainEditGrid>()) {}

EditableTerrain::~EditableTerrain() {
  m_undoStack.Clear();
  m_snapshot.Clear();
}

void EditableTerrain::FillEmptyGrid() { GetTerrainEditGrid().GenerateFractal(256.0f, 0.75f, 0.5f, false); }

void EditableTerrain::MarkHeightsDirty(const TileRect& rect) {
  if (rect.HoldsCells()) SetHeightsDirty();
}

void EditableTerrain::MarkTexturesDirty(const TileRect& rect) {
  if (rect.HoldsCells()) SetTexturesDirty();
}

void EditableTerrain::MarkDirty(const TileRect& rect) {
  MarkHeightsDirty(rect);
  MarkTexturesDirty(rect);
}

void EditableTerrain::ApplyStroke(int32_t row, int32_t column) {
  TerrainEditGrid& grid = GetTerrainEditGrid();
  switch (m_nEditType) {
    case kEditHeights:
      grid.ApplyHeightBrush(row, column, m_strokeRect);
      MarkHeightsDirty(m_strokeRect);
      break;
    case kEditTexture:
      grid.PaintTexture(row, column, m_strokeRect);
      MarkTexturesDirty(m_strokeRect);
      break;
    case kEditObstruction:
      grid.PaintObstruction(row, column, m_strokeRect);
      MarkTexturesDirty(m_strokeRect);
      break;
    case kEditHeightsAndTexture:
      grid.ApplyHeightBrush(row, column, m_strokeRect);
      grid.PaintTexture(row, column, m_strokeRect);
      MarkTexturesDirty(m_strokeRect);
      break;
    default:
      break;
  }
}

void EditableTerrain::BeginStroke(int32_t type, int32_t row, int32_t column) {
  m_strokeRect.SetEmpty();
  m_nEditType = type;
  m_inStroke = 1;
  GetEditGrid().CopyTo(m_snapshot);
  ApplyStroke(row, column);
}

void EditableTerrain::ContinueStroke(int32_t type, int32_t row, int32_t column) {
  if (!m_inStroke) return;
  if (type != m_nEditType) {
    CommitStroke(m_nEditType);
    m_nEditType = type;
  }
  ApplyStroke(row, column);
}

void EditableTerrain::CommitStroke(int32_t type) {
  if (!m_inStroke) return;
  CountedPtr<UndoRecord> record;
  switch (type) {
    case kEditHeights:
      record = CountedPtr<GridUndoRecord>::Create();
      break;
    case kEditTexture:
    case kEditObstruction:
    case kEditHeightsAndTexture:
      record = CountedPtr<BrushUndoRecord>::Create();
      break;
    default:
      return;
  }
  // The cells as they were before the stroke; an empty rectangle captures nothing.
  record->Region().Capture(m_snapshot, m_strokeRect);
  m_undoStack.Push(record);
}

TileRect EditableTerrain::RecordWholeGrid() {
  TileRect rect;
  rect.SetWholeGrid(GetEditGrid());
  CountedPtr<UndoRecord> record = CountedPtr<GridUndoRecord>::Create();
  record->Region().Capture(GetEditGrid(), rect);
  m_undoStack.Push(record);
  return rect;
}

void EditableTerrain::Flatten(float height) {
  const TileRect rect = RecordWholeGrid();
  GetTerrainEditGrid().Flatten(height);
  MarkDirty(rect);
}

void EditableTerrain::GenerateMaze(int32_t scale) {
  const TileRect rect = RecordWholeGrid();
  GetTerrainEditGrid().GenerateMaze(scale);
  MarkDirty(rect);
}

void EditableTerrain::TextureByHeight() {
  const TileRect rect = RecordWholeGrid();
  GetTerrainEditGrid().TextureByHeight();
  MarkDirty(rect);
}

void EditableTerrain::AddToAll(float amount) {
  const TileRect rect = RecordWholeGrid();
  GetTerrainEditGrid().AddToAll(amount);
  MarkDirty(rect);
}

void EditableTerrain::SmoothHeights(int32_t step) {
  const TileRect rect = RecordWholeGrid();
  GetTerrainEditGrid().SmoothHeights(step);
  MarkDirty(rect);
}

void EditableTerrain::GenerateFractal(float range, float roughness, float decay, bool add) {
  const TileRect rect = RecordWholeGrid();
  GetTerrainEditGrid().GenerateFractal(range, roughness, decay, add);
  MarkDirty(rect);
}

void EditableTerrain::AfterUndoOrRedo(int32_t kind, const TileRect& rect) {
  m_lastRestoredRect = rect;
  if (!rect.HoldsCells()) return;
  if (kind == 0) SetHeightsDirty();
  if (kind == 1) SetTexturesDirty();
}

void EditableTerrain::Undo() {
  int32_t kind = UndoStack::kNothingToUndo;
  TileRect rect;
  if (m_undoStack.Undo(GetEditGrid(), kind, rect)) AfterUndoOrRedo(kind, rect);
}

void EditableTerrain::Redo() {
  int32_t kind = UndoStack::kNothingToUndo;
  TileRect rect;
  if (m_undoStack.Redo(GetEditGrid(), kind, rect)) AfterUndoOrRedo(kind, rect);
}
