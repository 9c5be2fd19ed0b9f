/*
 * Builds and queries a vertex mesh over the inherited cell grid. BuildMesh sizes the four parallel
 * vertex arrays and fills positions, colours and texture coordinates from the cell heights. It
 * then widens the height bounds and planes and computes the normals. GetGroundHeight, PickTile and
 * TileTriangles read only the positions, and do nothing unless HasMesh finds the arrays matching
 * the current dimensions. The overlay methods turn chosen cells into coloured triangle lists on
 * the overlay switch of the scene given to SetSceneGraph. Long loops poll qv::QuitRequested and
 * return false part way through.
 */
#include "graphics/terrain_geometry.h"

#include <algorithm>
#include <cmath>

#include "foundation/quit_request.h"
#include "graphics/intersection.h"
#include "graphics/terrain_blend_coding.h"
#include "graphics/scene_manager.h"
#include "graphics/sg_object_node.h"
#include "graphics/sg_switch_node.h"
#include "graphics/triangle_list.h"

namespace {

// Unit length when the vector has any; a zero vector stays zero.
void NormalizeInPlace(D3DXVECTOR3& v) {
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (squared > 0.0f) {
    const float inverse = 1.0f / std::sqrt(squared);
    v.x *= inverse;
    v.y *= inverse;
    v.z *= inverse;
  }
}

// Operand order matters: ComputeNormals relies on it to make the grid's normals point up (+y).
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

D3DXVECTOR3 Minus(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// A plane crossing's coordinate as a cell index, truncated towards zero and clamped to
// [0, last]. The clamp happens in floating point first, so far crossings (and NaN) never
// reach an out-of-range conversion.
int32_t CellIndexOf(float coordinate, float inverseCellSize, int32_t last) {
  // Example: coordinate 5.7 with inverse cell size 0.5 scales to 2.85, which becomes cell 2 when
  // last is at least 3; a coordinate of -1 gives 0.
  float scaled = coordinate * inverseCellSize;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= static_cast<float>(last)) return last;
  return static_cast<int32_t>(scaled);
}

}  // namespace

TerrainGeometry::TerrainGeometry() = default;

TerrainGeometry::~TerrainGeometry() {
  m_positions.Free();
  m_normals.Free();
  m_colours.Free();
  m_texCoords.Free();
}

bool TerrainGeometry::ResizeVertexArrays() {
  // Computed in 64 bits because (NumCol + 1) x (NumRow + 1) can pass 32 bits; a 256 x 256 grid
  // needs 257 x 257 = 66049 vertices.
  const int64_t count =
      NumCol >= 1 && NumRow >= 1 ? (int64_t{NumCol} + 1) * (int64_t{NumRow} + 1) : 0;
  if (count <= 0 || count > INT32_MAX) {
    FreeMesh();
    return false;
  }
  const int n = static_cast<int>(count);
  bool ok = true;
  // Each array of a large map takes long to make: a program that is to end stops between them.
  auto resize = [n, &ok](auto& array) {
    // Once ok is false the remaining arrays are left alone, and the FreeMesh below empties all
    // four, so the arrays never keep differing counts.
    if (ok && qv::QuitRequested()) ok = false;
    // An array that already has n elements and storage keeps its contents, so a rebuild at the
    // same size allocates nothing.
    if (ok && (array.Count() != n || !array.Data())) {
      array.Reserve(n);
      // Whether Reserve succeeded is judged afterwards from Data and Capacity.
      if (array.Data() && array.Capacity() >= n) {
        array.SetCount(n);
      } else {
        array.Free();
        ok = false;
      }
    }
  };
  resize(m_positions);
  resize(m_normals);
  resize(m_colours);
  resize(m_texCoords);
  if (!ok) FreeMesh();
  return ok;
}

void TerrainGeometry::FreeMesh() {
  m_positions.Free();
  m_normals.Free();
  m_colours.Free();
  m_texCoords.Free();
}

bool TerrainGeometry::HasMesh() const {
  const int64_t count =
      NumCol >= 1 && NumRow >= 1 ? (int64_t{NumCol} + 1) * (int64_t{NumRow} + 1) : 0;
  // Every count must equal the vertex count for the current NumCol and NumRow, so changing the
  // dimensions makes this false until BuildMesh runs again.
  return count > 0 && m_positions.Data() && m_positions.Count() == count && m_normals.Count() == count &&
         m_texCoords.Count() == count && m_colours.Count() == count;
}

