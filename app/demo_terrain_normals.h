#pragma once
// The terrain's normals as lines, kept apart from the terrain renderer's headers.
#include <cstdint>

class LineRenderer;
class TerrainGeometry;

namespace qv {

inline constexpr uint32_t kTerrainNormalColour = 0xffff0000u;
inline constexpr float kTerrainNormalLength = 1.0f;

// Empties lines; with show set, adds one red ray of length 1 per mesh vertex of the terrain as
// it is now (the mesh is built first when it is missing or stale).
void ShowTerrainNormals(LineRenderer& lines, TerrainGeometry& geometry, bool meshStale, bool show);

}  // namespace qv
