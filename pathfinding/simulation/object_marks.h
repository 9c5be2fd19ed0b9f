#pragma once
#include <cstdint>
#include <memory>

#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/footprint.h"

// The marks objects put on a simulation map, counted per cell and kind: reservation
// (0x80000000), occupation (0x40000000) and an immobile object's obstruction (0x20000000).
// A cell's word is the terrain's own bits plus each kind whose count is above zero, and it
// is rewritten only where a count crosses between 0 and 1; marks that overlap (a tight group
// on one tile, units sharing the cell they stand on) are simply counted twice. Adding or
// removing a footprint touches its own cells and nothing else. This is the one writer of the
// map's cells: nothing else keeps or puts back a mark.
class ObjectMarks {
 public:
  static constexpr uint32_t kReservation = 0x80000000u;
  static constexpr uint32_t kOccupation = 0x40000000u;
  static constexpr uint32_t kObstruction = 0x20000000u;
  static constexpr uint32_t kCountedBits = kReservation | kOccupation | kObstruction;

  // Takes map (cells already holding terrain) with no marks; the terrain's cells are copied.
  // False when memory runs out or the program is to end meanwhile (qv::QuitRequested): then
  // nothing is bound.
  bool Bind(Grid2D* map, const uint32_t* terrain);
  void Unbind();
  Grid2D* Map() const { return map_; }

  // New terrain cells for the bound map: each cell becomes them plus the counted marks.
  // Remembers the cells before.
  void UpdateTerrain(const uint32_t* terrain);
  // The terrain's cells as last given, and as they were before the latest UpdateTerrain.
  const uint32_t* Terrain() const { return terrain_.get(); }
  const uint32_t* TerrainBefore() const { return before_.get(); }
  // Every bit the latest UpdateTerrain added to some cell (0: it obstructed nothing new).
  uint32_t AddedTerrainBits() const { return added_; }

  bool OnMap(const Footprint& footprint) const {
    return map_ && footprint.OnMap(map_->rows, map_->columns);
  }
  // One mark of each counted kind in bits over the footprint (other bits are not marks);
  // nothing for a footprint not wholly on the map.
  void Add(const Footprint& footprint, uint32_t bits);
  // Takes one mark of each kind away. A mark that was never made is not taken (the count
  // stays at 0) and is counted as a fault: its owner's bookkeeping went wrong somewhere.
  void Remove(const Footprint& footprint, uint32_t bits);
  // Marks of the kind over the cell (0 off the map).
  uint32_t Count(int32_t cell, uint32_t kind) const;
  // Removals of marks that were not there, and other owners' faults told with AddFault,
  // over the life of the object (whatever maps it was bound to).
  uint32_t Faults() const { return faults_; }
  // Counts a fault found by an owner (an object taken in with another owner's marks).
  void AddFault() { ++faults_; }

  // A number that grows whenever a bit of mask changed in some cell of the map (terrain,
  // or a count crossing 0/1), so that what was worked out from those bits can tell it is
  // still good. Marks of no kind in mask never move it.
  uint64_t ChangeOf(uint32_t mask) const;
  // The number of the latest change of any bit.
  uint64_t Changes() const { return changes_; }

 private:
  static int KindIndex(uint32_t kind);
  void Changed(uint32_t bits);

  Grid2D* map_ = nullptr;
  std::unique_ptr<uint32_t[]> terrain_;
  std::unique_ptr<uint32_t[]> before_;
  std::unique_ptr<uint32_t[]> counts_[3];
  uint32_t added_ = 0;
  uint32_t faults_ = 0;
  // Per bit, the number of the latest change of that bit anywhere; changes_ the last number.
  uint64_t bitChanges_[32] = {};
  uint64_t changes_ = 0;
};
