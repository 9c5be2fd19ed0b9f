#include "graphics/resources/grid_data.h"

#include <bit>
#include <cstring>
#include <new>

#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/message_ring.h"

// The section stores the cell words as they lie in memory.
static_assert(std::endian::native == std::endian::little, "GridData blobs are little-endian");

namespace {

const char* const kNumRowKey = "\\GridData\\NumRow";
const char* const kNumColKey = "\\GridData\\NumCol";
const char* const kGridKey = "\\GridData\\Grid";

int64_t Product(int32_t rows, int32_t columns) {
  if (rows < 1 || columns < 1) return 0;
  return static_cast<int64_t>(rows) * columns;
}

std::unique_ptr<uint32_t[]> NewZeroedCells(int64_t count) {
  if (count < 1 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(uint32_t)) return nullptr;
  return std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[static_cast<size_t>(count)]());
}

void Push(const char* text) { MessageRing::Instance().Push(text, MessageRing::kCodeMissingElement); }

}  // namespace

int64_t GridData::CellCount() const { return Product(NumRow, NumCol); }

bool GridData::AllocateCells() {
  const int64_t count = CellCount();
  m_cells.reset();
  m_cells = NewZeroedCells(count);
  m_cellWords = m_cells ? count : 0;
  return m_cells != nullptr;
}

bool GridData::SetCells(int32_t rows, int32_t columns, const uint32_t* cells) {
  const int64_t count = Product(rows, columns);
  std::unique_ptr<uint32_t[]> fresh = NewZeroedCells(count);
  if (!fresh) return false;
  if (cells) std::memcpy(fresh.get(), cells, static_cast<size_t>(count) * sizeof(uint32_t));
  NumRow = rows;
  NumCol = columns;
  m_cells = std::move(fresh);
  m_cellWords = count;
  return true;
}

bool GridData::CopyTo(GridData& target) const {
  if (&target == this) return true;
  target.NumRow = NumRow;
  target.NumCol = NumCol;
  if (!target.AllocateCells()) return false;
  if (m_cells) {
    const int64_t words = m_cellWords < target.m_cellWords ? m_cellWords : target.m_cellWords;
    std::memcpy(target.m_cells.get(), m_cells.get(), static_cast<size_t>(words) * sizeof(uint32_t));
  }
  return true;
}

bool GridData::Locate(DataTreeReader& reader, int32_t& rows, int32_t& columns, const void*& cells) {
  int storedRows = 0;
  int storedColumns = 0;
  const void* data = nullptr;
  uint32_t size = 0;
  if (!reader.GetInt(kNumRowKey, storedRows) || !reader.GetInt(kNumColKey, storedColumns) ||
      !reader.GetBlob(kGridKey, data, size)) {
    Push("GridData element not found in file");
    return false;
  }
  // Dimensions come from the file: checked in 64 bits against the blob, and a
  // grid has at least one cell (the terrain indexes row NumRow - 1).
  const int64_t count = Product(storedRows, storedColumns);
  if (count == 0 || static_cast<uint64_t>(count) * sizeof(uint32_t) != size) {
    Push("GridData size doesn't match indicated grid dimensions");
    return false;
  }
  rows = storedRows;
  columns = storedColumns;
  cells = data;
  return true;
}

bool GridData::Read(DataTreeReader& reader) {
  int32_t rows = 0;
  int32_t columns = 0;
  const void* data = nullptr;
  if (!Locate(reader, rows, columns, data)) return false;
  if (!SetCells(rows, columns, static_cast<const uint32_t*>(data))) {
    Push("Not enough memory for the GridData");
    return false;
  }
  return true;
}

bool GridData::Write(DataTree& tree) const {
  const int64_t count = CellCount();
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(uint32_t);
  if (!m_cells || count != m_cellWords || bytes > UINT32_MAX) {
    Push("Error writing GridData");
    return false;
  }
  if (!tree.SetNumber(kNumRowKey, NumRow) || !tree.SetNumber(kNumColKey, NumCol) ||
      !tree.SetBlob(kGridKey, m_cells.get(), static_cast<uint32_t>(bytes))) {
    Push("Error writing GridData");
    return false;
  }
  return true;
}
