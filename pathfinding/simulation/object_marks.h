#pragma once
#include <cstdint>
#include <memory>

#include "pathfinding/core/pathfinding_core.h"
#include "pathfinding/simulation/footprint.h"

// The marks objects put on a simulation map, counted per cell and kind: reservation
// (0x80000000), occupation (0x40000000) and an immobile object's obstruction (0x20000000).
// A cell's word is the terrain's own bits plus each kind whose count is above zero, and it
// is rewritten only where a count crosses between 0 and 1; marks that overlap (a tight group
// on one tile) are simply counted twice. Adding or removing a footprint touches its own cells
// and nothing else. The cells each unit holds where it stands are counted by the core (the
// machine moves them); a kind's bit stays while the core holds the cell.
class ObjectMarks {
 public:
  static constexpr uint32_t kReservation = 0x80000000u;
  static constexpr uint32_t kOccupation = 0x40000000u;
  static constexpr uint32_t kObstruction = 0x20000000u;
  static constexpr uint32_t kCountedBits = kReservation | kOccupation | kObstruction;

  // Takes map (cells already holding terrain) with no marks; the terrain's cells are copied.
  // False when memory runs out (then nothing is bound).
  bool Bind(Grid2D* map, const uint32_t* terrain);
  void Unbind();
  Grid2D* Map() const { return map_; }

  // New terrain cells for the bound map: each cell becomes them plus the counted marks
  // (the held cells are the core's to put back). Remembers the cells before.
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
  void Remove(const Footprint& footprint, uint32_t bits);
  // Marks of the kind over the cell (0 off the map).
  uint32_t Count(int32_t cell, uint32_t kind) const;

 private:
  static int KindIndex(uint32_t kind);

  Grid2D* map_ = nullptr;
  std::unique_ptr<uint32_t[]> terrain_;
  std::unique_ptr<uint32_t[]> before_;
  std::unique_ptr<uint32_t[]> counts_[3];
  uint32_t added_ = 0;
};
