#pragma once
#include <cstdint>

#include "foundation/counted_object.h"

namespace qv {

// Where the simulation draws its diagnostic tile overlays: the terrain in the program,
// nothing in tests and tools (the simulation manager works with none set). Tiles are
// cell indices row x columns + column of the simulation's map.
class TileOverlayTarget : public CountedObject {
 public:
  // One overlay over the listed tiles.
  virtual void AddTileListOverlay(const int32_t* tiles, int32_t count, uint32_t colour) = 0;
  // One overlay over the tiles of the square of half-width radius around centreTile whose
  // word in cells (an array the size of the map) has a bit of mask.
  virtual void AddMaskedTileOverlay(const uint32_t* cells, int32_t centreTile, int32_t radius, uint32_t mask,
                                    uint32_t colour) = 0;
  // Removes every overlay.
  virtual void ClearTileOverlays() = 0;
  // Shows the next overlay; the result is the switch's.
  virtual int NextTileOverlay() = 0;
};

}  // namespace qv
