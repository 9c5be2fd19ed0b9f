#pragma once
// Mesh data of the models: shared position, normal and texture-coordinate
// streams and a list of triangle groups, each drawn with one texture. The
// streams are indexed together (index k selects Vertices[k], Normals[k] and
// UVs[k]) and are laid out as the model objects' vertex buffers expect:
// stream 0 FLOAT3 positions (12 bytes), stream 1 FLOAT3 normals (12 bytes),
// stream 2 FLOAT2 texture coordinates (8 bytes), indices 32-bit.
//
// In a scenario file every stream is a count "Num" + key and a little-endian
// blob under the key. A file is outside input: each blob must hold exactly
// count x element size bytes (checked in 64 bits), and a mesh whose indices
// reach past the shortest stream is refused, so no draw can read outside its
// buffers.
#include <cstdint>

#include "foundation/dyn_array.h"
#include "foundation/shared_string.h"
#include "platform/d3d9/d3dx9_math.h"

class DataTree;
class DataTreeReader;

namespace qv {

enum class ModelTableState { kMissing, kTable, kDamaged };

// Opens the table at path (from the root) as the reader's current table.
// kMissing when there is no table there (or the entry is of another type),
// kDamaged when the entry is a table whose record does not fit the file.
ModelTableState OpenModelTable(DataTreeReader& reader, const SharedString& path);

}  // namespace qv

// Triangles drawn with one texture: three 32-bit indices per triangle.
class TriangleGroup {
 public:
  // Looked up in the texture library by base name.
  SharedString ColorTextureName;
  // Stored and carried along; not used for drawing.
  SharedString AlphaTextureName;
  DynArray<uint32_t> Indices;

  // A group path that is not a table leaves the group empty and succeeds.
  bool Read(DataTreeReader& reader, SharedString groupPath, int version);
  // From the reader's current table (the group's).
  bool ReadTextureNames(DataTreeReader& reader, int version);
  // groupPath ends with '\'.
  bool Write(DataTree& tree, SharedString groupPath);
  bool WriteTextureNames(DataTree& tree, SharedString groupPath);
};

class MeshData {
 public:
  DynArray<D3DXVECTOR3> Vertices;
  DynArray<D3DXVECTOR3> Normals;
  DynArray<D3DXVECTOR2> UVs;
  DynArray<TriangleGroup> Triangles;

  // A mesh path that is not a table leaves the mesh empty and succeeds. On
  // failure (a 5001 message) the mesh keeps what was read up to there.
  bool Read(DataTreeReader& reader, SharedString meshPath, int version);
  // meshPath ends with '\'.
  bool Write(DataTree& tree, SharedString meshPath);
  // Frees the streams and the groups.
  void Clear();

  // The largest index + 1 that every stream can serve.
  int StreamLength() const;
};

// Array readers: "Num" + key (the count c) and the blob key, from the reader's
// current table; the blob must hold exactly c elements of 12, 8 or 4 bytes.
// The array takes exactly c elements. False with a 5001 message otherwise.
bool ReadVec3Array(DataTreeReader& reader, SharedString key, DynArray<D3DXVECTOR3>& array);
bool ReadVec2Array(DataTreeReader& reader, SharedString key, DynArray<D3DXVECTOR2>& array);
bool ReadIntArray(DataTreeReader& reader, SharedString key, DynArray<uint32_t>& array);

// Array writers: path + "Num" + key = the count, path + key = the blob. False
// with "Error writing Model Data" (code 0) when either cannot be set.
bool WriteVec3Array(DataTree& tree, SharedString path, SharedString key, const DynArray<D3DXVECTOR3>& array);
bool WriteVec2Array(DataTree& tree, SharedString path, SharedString key, const DynArray<D3DXVECTOR2>& array);
bool WriteIntArray(DataTree& tree, SharedString path, SharedString key, const DynArray<uint32_t>& array);
