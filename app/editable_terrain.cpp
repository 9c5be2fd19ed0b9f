#include "app/editable_terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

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

namespace {

// Narrows [t0, t1] to the part of the line from + t (to - from) with lo <= value <= hi;
// false when nothing is left.
bool ClipToRange(double from, double to, double lo, double hi, double& t0, double& t1) {
  const double d = to - from;
  if (d == 0.0) return from >= lo && from <= hi && t0 <= t1;
  double enter = (lo - from) / d;
  double leave = (hi - from) / d;
  if (enter > leave) std::swap(enter, leave);
  t0 = std::max(t0, enter);
  t1 = std::min(t1, leave);
  return t0 <= t1;
}

// The cell nearest to from + t (to - from), exactly the end cells at t = 0 and t = 1.
int64_t CellAlong(int32_t from, int32_t to, double t) {
  if (t <= 0.0) return from;
  if (t >= 1.0) return to;
  return std::llround(from + t * (static_cast<double>(to) - from));
}

}  // namespace

void EditableTerrain::ApplyAt(int32_t row, int32_t column) {
  TerrainEditGrid& grid = GetTerrainEditGrid();
  switch (m_nEditType) {
    case kEditHeights:
      grid.ApplyHeightBrush(row, column, m_strokeRect);
      break;
    case kEditTexture:
      grid.PaintTexture(row, column, m_strokeRect);
      break;
    case kEditObstruction:
      grid.PaintObstruction(row, column, m_strokeRect);
      break;
    case kEditHeightsAndTexture:
      grid.ApplyHeightBrush(row, column, m_strokeRect);
      grid.PaintTexture(row, column, m_strokeRect);
      break;
    default:
      break;
  }
}

void EditableTerrain::MarkStrokeDirty() {
  switch (m_nEditType) {
    case kEditHeights:
      MarkHeightsDirty(m_strokeRect);
      break;
    case kEditTexture:
    case kEditObstruction:
    case kEditHeightsAndTexture:
      MarkTexturesDirty(m_strokeRect);
      break;
    default:
      break;
  }
}

void EditableTerrain::ApplyAlong(int32_t row, int32_t column) {
  const int32_t fromRow = m_strokeRow;
  const int32_t fromColumn = m_strokeColumn;
  m_strokeRow = row;
  m_strokeColumn = column;
  const TerrainEditGrid& grid = GetTerrainEditGrid();
  const Brush* brush = grid.GetBrush(grid.GetCurrentBrush());
  if (!brush) return;  // no brush applies nothing anywhere
  // Only the part of the line within the brush's reach of the grid (and a cell more for the
  // rounding below) can change a cell: a far-off end costs no more than the grid's size.
  const double margin = static_cast<double>(qv::BrushReach(*brush)) + 1.0;
  double t0 = 0.0;
  double t1 = 1.0;
  if (!ClipToRange(fromRow, row, -margin, grid.NumRow - 1.0 + margin, t0, t1) ||
      !ClipToRange(fromColumn, column, -margin, grid.NumCol - 1.0 + margin, t0, t1)) {
    return;
  }
  int64_t r = CellAlong(fromRow, row, t0);
  int64_t c = CellAlong(fromColumn, column, t0);
  const int64_t endRow = CellAlong(fromRow, row, t1);
  const int64_t endColumn = CellAlong(fromColumn, column, t1);
  // The last cell had its application; a line coming in from beyond the reach has not.
  if (t0 > 0.0) ApplyAt(static_cast<int32_t>(r), static_cast<int32_t>(c));
  const int64_t rowSteps = std::abs(endRow - r);
  const int64_t columnSteps = std::abs(endColumn - c);
  const int64_t rowStep = endRow < r ? -1 : 1;
  const int64_t columnStep = endColumn < c ? -1 : 1;
  // Side-by-side steps: a wall painted with a one-cell brush has no diagonal gap. Each step
  // crosses the cell border the line meets first (the column's when (j + 0.5) / columnSteps
  // < (i + 0.5) / rowSteps); through a corner the row goes first.
  for (int64_t i = 0, j = 0; i < rowSteps || j < columnSteps;) {
    if ((2 * j + 1) * rowSteps < (2 * i + 1) * columnSteps) {
      c += columnStep;
      ++j;
    } else {
      r += rowStep;
      ++i;
    }
    ApplyAt(static_cast<int32_t>(r), static_cast<int32_t>(c));
  }
}

void EditableTerrain::BeginStroke(int32_t type, int32_t row, int32_t column) {
  m_strokeRect.SetEmpty();
  m_nEditType = type;
  m_inStroke = 1;
  GetEditGrid().CopyTo(m_snapshot);
  m_hasStrokeCell = 1;
  m_strokeRow = row;
  m_strokeColumn = column;
  ApplyAt(row, column);
  MarkStrokeDirty();
}

void EditableTerrain::ContinueStroke(int32_t type, int32_t row, int32_t column) {
  if (!m_inStroke) return;
  if (type != m_nEditType) {
    CommitStroke(m_nEditType);
    m_nEditType = type;
  }
  if (m_hasStrokeCell) {
    ApplyAlong(row, column);
  } else {
    m_hasStrokeCell = 1;
    m_strokeRow = row;
    m_strokeColumn = column;
    ApplyAt(row, column);
  }
  MarkStrokeDirty();
}

void EditableTerrain::LiftStroke() { m_hasStrokeCell = 0; }

bool EditableTerrain::GetStrokeCell(int32_t& row, int32_t& column) const {
  if (!m_hasStrokeCell) return false;
  row = m_strokeRow;
  column = m_strokeColumn;
  return true;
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
  // The cells as they were before the stroke, and the ring around them: the blend coding
  // that follows every edit (the commit's and the rebuild's) gives a cell a blend by its
  // neighbours, so the stroke's cells change those next to them as well. An empty rectangle
  // captures nothing.
  record->Region().Capture(m_snapshot, m_strokeRect.GrownWithin(m_snapshot, 1));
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
