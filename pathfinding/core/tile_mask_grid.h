#pragma once
#include <cstdint>

#include "pathfinding/core/pathfinding_core.h"

// Footprint tests and marks on the bound map. The footprint of (cell, n) is the n x n
// block whose top-left corner is the cell. Sizes 1 to 6 have dedicated straight-line
// forms over row offsets computed at binding; every other size takes the generic loop,
// and both give the same results. The core keeps one process-wide instance.
class TileMaskGrid {
 public:
  TileMaskGrid() = default;
  ~TileMaskGrid();
  TileMaskGrid(const TileMaskGrid&) = delete;
  TileMaskGrid& operator=(const TileMaskGrid&) = delete;

  // Takes the map's cells and shape. The owner-id and holder tables grow to the largest
  // map bound so far and are kept for maps of the same or fewer cells: owner ids keep
  // their entries; holder counts are kept when the bound map is bound again, and start
  // at 0 for any other map.
  // 0 when the tables cannot be allocated (then nothing is bound).
  int Bind(Grid2D* map);
  void Unbind();
  // Unbinds and frees the owner-id table.
  void Release();
  Grid2D* BoundMap() const { return map_; }

  // The footprint lies inside the map: top-left not negative, no row or column beyond
  // the last (computed in 64 bits, so a huge size never wraps). Size 0 is never valid.
  bool IsValid(int32_t cell, uint32_t size) const;

  int IsFree(int32_t cell, uint32_t size, uint32_t mask) const;
  int Occupy(int32_t cell, uint32_t size, uint32_t bits, uint32_t ownerId);
  int Vacate(int32_t cell, uint32_t size, uint32_t keepMask);
  int SetBits(int32_t cell, uint32_t size, uint32_t bits);
  int ClearBits(int32_t cell, uint32_t size, uint32_t keepMask);
  // Counted marks: a hold adds one holder to every cell and sets bits; a release takes one
  // away and clears bits where the last holder left (cells nobody holds are left alone).
  int Hold(int32_t cell, uint32_t size, uint32_t bits);
  int Release(int32_t cell, uint32_t size, uint32_t bits);

  // The generic loop for any size, used above 6 and by tests as the reference of the
  // dedicated forms.
  int IsFreeGeneric(int32_t cell, uint32_t size, uint32_t mask) const;
  int OccupyGeneric(int32_t cell, uint32_t size, uint32_t bits, uint32_t ownerId);
  int VacateGeneric(int32_t cell, uint32_t size, uint32_t keepMask);
  int SetBitsGeneric(int32_t cell, uint32_t size, uint32_t bits);
  int ClearBitsGeneric(int32_t cell, uint32_t size, uint32_t keepMask);

  // Owner id of a cell (-1 after a vacate); 0 outside the map or without a table.
  int32_t OwnerId(int32_t cell) const;
  int64_t OwnerTableEntries() const { return ownerEntries_; }
  // Holders of a cell; 0 outside the bound map.
  uint32_t Holders(int32_t cell) const;

 private:
  template <int N> int IsFreeFixed(int32_t cell, uint32_t mask) const;
  template <int N, class Op> void ForEachFixed(int32_t cell, Op op) const;
  template <class Op> void ForEachGeneric(int32_t cell, uint32_t size, Op op) const;
  template <class Op> int Apply(int32_t cell, uint32_t size, Op op);
  template <class Op> int ApplyGeneric(int32_t cell, uint32_t size, Op op);

  Grid2D* map_ = nullptr;
  uint32_t* cells_ = nullptr;
  int32_t* ownerIds_ = nullptr;
  uint32_t* holders_ = nullptr;  // as many entries as the owner-id table
  int64_t ownerEntries_ = 0;
  int32_t cellCount_ = 0;
  int32_t columns_ = 0;
  int32_t lastRow_ = -1;
  int32_t lastColumn_ = -1;
  int32_t rowOffsets_[6] = {0, 0, 0, 0, 0, 0};  // 0 .. 5 rows below
};