bool TerrainGeometry::BuildMesh() {
  if (!ResizeVertexArrays()) return false;
  const uint32_t* cells = Cells();
  // Heights are 8 bits, so with the default scale 16 a height of 255 lands at 255 x 16 / 256 =
  // 15.9375.
  const float heightFactor = m_heightScale * (1.0f / 256.0f);
  // The texture repeats every m_textureRepeat cells: with repeat 4, column 6 gets u = 1.5.
  const float inverseRepeat = 1.0f / m_textureRepeat;
  // Start beyond any real height so the first vertex replaces both.
  D3DXVECTOR3 lowest{0.0f, 1e10f, 0.0f};
  D3DXVECTOR3 highest{0.0f, -1e10f, 0.0f};
  int v = 0;
  for (int32_t r = 0; r <= NumRow; ++r) {
    if (qv::QuitRequested()) return false;
    // The extra vertex row and column borrow the last cells' heights: with NumRow 256, vertex row
    // 256 reads cell row 255.
    const int32_t cellRow = r < NumRow ? r : NumRow - 1;
    // A grid without cells leaves rowCells null, so every vertex gets height 0.
    const uint32_t* rowCells = cells ? cells + static_cast<int64_t>(cellRow) * NumCol : nullptr;
    for (int32_t c = 0; c <= NumCol; ++c, ++v) {
      const int32_t cellColumn = c < NumCol ? c : NumCol - 1;
      const uint32_t h = rowCells ? rowCells[cellColumn] & qv::kCellHeightMask : 0;
      D3DXVECTOR3& p = m_positions[v];
      p = D3DXVECTOR3(static_cast<float>(c) * m_cellSize, static_cast<float>(h) * heightFactor,
                      static_cast<float>(r) * m_cellSize);
      m_colours[v] = 0xffffffffu;
      m_texCoords[v] = D3DXVECTOR2(static_cast<float>(c) * inverseRepeat, static_cast<float>(r) * inverseRepeat);
      if (p.y < lowest.y) lowest = p;
      if (p.y > highest.y) highest = p;
    }
  }
  // The bounds only widen, so the planes keep enclosing every vertex the mesh ever had.
  if (lowest.y < m_lowest.y) {
    m_lowest = lowest;
    // A plane (0, 1, 0, -y) holds the points at height y, so the bottom plane passes through the
    // lowest vertex and the top plane through the highest.
    m_bottomPlane.d = -lowest.y;
  }
  if (highest.y > m_highest.y) {
    m_highest = highest;
    m_topPlane.d = -highest.y;
  }
  // Normals come last because each vertex reads its neighbours' final positions.
  return ComputeNormals();
}

bool TerrainGeometry::ComputeNormals() {
  const int32_t stride = NumCol + 1;
  for (int32_t r = 0; r <= NumRow; ++r) {
    if (qv::QuitRequested()) return false;
    for (int32_t c = 0; c <= NumCol; ++c) {
      const int v = r * stride + c;
      const D3DXVECTOR3& p = m_positions[v];
      // The edges go to up to four neighbours; a border vertex lacks some of them and a corner
      // vertex has only two.
      const bool right = c < NumCol, up = r < NumRow, left = c > 0, down = r > 0;
      D3DXVECTOR3 e1, e2, e3, e4;
      if (right) e1 = Minus(m_positions[v + 1], p);
      if (up) e2 = Minus(m_positions[v + stride], p);
      if (left) e3 = Minus(m_positions[v - 1], p);
      if (down) e4 = Minus(m_positions[v - stride], p);
      D3DXVECTOR3 sum;
      // Each quadrant's face normal is made unit length before it is added, so every quadrant
      // weighs the same whatever its size or slope.
      auto add = [&sum](D3DXVECTOR3 face) {
        NormalizeInPlace(face);
        sum.x += face.x;
        sum.y += face.y;
        sum.z += face.z;
      };
      // On a flat grid with cell size s, e2 = (0, 0, s) and e1 = (s, 0, 0) give (0, s x s, 0):
      // upward.
      if (up && right) add(Cross(e2, e1));
      if (left && up) add(Cross(e3, e2));
      if (down && left) add(Cross(e4, e3));
      if (right && down) add(Cross(e1, e4));
      // The summed unit quadrant normals are renormalised; a flat grid gives (0, 1, 0) at every
      // vertex.
      NormalizeInPlace(sum);
      m_normals[v] = sum;
    }
  }
  return true;
}

