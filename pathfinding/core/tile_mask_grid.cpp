#include "pathfinding/core/tile_mask_grid.h"

#include <cstring>

#include "pathfinding/core/core_memory.h"
#include "pathfinding/core/walk_rules.h"

TileMaskGrid::~TileMaskGrid() { Release(); }

int TileMaskGrid::Bind(Grid2D* map) {
  const int64_t cellCount = static_cast<int64_t>(map->rows) * map->columns;
  bool keepHolders = map == map_;
  if (cellCount > ownerEntries_ || !ownerIds_ || !holders_) {
    keepHolders = false;
    qv::core::Free(ownerIds_);
    qv::core::Free(holders_);
    ownerEntries_ = 0;
    ownerIds_ = static_cast<int32_t*>(qv::core::Allocate(static_cast<size_t>(cellCount) * sizeof(int32_t)));
    holders_ = static_cast<uint32_t*>(qv::core::Allocate(static_cast<size_t>(cellCount) * sizeof(uint32_t)));
    if (!ownerIds_ || !holders_) {
      qv::core::Free(ownerIds_);
      qv::core::Free(holders_);
      ownerIds_ = nullptr;
      holders_ = nullptr;
      Unbind();
      return 0;
    }
    ownerEntries_ = cellCount;
    // Entries never written have no meaning; -1 keeps them deterministic.
    for (int64_t i = 0; i < cellCount; ++i) ownerIds_[i] = -1;
  }
  // Holds belong to the bound map: binding it again keeps them, another map starts
  // without any.
  if (!keepHolders) std::memset(holders_, 0, static_cast<size_t>(cellCount) * sizeof(uint32_t));
  map_ = map;
  cells_ = map->cells;
  cellCount_ = static_cast<int32_t>(cellCount);
  columns_ = map->columns;
  lastRow_ = map->rows - 1;
  lastColumn_ = map->columns - 1;
  for (int i = 0; i < 6; ++i) rowOffsets_[i] = i * map->columns;
  return 1;
}

void TileMaskGrid::Unbind() {
  map_ = nullptr;
  cells_ = nullptr;
  cellCount_ = 0;
  columns_ = 0;
  lastRow_ = -1;
  lastColumn_ = -1;
  for (int& offset : rowOffsets_) offset = 0;
}

void TileMaskGrid::Release() {
  Unbind();
  qv::core::Free(ownerIds_);
  qv::core::Free(holders_);
  ownerIds_ = nullptr;
  holders_ = nullptr;
  ownerEntries_ = 0;
}

bool TileMaskGrid::IsValid(int32_t cell, uint32_t size) const {
  if (!cells_ || cell < 0 || cell >= cellCount_) return false;
  return qv::core::FootprintOnMap(cell / columns_, cell % columns_, size, lastRow_ + 1, lastColumn_ + 1);
}

int32_t TileMaskGrid::OwnerId(int32_t cell) const {
  if (!ownerIds_ || cell < 0 || cell >= ownerEntries_) return 0;
  return ownerIds_[cell];
}

uint32_t TileMaskGrid::Holders(int32_t cell) const {
  if (!cells_ || !holders_ || cell < 0 || cell >= cellCount_) return 0;
  return holders_[cell];
}

// ---- Dedicated forms: one straight run over the precomputed row offsets ----

template <int N>
int TileMaskGrid::IsFreeFixed(int32_t cell, uint32_t mask) const {
  const uint32_t* base = cells_ + cell;
#pragma GCC unroll 6
  for (int i = 0; i < N; ++i) {
    const uint32_t* row = base + rowOffsets_[i];
#pragma GCC unroll 6
    for (int j = 0; j < N; ++j) {
      if (row[j] & mask) return 0;
    }
  }
  return 1;
}

template <int N, class Op>
void TileMaskGrid::ForEachFixed(int32_t cell, Op op) const {
#pragma GCC unroll 6
  for (int i = 0; i < N; ++i) {
    const int32_t rowStart = cell + rowOffsets_[i];
#pragma GCC unroll 6
    for (int j = 0; j < N; ++j) op(rowStart + j);
  }
}

template <class Op>
void TileMaskGrid::ForEachGeneric(int32_t cell, uint32_t size, Op op) const {
  // Adds the column count once per row; valid footprints keep every index in range.
  int32_t rowStart = cell;
  for (uint32_t i = 0; i < size; ++i, rowStart += columns_) {
    for (uint32_t j = 0; j < size; ++j) op(rowStart + static_cast<int32_t>(j));
  }
}

template <class Op>
int TileMaskGrid::Apply(int32_t cell, uint32_t size, Op op) {
  if (!IsValid(cell, size)) return 0;
  switch (size) {
    case 1: op(cell); break;
    case 2: ForEachFixed<2>(cell, op); break;
    case 3: ForEachFixed<3>(cell, op); break;
    case 4: ForEachFixed<4>(cell, op); break;
    case 5: ForEachFixed<5>(cell, op); break;
    case 6: ForEachFixed<6>(cell, op); break;
    default: ForEachGeneric(cell, size, op); break;
  }
  return 1;
}

