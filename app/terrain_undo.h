#pragma once
// Undo and redo of terrain edits. A record holds the cell words of one rectangle; swapping it
// with the grid exchanges the grid's cells there with the stored ones, so the same record
// serves undo and redo alternately. The stack keeps records without limit, for the life of
// the editable terrain.
#include <cstdint>

#include "app/tile_rect.h"
#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "foundation/dyn_array.h"
#include "graphics/resources/grid_data.h"

// The whole 32-bit words of a rectangle of cells, row by row. A new region holds no cells and
// an empty rectangle; restoring it changes nothing.
class GridRegion {
 public:
  // When the rectangle is valid in the grid (and the grid has cells), stores it and copies
  // its cells; otherwise (or when memory runs out) the region stays as it was and the
  // result is false.
  bool Capture(const GridData& grid, const TileRect& rect);
  // Writes the stored words back into the stored rectangle. Nothing when the region holds no
  // cells or its rectangle no longer fits the grid (the grid was resized since the capture).
  void Restore(GridData& grid) const;
  // Exchanges contents with another region (no copy).
  void SwapWith(GridRegion& other);

  const TileRect& Rect() const { return m_rect; }
  int32_t CellCount() const { return m_cells.Count(); }
  const uint32_t* Cells() const { return m_cells.Data(); }

 private:
  DynArray<uint32_t> m_cells;
  TileRect m_rect;
};

// One undoable edit: the cells of its rectangle as they were on the other side of the edit.
class UndoRecord : public CountedObject {
 public:
  ~UndoRecord() override = default;
  // Every record reports kind 0 (heights dirty); the renderer rebuilds in full either way.
  virtual int32_t GetKind() const { return 0; }
  TileRect GetRect() const { return m_region.Rect(); }
  // Exchanges the grid's cells of the record's rectangle with the stored ones. Nothing when
  // the record holds no cells, its rectangle does not fit the grid, or the grid's current
  // cells cannot be copied (the record then keeps what it had).
  void Swap(GridData& grid);

  GridRegion& Region() { return m_region; }
  const GridRegion& Region() const { return m_region; }

 private:
  GridRegion m_region;
};

// Recorded for whole-map operations and height strokes.
class GridUndoRecord : public UndoRecord {};
// Recorded for texture and obstruction strokes.
class BrushUndoRecord : public UndoRecord {};

class UndoStack {
 public:
  static constexpr int32_t kNothingToUndo = 2;

  UndoStack();
  // Releases the redo records, then the undo records.
  ~UndoStack();
  UndoStack(const UndoStack&) = delete;
  UndoStack& operator=(const UndoStack&) = delete;

  // Appends to the undo list and discards every redo record. A null record is ignored.
  void Push(const CountedPtr<UndoRecord>& record);
  // The last undo record swaps with the grid and moves to the redo list; kind and rect are
  // its kind and rectangle. With nothing to undo: kind 2, rect untouched, false.
  bool Undo(GridData& grid, int32_t& kind, TileRect& rect);
  // The same with the two lists' roles exchanged.
  bool Redo(GridData& grid, int32_t& kind, TileRect& rect);
  // Releases every record (redo first).
  void Clear();

  int32_t UndoCount() const { return m_undo.Count(); }
  int32_t RedoCount() const { return m_redo.Count(); }
  // Cell words held by every record of both lists.
  int64_t StoredCellCount() const;

 private:
  using RecordList = ChunkedArray<CountedPtr<UndoRecord>>;
  static bool Move(RecordList& from, RecordList& to, GridData& grid, int32_t& kind, TileRect& rect);
  static void Release(RecordList& list);

  RecordList m_undo;
  RecordList m_redo;
};