float TerrainGeometry::GetGroundHeight(float x, float z) const {
  if (!HasMesh()) return 0.0f;
  // Converted to cell units, then clamped to [0, NumCol] and [0, NumRow] below.
  float xs = x * m_inverseCellSize;
  float zs = z * m_inverseCellSize;
  // Written so that NaN lands on 0 as well.
  xs = xs > 0.0f ? (xs < static_cast<float>(NumCol) ? xs : static_cast<float>(NumCol)) : 0.0f;
  zs = zs > 0.0f ? (zs < static_cast<float>(NumRow) ? zs : static_cast<float>(NumRow)) : 0.0f;
  int32_t ix = static_cast<int32_t>(xs);
  int32_t iz = static_cast<int32_t>(zs);
  // A point on or past the far edge uses the last cell with fraction 1: xs = NumCol gives ix =
  // NumCol - 1 and fx = 1.
  if (ix > NumCol - 1) ix = NumCol - 1;
  if (iz > NumRow - 1) iz = NumRow - 1;
  const float fx = xs - static_cast<float>(ix);
  const float fz = zs - static_cast<float>(iz);
  const int v = iz * (NumCol + 1) + ix;
  const int w = v + NumCol + 1;
  const float yv = m_positions[v].y, yv1 = m_positions[v + 1].y;
  const float yw = m_positions[w].y, yw1 = m_positions[w + 1].y;
  // b is the height on the diagonal from v + 1 to w at depth fz; that diagonal point lies at fx =
  // 1 - fz.
  const float b = yv1 + (yw - yv1) * fz;
  // fx + fz < 1 puts the point in triangle (v, v + 1, w); otherwise it lies in (w, v + 1, w + 1).
  if (1.0f - fx > fz) {
    // a is on the left edge (fx = 0), and the result runs linearly from a to b. Example: fx = 0.25
    // and fz = 0.5 put a midway between yv and yw and b at fx = 0.5, so the result is halfway from
    // a to b.
    const float a = yv + (yw - yv) * fz;
    // Returns the edge value where the span width would make the division by zero.
    if (std::fabs(1.0f - fz) < 1e-12f) return a;
    return a + (b - a) * fx / (1.0f - fz);
  }
  // c is on the right edge (fx = 1), and the result runs from b at fx = 1 - fz to c at fx = 1.
  const float c = yv1 + (yw1 - yv1) * fz;
  if (std::fabs(fz) < 1e-12f) return c;
  return c + (b - c) * (1.0f - fx) / fz;
}

bool TerrainGeometry::PickTile(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, D3DXVECTOR3* point,
                               int32_t* row, int32_t* column) const {
  if (!HasMesh()) return false;
  // The two planes enclose the whole mesh, so any hit lies between the line's crossings of them.
  D3DXVECTOR3 top, bottom;
  if (!IntersectLinePlane(p0, p1, m_topPlane, &top)) return false;
  if (!IntersectLinePlane(p0, p1, m_bottomPlane, &bottom)) return false;

  // Only the cells under the segment between the two crossings can hold a hit; they form this
  // rectangle, swapped into ascending order for the loops.
  int32_t c0 = CellIndexOf(top.x, m_inverseCellSize, NumCol - 1);
  int32_t c1 = CellIndexOf(bottom.x, m_inverseCellSize, NumCol - 1);
  if (c0 > c1) std::swap(c0, c1);
  int32_t r0 = CellIndexOf(top.z, m_inverseCellSize, NumRow - 1);
  int32_t r1 = CellIndexOf(bottom.z, m_inverseCellSize, NumRow - 1);
  if (r0 > r1) std::swap(r0, r1);

  // The hit with the smallest t from IntersectRayTriangle is kept.
  float nearest = 1e10f;
  bool found = false;
  const int32_t stride = NumCol + 1;
  for (int32_t r = r0; r <= r1; ++r) {
    for (int32_t c = c0; c <= c1; ++c) {
      const int v = r * stride + c;
      const int w = v + stride;
      // These are the same two triangles, in the same corner order, as TileTriangles.
      const D3DXVECTOR3* corners[2][3] = {{&m_positions[v], &m_positions[v + 1], &m_positions[w]},
                                          {&m_positions[w], &m_positions[v + 1], &m_positions[w + 1]}};
      for (const auto& triangle : corners) {
        D3DXVECTOR3 hit;
        float t = 0.0f;
        if (IntersectRayTriangle(p0, p1, *triangle[0], *triangle[1], *triangle[2], &hit, &t) ==
                qv::kRayTriangleHit &&
            t < nearest) {
          // The outputs are written only on an improving hit, so a miss leaves the caller's values
          // as they were.
          nearest = t;
          *point = hit;
          *row = r;
          *column = c;
          found = true;
        }
      }
    }
  }
  return found;
}

bool TerrainGeometry::TileTriangles(int32_t row, int32_t column, D3DXVECTOR3 out[6]) const {
  // The cell range check plus HasMesh guarantee that w + 1 indexes inside the positions array.
  if (row < 0 || row >= NumRow || column < 0 || column >= NumCol || !HasMesh()) return false;
  const int v = row * (NumCol + 1) + column;
  const int w = v + NumCol + 1;
  // Example: cell (2, 3) of a 256-column grid has v = 2 x 257 + 3 = 517 and w = 774.
  out[0] = m_positions[v];
  out[1] = m_positions[v + 1];
  out[2] = m_positions[w];
  out[3] = m_positions[w];
  out[4] = m_positions[v + 1];
  out[5] = m_positions[w + 1];
  return true;
}