template <class Op>
int TileMaskGrid::ApplyGeneric(int32_t cell, uint32_t size, Op op) {
  if (!IsValid(cell, size)) return 0;
  ForEachGeneric(cell, size, op);
  return 1;
}

int TileMaskGrid::IsFree(int32_t cell, uint32_t size, uint32_t mask) const {
  if (size == 1) {
    // The single cell needs no row or column test: any index inside the map is valid.
    if (!cells_ || cell < 0 || cell > cellCount_ - 1) return 0;
    return (cells_[cell] & mask) ? 0 : 1;
  }
  if (!IsValid(cell, size)) return 0;
  switch (size) {
    case 2: return IsFreeFixed<2>(cell, mask);
    case 3: return IsFreeFixed<3>(cell, mask);
    case 4: return IsFreeFixed<4>(cell, mask);
    case 5: return IsFreeFixed<5>(cell, mask);
    case 6: return IsFreeFixed<6>(cell, mask);
    default: return IsFreeGeneric(cell, size, mask);
  }
}

int TileMaskGrid::IsFreeGeneric(int32_t cell, uint32_t size, uint32_t mask) const {
  // Valid: the size is at most the column count.
  if (!IsValid(cell, size)) return 0;
  return qv::core::FootprintClear(cells_ + cell, columns_, static_cast<int32_t>(size), mask) ? 1 : 0;
}

namespace {

struct OrBits {
  uint32_t* cells;
  uint32_t bits;
  void operator()(int32_t i) const { cells[i] |= bits; }
};

struct AndBits {
  uint32_t* cells;
  uint32_t keep;
  void operator()(int32_t i) const { cells[i] &= keep; }
};

struct OrBitsOwner {
  uint32_t* cells;
  int32_t* owners;
  uint32_t bits;
  int32_t owner;
  void operator()(int32_t i) const {
    cells[i] |= bits;
    owners[i] = owner;
  }
};

struct AndBitsNoOwner {
  uint32_t* cells;
  int32_t* owners;
  uint32_t keep;
  void operator()(int32_t i) const {
    cells[i] &= keep;
    owners[i] = -1;
  }
};

struct HoldCell {
  uint32_t* cells;
  uint32_t* holders;
  uint32_t bits;
  void operator()(int32_t i) const {
    ++holders[i];
    cells[i] |= bits;
  }
};

struct ReleaseCell {
  uint32_t* cells;
  uint32_t* holders;
  uint32_t bits;
  void operator()(int32_t i) const {
    if (holders[i] == 0) return;
    if (--holders[i] == 0) cells[i] &= ~bits;
  }
};

}  // namespace

int TileMaskGrid::Hold(int32_t cell, uint32_t size, uint32_t bits) {
  return Apply(cell, size, HoldCell{cells_, holders_, bits});
}
int TileMaskGrid::Release(int32_t cell, uint32_t size, uint32_t bits) {
  return Apply(cell, size, ReleaseCell{cells_, holders_, bits});
}
int TileMaskGrid::Occupy(int32_t cell, uint32_t size, uint32_t bits, uint32_t ownerId) {
  return Apply(cell, size, OrBitsOwner{cells_, ownerIds_, bits, static_cast<int32_t>(ownerId)});
}
int TileMaskGrid::Vacate(int32_t cell, uint32_t size, uint32_t keepMask) {
  return Apply(cell, size, AndBitsNoOwner{cells_, ownerIds_, keepMask});
}
int TileMaskGrid::SetBits(int32_t cell, uint32_t size, uint32_t bits) {
  return Apply(cell, size, OrBits{cells_, bits});
}
int TileMaskGrid::ClearBits(int32_t cell, uint32_t size, uint32_t keepMask) {
  return Apply(cell, size, AndBits{cells_, keepMask});
}

int TileMaskGrid::OccupyGeneric(int32_t cell, uint32_t size, uint32_t bits, uint32_t ownerId) {
  return ApplyGeneric(cell, size, OrBitsOwner{cells_, ownerIds_, bits, static_cast<int32_t>(ownerId)});
}
int TileMaskGrid::VacateGeneric(int32_t cell, uint32_t size, uint32_t keepMask) {
  return ApplyGeneric(cell, size, AndBitsNoOwner{cells_, ownerIds_, keepMask});
}
int TileMaskGrid::SetBitsGeneric(int32_t cell, uint32_t size, uint32_t bits) {
  return ApplyGeneric(cell, size, OrBits{cells_, bits});
}
int TileMaskGrid::ClearBitsGeneric(int32_t cell, uint32_t size, uint32_t keepMask) {
  return ApplyGeneric(cell, size, AndBits{cells_, keepMask});
}
