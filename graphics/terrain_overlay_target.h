#pragma once
// The simulation's diagnostic tile overlays shown on the terrain: an adapter from the
// simulation's overlay interface to the terrain geometry's overlay operations.
#include <cstdint>

#include "foundation/counted_object.h"
#include "pathfinding/simulation/tile_overlay_target.h"

class TerrainRenderer;

namespace qv {

// Forwards every call to the terrain's geometry. Holds the terrain with a reference, so a
// simulation that outlives the scene never reaches a destroyed terrain; Detach lets it go.
class TerrainOverlayTarget : public TileOverlayTarget {
 public:
  explicit TerrainOverlayTarget(CountedPtr<TerrainRenderer> terrain);
  ~TerrainOverlayTarget() override;

  void AddTileListOverlay(const int32_t* tiles, int32_t count, uint32_t colour) override;
  void AddMaskedTileOverlay(const uint32_t* cells, int32_t centreTile, int32_t radius, uint32_t mask,
                            uint32_t colour) override;
  void ClearTileOverlays() override;
  // -1 when detached.
  int NextTileOverlay() override;

  void Detach();
  TerrainRenderer* Terrain() const { return m_terrain.Get(); }

 private:
  CountedPtr<TerrainRenderer> m_terrain;
};

}  // namespace qv
