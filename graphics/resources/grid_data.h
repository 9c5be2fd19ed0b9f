#pragma once
#include <cstdint>
#include <memory>

class DataTree;
class DataTreeReader;

// The terrain grid of a scenario: its dimensions and one 32-bit cell word per
// tile, row-major (index = row x NumCol + column). The level keeps one and
// stores it as the "GridData" section; the terrain geometry derives from it.
//
// The dimensions are plain fields that callers may set before AllocateCells;
// the cells belong to the grid. A new grid is 256 x 256 with no cells.
class GridData {
 public:
  static constexpr int32_t kDefaultSize = 256;
  static constexpr int32_t kMaxHeight = 255;

  GridData() = default;
  ~GridData() = default;
  GridData(const GridData&) = delete;
  GridData& operator=(const GridData&) = delete;

  // Frees the cells; the dimensions stay.
  void Clear() {
    m_cells.reset();
    m_cellWords = 0;
  }

  // NumRow x NumCol cells set to 0, in place of any old ones. False (and no
  // cells) when a dimension is below 1 or memory runs out.
  bool AllocateCells();
  // NumRow = rows, NumCol = columns, AllocateCells, then rows x columns words
  // copied from cells (which must hold that many; null leaves them zeroed).
  // On failure the grid is unchanged.
  bool SetCells(int32_t rows, int32_t columns, const uint32_t* cells);
  // The target takes both dimensions and zeroed cells, then this grid's cells
  // when it has any. The maximum height is not copied. False when the
  // target's cells could not be allocated.
  bool CopyTo(GridData& target) const;

  // The "GridData" section. Read leaves the grid unchanged on failure; both
  // push their failures into the message ring.
  bool Read(DataTreeReader& reader);
  // The dimensions of the section's grid and its cell words in the reader's
  // image, checked as Read checks them (with its messages); nothing is copied.
  static bool Locate(DataTreeReader& reader, int32_t& rows, int32_t& columns, const void*& cells);
  bool Write(DataTree& tree) const;

  bool HasCells() const { return m_cells != nullptr; }
  uint32_t* Cells() { return m_cells.get(); }
  const uint32_t* Cells() const { return m_cells.get(); }
  // NumRow x NumCol as a 64-bit count, 0 when either is below 1.
  int64_t CellCount() const;

  int32_t NumCol = kDefaultSize;
  int32_t NumRow = kDefaultSize;
  int32_t MaxHeight = kMaxHeight;

 private:
  std::unique_ptr<uint32_t[]> m_cells;
  // Words in m_cells: the dimensions are public fields, so copies and writes
  // go by what was allocated, never by what the fields say now.
  int64_t m_cellWords = 0;
};