TriangleList* TerrainGeometry::NewOverlay() {
  // Needs a built mesh too, since the overlay triangles are copied from mesh positions.
  if (!m_pSceneGraph || !HasMesh()) return nullptr;
  SGSwitchNode* overlays = m_pSceneGraph->OverlaySwitch();
  SceneManager* owner = m_pSceneGraph->Owner();
  if (!overlays || !owner) return nullptr;
  // The device-object list holds one reference and the switch's object node the other.
  CountedPtr<TriangleList> list(new TriangleList(owner->GetDeviceObjects(), false));
  overlays->AddChild(CountedPtr<SGObjectNode>::Create(CountedPtr<DeviceObject>(list)));
  // The returned pointer is not owned; the references held by the switch's node and the
  // device-object list keep it alive.
  return list.Get();
}

void TerrainGeometry::AddTileListOverlay(const int32_t* tiles, int32_t count, uint32_t colour) {
  // The overlay is added first, so a call whose tiles are all invalid still adds an empty list to
  // the switch.
  TriangleList* overlay = NewOverlay();
  if (!overlay) return;
  D3DXVECTOR3 six[6];
  for (int32_t i = 0; tiles && i < count; ++i) {
    const int32_t tile = tiles[i];
    if (tile < 0 || int64_t{tile} >= CellCount()) continue;
    // A tile splits into row = tile / NumCol and column = tile % NumCol: tile 515 with 256 columns
    // is row 2, column 3.
    if (!TileTriangles(tile / NumCol, tile % NumCol, six)) continue;
    overlay->AddTriangle(six[0], six[1], six[2], colour);
    overlay->AddTriangle(six[3], six[4], six[5], colour);
  }
}

void TerrainGeometry::AddMaskedTileOverlay(const uint32_t* cells, int32_t centreTile, int32_t radius, uint32_t mask,
                                           uint32_t colour) {
  // NumCol is checked before it divides centreTile below.
  if (!cells || NumCol < 1) return;
  TriangleList* overlay = NewOverlay();
  if (!overlay) return;
  const int32_t centreRow = centreTile / NumCol;
  const int32_t centreColumn = centreTile % NumCol;
  // 64-bit bounds: a huge radius must not wrap.
  const int64_t rowBegin = std::max<int64_t>(0, int64_t{centreRow} - radius);
  // The end bounds are exclusive: centre row 10 with radius 2 covers rows 8 to 11, and a radius of
  // 0 or less covers none.
  const int64_t rowEnd = std::min<int64_t>(NumRow, int64_t{centreRow} + radius);
  const int64_t columnBegin = std::max<int64_t>(0, int64_t{centreColumn} - radius);
  const int64_t columnEnd = std::min<int64_t>(NumCol, int64_t{centreColumn} + radius);
  D3DXVECTOR3 six[6];
  for (int64_t r = rowBegin; r < rowEnd; ++r) {
    for (int64_t c = columnBegin; c < columnEnd; ++c) {
      // A cell is drawn when it has any bit of mask set; mask kCellRoughFlag, for example, selects
      // rough ground.
      if ((cells[r * NumCol + c] & mask) == 0) continue;
      if (!TileTriangles(static_cast<int32_t>(r), static_cast<int32_t>(c), six)) continue;
      overlay->AddTriangle(six[0], six[1], six[2], colour);
      overlay->AddTriangle(six[3], six[4], six[5], colour);
    }
  }
}

void TerrainGeometry::ClearTileOverlays() {
  if (!m_pSceneGraph) return;
  SGSwitchNode* overlays = m_pSceneGraph->OverlaySwitch();
  SceneManager* owner = m_pSceneGraph->Owner();
  // The switch is cleared together with the owner's device-object list, the list in which
  // NewOverlay registered each overlay.
  if (overlays && owner) overlays->Clear(owner->GetDeviceObjects());
}

int TerrainGeometry::NextTileOverlay() {
  SGSwitchNode* overlays = m_pSceneGraph ? m_pSceneGraph->OverlaySwitch() : nullptr;
  // Without a scene or an overlay switch the result is -1.
  return overlays ? overlays->SelectNext() : -1;
}

// Both delegate to qv free functions that work on this object's cells.
void TerrainGeometry::NormalizeTextures() { qv::NormalizeTextures(*this); }

void TerrainGeometry::ComputeBlendCodes() { qv::ComputeBlendCodes(*this); }
