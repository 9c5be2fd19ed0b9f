#include "app/demo_terrain_normals.h"

#include "graphics/line_renderer.h"
#include "graphics/terrain_geometry.h"

namespace qv {

void ShowTerrainNormals(LineRenderer& lines, TerrainGeometry& geometry, bool meshStale, bool show) {
  lines.Clear();
  if (!show) return;
  // The renderer rebuilds its mesh only when it next draws; the lines must show the terrain
  // as it is now.
  if (meshStale || !geometry.HasMesh()) geometry.BuildMesh();
  const D3DXVECTOR3* positions = geometry.Positions();
  const D3DXVECTOR3* normals = geometry.Normals();
  const int32_t count = geometry.VertexCount();
  for (int32_t i = 0; i < count; ++i) lines.AddRay(positions[i], normals[i], kTerrainNormalLength, kTerrainNormalColour);
}

}  // namespace qv
