/*
 * Copies rectangles of cell words out of and back into the grid, and moves undo records between
 * two lists. Undo and Redo both go through Move, which pops a record from one list, swaps its
 * cells with the grid's and appends it to the other. After each swap the record holds the cells
 * that reverse it.
 */
#include "app/terrain_undo.h"

#include <cstring>
#include <utility>

bool GridRegion::Capture(const GridData& grid, const TileRect& rect) {
  if (!grid.HasCells() || !rect.IsValidIn(grid)) return false;
  const int64_t count = rect.CellCount();
  // Reserve and SetCount take int, so a larger rectangle is refused instead of truncated.
  if (count > INT32_MAX) return false;
  DynArray<uint32_t> cells;
  cells.Reserve(static_cast<int>(count));
  // A null buffer means the reservation failed; the region keeps its old contents.
  if (!cells.Data()) return false;
  const int32_t width = rect.col1 - rect.col0 + 1;
  const uint32_t* source = grid.Cells();
  uint32_t* out = cells.Data();
  for (int32_t row = rect.row0; row <= rect.row1; ++row) {
    // Row widens to 64 bits before the multiply. For example, row 2, NumCol 256 and col0 5 read
    // from word 517.
    std::memcpy(out, source + int64_t{row} * grid.NumCol + rect.col0, sizeof(uint32_t) * width);
    out += width;
  }
  cells.SetCount(static_cast<int>(count));
  m_cells = std::move(cells);
  m_rect = rect;
  return true;
}

void GridRegion::Restore(GridData& grid) const {
  if (m_cells.Count() == 0 || !grid.HasCells() || !m_rect.IsValidIn(grid)) return;
  // A count that no longer matches the rectangle would copy past the stored buffer, so nothing is
  // written.
  if (m_cells.Count() != m_rect.CellCount()) return;
  const int32_t width = m_rect.col1 - m_rect.col0 + 1;
  const uint32_t* in = m_cells.Data();
  uint32_t* target = grid.Cells();
  for (int32_t row = m_rect.row0; row <= m_rect.row1; ++row) {
    std::memcpy(target + int64_t{row} * grid.NumCol + m_rect.col0, in, sizeof(uint32_t) * width);
    in += width;
  }
}

void GridRegion::SwapWith(GridRegion& other) {
  DynArray<uint32_t> cells = std::move(m_cells);
  m_cells = std::move(other.m_cells);
  other.m_cells = std::move(cells);
  const TileRect rect = m_rect;
  m_rect = other.m_rect;
  other.m_rect = rect;
}

void UndoRecord::Swap(GridData& grid) {
  if (m_region.CellCount() == 0 || !m_region.Rect().IsValidIn(grid)) return;
  GridRegion current;
  // The grid's current cells are copied before the write so this swap can be reversed. If that
  // copy fails, the grid stays unchanged.
  if (!current.Capture(grid, m_region.Rect())) return;
  m_region.Restore(grid);
  m_region.SwapWith(current);
}

UndoStack::UndoStack() : m_undo(32), m_redo(32) {}

UndoStack::~UndoStack() { Clear(); }

void UndoStack::Push(const CountedPtr<UndoRecord>& record) {
  if (!record) return;
  m_undo.Append(record);
  // A new edit makes the redo history meaningless.
  Release(m_redo);
}

bool UndoStack::Undo(GridData& grid, int32_t& kind, TileRect& rect) {
  return Move(m_undo, m_redo, grid, kind, rect);
}

bool UndoStack::Redo(GridData& grid, int32_t& kind, TileRect& rect) {
  return Move(m_redo, m_undo, grid, kind, rect);
}

void UndoStack::Clear() {
  Release(m_redo);
  Release(m_undo);
}

int64_t UndoStack::StoredCellCount() const {
  int64_t total = 0;
  for (int i = 0; i < m_undo.Count(); ++i) total += m_undo.At(i)->Region().CellCount();
  for (int i = 0; i < m_redo.Count(); ++i) total += m_redo.At(i)->Region().CellCount();
  return total;
}

bool UndoStack::Move(RecordList& from, RecordList& to, GridData& grid, int32_t& kind, TileRect& rect) {
  CountedPtr<UndoRecord> record;
  if (!from.PopBack(record)) {
    kind = kNothingToUndo;
    return false;
  }
  // The vacated slot would otherwise keep a reference until it is overwritten.
  from.At(from.Count()) = nullptr;
  record->Swap(grid);
  kind = record->GetKind();
  rect = record->GetRect();
  to.Append(record);
  return true;
}

void UndoStack::Release(RecordList& list) {
  // Each slot is nulled first because setting the count to zero alone does not drop the
  // references.
  for (int i = 0; i < list.Count(); ++i) list.At(i) = nullptr;
  list.SetCount(0);
}
