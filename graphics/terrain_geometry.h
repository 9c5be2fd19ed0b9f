#pragma once
// The terrain grid as a regular triangle mesh: ground height under a world point, the nearest
// cell under a pick line, and tile overlays drawn as coloured triangles over chosen cells.
//
// Cell word bits (row-major cells, index = row x NumCol + column):
//   0-7 height, 8-13 texture, 14-19 blend partner, 20-23 blend pattern (0 none, 1-4),
//   24-26 unused by the terrain (kept by every write), 27-31 flags (28 rough ground).
//
// Mesh: vertex (r, c), r = 0..NumRow, c = 0..NumCol, has index r x (NumCol + 1) + c and sits
// at (c x cell size, height x height scale / 256, r x cell size): x grows with the column,
// z with the row, y is up. The last vertex row and column repeat the last cells' heights.
// Cell (r, c) is the triangles (v, v + 1, w) and (w, v + 1, w + 1), v its first vertex and
// w = v + NumCol + 1.
//
// The editing grid of the application derives from this class and works on the cells.
#include <cstdint>

#include "foundation/dyn_array.h"
#include "graphics/resources/grid_data.h"
#include "platform/d3d9/d3dx9_math.h"

class SceneGraph;
class TriangleList;

namespace qv {

constexpr uint32_t kCellHeightMask = 0x000000ffu;
constexpr uint32_t kCellTextureMask = 0x00003f00u;
constexpr int kCellTextureShift = 8;
constexpr uint32_t kCellPartnerMask = 0x000fc000u;
constexpr int kCellPartnerShift = 14;
constexpr uint32_t kCellPatternMask = 0x00f00000u;
constexpr int kCellPatternShift = 20;
constexpr uint32_t kCellBlendMask = kCellPartnerMask | kCellPatternMask;
constexpr uint32_t kCellRoughFlag = 0x10000000u;

}  // namespace qv

class TerrainGeometry : public GridData {
 public:
  // A 256 x 256 grid without cells, empty mesh arrays, cell size 1, height scale 16,
  // texture repeat 1, both planes (0, 1, 0, 0), bounds at y = -1e10 (highest) and
  // 1e10 (lowest).
  TerrainGeometry();
  virtual ~TerrainGeometry();
  TerrainGeometry(const TerrainGeometry&) = delete;
  TerrainGeometry& operator=(const TerrainGeometry&) = delete;

  // Gives every mesh array (NumCol + 1) x (NumRow + 1) elements. False when the dimensions
  // are below 1, the count does not fit 32 bits, memory runs out or the program is to end
  // (qv::QuitRequested) meanwhile: the arrays are then left empty.
  bool ResizeVertexArrays();
  // Gives the mesh arrays' memory back (HasMesh is then false until the next BuildMesh).
  void FreeMesh();

  // Recomputes every vertex, normal, colour and texture coordinate from the cells and widens
  // the height bounds (they never shrink). A grid without cells is built flat at height 0.
  // False (and an empty mesh) when the arrays cannot be sized; false too, with the mesh part
  // made, when the program is to end meanwhile (qv::QuitRequested).
  bool BuildMesh();

  // World height of the mesh surface at (x, z); points outside the grid take the height of
  // the nearest edge. Needs a built mesh (0 without one).
  float GetGroundHeight(float x, float z) const;

  // Nearest crossing of the line through p0 and p1 with the mesh, tested only over the cells
  // between the line's crossings of the two height planes. On a hit writes point, row and
  // column; otherwise (no hit, line parallel to the planes, no mesh) they are unchanged.
  bool PickTile(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, D3DXVECTOR3* point, int32_t* row,
                int32_t* column) const;

  // Tile overlays: each call adds one triangle list (two triangles per tile, in colour, on
  // the tiles' mesh vertices) to the scene manager's device-object list and, in an object
  // node, to the scene's overlay switch. Without a scene (before the first terrain pick), a
  // scene without an owner or overlay switch, or a built mesh they do nothing. Tile indices
  // outside the grid are skipped.
  void AddTileListOverlay(const int32_t* tiles, int32_t count, uint32_t colour);
  // The tiles of rows centreRow - radius .. centreRow + radius - 1 and the same columns
  // around centreColumn (clipped to the grid) whose word in cells has a bit of mask. cells
  // must hold NumRow x NumCol words.
  void AddMaskedTileOverlay(const uint32_t* cells, int32_t centreTile, int32_t radius, uint32_t mask,
                            uint32_t colour);
  void ClearTileOverlays();
  // The switch's next selection (see SGSwitchNode::SelectNext); -1 without a scene.
  int NextTileOverlay();

  // The six vertices of a tile's two triangles; false for a tile outside the grid or mesh.
  bool TileTriangles(int32_t row, int32_t column, D3DXVECTOR3 out[6]) const;

  // Texture normalisation and blend coding over the cells (see terrain_blend_coding.h).
  void NormalizeTextures();
  void ComputeBlendCodes();

  // The scene that receives overlays; the terrain node's ray pick sets it. Not owned.
  // Whoever destroys that scene while the terrain lives on sets it back to null.
  void SetSceneGraph(SceneGraph* scene) { m_pSceneGraph = scene; }
  SceneGraph* GetSceneGraph() const { return m_pSceneGraph; }

  int32_t VertexCount() const { return m_positions.Count(); }
  const D3DXVECTOR3* Positions() const { return m_positions.Data(); }
  const D3DXVECTOR3* Normals() const { return m_normals.Data(); }
  const uint32_t* Colours() const { return m_colours.Data(); }
  const D3DXVECTOR2* TexCoords() const { return m_texCoords.Data(); }
  const D3DXVECTOR3& HighestVertex() const { return m_highest; }
  const D3DXVECTOR3& LowestVertex() const { return m_lowest; }
  const D3DXPLANE& TopPlane() const { return m_topPlane; }
  const D3DXPLANE& BottomPlane() const { return m_bottomPlane; }
  float CellSize() const { return m_cellSize; }
  float HeightScale() const { return m_heightScale; }
  float TextureRepeat() const { return m_textureRepeat; }
  float InverseCellSize() const { return m_inverseCellSize; }
  // The mesh matches the current dimensions.
  bool HasMesh() const;

 private:
  // A new overlay in the scene, or null when there is no scene to take one.
  TriangleList* NewOverlay();
  // False when the program is to end before they are all made.
  bool ComputeNormals();

  DynArray<D3DXVECTOR3> m_positions;
  DynArray<D3DXVECTOR3> m_normals;
  DynArray<uint32_t> m_colours;
  DynArray<D3DXVECTOR2> m_texCoords;
  D3DXVECTOR3 m_highest{0.0f, -1e10f, 0.0f};
  D3DXVECTOR3 m_lowest{0.0f, 1e10f, 0.0f};
  float m_cellSize = 1.0f;
  float m_heightScale = 16.0f;
  float m_textureRepeat = 1.0f;
  float m_inverseCellSize = 1.0f;
  D3DXPLANE m_topPlane{0.0f, 1.0f, 0.0f, 0.0f};
  D3DXPLANE m_bottomPlane{0.0f, 1.0f, 0.0f, 0.0f};
  SceneGraph* m_pSceneGraph = nullptr;
};
