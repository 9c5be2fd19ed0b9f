/*
 * Forwards the simulation's tile overlay calls to the edit grid of a terrain renderer held by
 * counted reference. Every call checks the reference first, so once Detach clears it the calls do
 * nothing.
 */
#include "graphics/terrain_overlay_target.h"

#include "graphics/terrain_renderer.h"

namespace qv {

TerrainOverlayTarget::TerrainOverlayTarget(CountedPtr<TerrainRenderer> terrain) : m_terrain(std::move(terrain)) {}

TerrainOverlayTarget::~TerrainOverlayTarget() = default;

void TerrainOverlayTarget::AddTileListOverlay(const int32_t* tiles, int32_t count, uint32_t colour) {
  if (m_terrain) m_terrain->GetEditGrid().AddTileListOverlay(tiles, count, colour);
}

void TerrainOverlayTarget::AddMaskedTileOverlay(const uint32_t* cells, int32_t centreTile, int32_t radius,
                                                uint32_t mask, uint32_t colour) {
  if (m_terrain) m_terrain->GetEditGrid().AddMaskedTileOverlay(cells, centreTile, radius, mask, colour);
}

void TerrainOverlayTarget::ClearTileOverlays() {
  if (m_terrain) m_terrain->GetEditGrid().ClearTileOverlays();
}

int TerrainOverlayTarget::NextTileOverlay() { return m_terrain ? m_terrain->GetEditGrid().NextTileOverlay() : -1; }

// Releasing the reference lets the terrain go even while this target lives on.
void TerrainOverlayTarget::Detach() { m_terrain = nullptr; }

}  // namespace qv
