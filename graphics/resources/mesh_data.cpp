#include "graphics/resources/mesh_data.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "foundation/datatree/checked_number.h"
#include "foundation/datatree/data_format.h"
#include "foundation/datatree/data_tree.h"
#include "foundation/datatree/data_tree_reader.h"
#include "foundation/message_ring.h"

// Blobs are little-endian and copied as they lie.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(D3DXVECTOR3) == 12 && std::is_trivially_copyable_v<D3DXVECTOR3>);
static_assert(sizeof(D3DXVECTOR2) == 8 && std::is_trivially_copyable_v<D3DXVECTOR2>);

namespace {

constexpr int kMeshVersion = 1;

void PushInvalid(const char* text) { MessageRing::Instance().Push(text, MessageRing::kCodeInvalidScenarioData); }

void PushInvalid(const char* format, const SharedString& argument) {
  SharedString text;
  text.Format(format, argument.CStr());
  MessageRing::Instance().Push(text, MessageRing::kCodeInvalidScenarioData);
}

void PushUnsupportedVersion() { PushInvalid("Level file not valid--Unsupported model version number"); }

template <typename T>
bool ReadArray(DataTreeReader& reader, const SharedString& key, DynArray<T>& array) {
  double stored = 0.0;
  if (!reader.GetNumber(SharedString("Num") + key, stored)) {
    PushInvalid("Model file not valid--Num%s not found", key);
    return false;
  }
  const void* data = nullptr;
  uint32_t size = 0;
  if (!reader.GetBlob(key, data, size)) {
    PushInvalid("Model file not valid--%s not found", key);
    return false;
  }
  // The count is the file's word: it must describe the blob exactly, in 64 bits.
  int32_t count = 0;
  if (!qv::DoubleToInt32(stored, count) || count < 0 || uint64_t{static_cast<uint32_t>(count)} * sizeof(T) != size) {
    PushInvalid("Model file not valid--%s data size mismatch", key);
    return false;
  }
  array.Free();
  if (count == 0) return true;
  array.Reserve(count);
  if (!array.Data() || array.Capacity() < count) return false;
  std::memcpy(static_cast<void*>(array.Data()), data, size);
  array.SetCount(count);
  return true;
}

template <typename T>
bool WriteArray(DataTree& tree, const SharedString& path, const SharedString& key, const DynArray<T>& array) {
  const int count = array.Count();
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(std::max(count, 0))} * sizeof(T);
  bool ok = count >= 0 && bytes <= UINT32_MAX && (count == 0 || array.Data() != nullptr);
  ok = ok && tree.SetNumber(path + "Num" + key, count);
  ok = ok && tree.SetBlob(path + key, array.Data(), static_cast<uint32_t>(bytes));
  if (!ok) MessageRing::Instance().Push("Error writing Model Data", MessageRing::kCodeMissingElement);
  return ok;
}

// Every group is read into the same slots; the count bounds the groups a file
// may announce (each needs at least its indexed entry).
bool ReadGroupCount(DataTreeReader& reader, int32_t& count) {
  double stored = 0.0;
  if (!reader.GetNumber("NumTriangle", stored) || !qv::DoubleToInt32(stored, count) || count < 0 ||
      static_cast<uint64_t>(count) > reader.Image().Size() / qv::kDataIndexedEntrySize) {
    PushInvalid("Level file not valid--NumTriangle");
    return false;
  }
  return true;
}

SharedString GroupPath(const SharedString& meshPath, int index) {
  SharedString path;
  path.Format("%sTriangle\\{%d}", meshPath.CStr(), index);
  return path;
}

}  // namespace

qv::ModelTableState qv::OpenModelTable(DataTreeReader& reader, const SharedString& path) {
  if (reader.OpenTable(path)) return ModelTableState::kTable;
  // A value lookup of the same place, from the root and without a closing
  // separator, tells a damaged table from no table at all.
  SharedString key = path;
  while (key.Length() > 0 && (key.CharAt(key.Length() - 1) == '\\' || key.CharAt(key.Length() - 1) == '/')) {
    key = key.Left(key.Length() - 1);
  }
  if (key.IsEmpty()) return ModelTableState::kMissing;
  if (key.CharAt(0) != '\\' && key.CharAt(0) != '/') key = SharedString("\\") + key;
  qv::DataEntry entry;
  if (reader.FindEntry(key, entry) && entry.type == static_cast<uint32_t>(DataValueType::Table)) {
    return ModelTableState::kDamaged;
  }
  return ModelTableState::kMissing;
}

namespace {

void PushCannotOpen(const SharedString& path) {
  SharedString text;
  text.Format("Model data error - Couldn't open %s", path.CStr());
  MessageRing::Instance().Push(text, MessageRing::kCodeMissingElement);
}

}  // namespace

// ---- Array readers and writers --------------------------------------------

bool ReadVec3Array(DataTreeReader& reader, SharedString key, DynArray<D3DXVECTOR3>& array) {
  return ReadArray(reader, key, array);
}
bool ReadVec2Array(DataTreeReader& reader, SharedString key, DynArray<D3DXVECTOR2>& array) {
  return ReadArray(reader, key, array);
}
bool ReadIntArray(DataTreeReader& reader, SharedString key, DynArray<uint32_t>& array) {
  return ReadArray(reader, key, array);
}

bool WriteVec3Array(DataTree& tree, SharedString path, SharedString key, const DynArray<D3DXVECTOR3>& array) {
  return WriteArray(tree, path, key, array);
}
bool WriteVec2Array(DataTree& tree, SharedString path, SharedString key, const DynArray<D3DXVECTOR2>& array) {
  return WriteArray(tree, path, key, array);
}
bool WriteIntArray(DataTree& tree, SharedString path, SharedString key, const DynArray<uint32_t>& array) {
  return WriteArray(tree, path, key, array);
}

// ---- TriangleGroup --------------------------------------------------------

bool TriangleGroup::Read(DataTreeReader& reader, SharedString groupPath, int version) {
  switch (qv::OpenModelTable(reader, groupPath)) {
    case qv::ModelTableState::kMissing:
      return true;
    case qv::ModelTableState::kDamaged:
      PushCannotOpen(groupPath);
      return false;
    case qv::ModelTableState::kTable:
      break;
  }
  if (!ReadTextureNames(reader, version)) return false;
  return ReadIntArray(reader, "Indices", Indices);
}

bool TriangleGroup::ReadTextureNames(DataTreeReader& reader, int version) {
  if (version != kMeshVersion) {
    PushUnsupportedVersion();
    return false;
  }
  if (!reader.GetString("TextureNameColor", ColorTextureName)) {
    PushInvalid("Level file not valid--TextureNameColor Not found");
    return false;
  }
  if (!reader.GetString("TextureNameAlpha", AlphaTextureName)) {
    PushInvalid("Level file not valid--TextureNameAlpha Not found");
    return false;
  }
  return true;
}

bool TriangleGroup::Write(DataTree& tree, SharedString groupPath) {
  if (!WriteTextureNames(tree, groupPath)) return false;
  return WriteIntArray(tree, groupPath, "Indices", Indices);
}

bool TriangleGroup::WriteTextureNames(DataTree& tree, SharedString groupPath) {
  const bool color = tree.SetString(groupPath + "TextureNameColor", ColorTextureName);
  const bool alpha = tree.SetString(groupPath + "TextureNameAlpha", AlphaTextureName);
  return color && alpha;
}

// ---- MeshData -------------------------------------------------------------

void MeshData::Clear() {
  Vertices.Free();
  Normals.Free();
  UVs.Free();
  Triangles.Free();
}

int MeshData::StreamLength() const { return std::min({Vertices.Count(), Normals.Count(), UVs.Count()}); }

bool MeshData::Read(DataTreeReader& reader, SharedString meshPath, int version) {
  Clear();
  switch (qv::OpenModelTable(reader, meshPath)) {
    case qv::ModelTableState::kMissing:
      return true;
    case qv::ModelTableState::kDamaged:
      PushCannotOpen(meshPath);
      return false;
    case qv::ModelTableState::kTable:
      break;
  }
  if (version != kMeshVersion) {
    PushUnsupportedVersion();
    return false;
  }
  if (!ReadVec3Array(reader, "Vertices", Vertices) || !ReadVec3Array(reader, "Normals", Normals) ||
      !ReadVec2Array(reader, "UVs", UVs)) {
    return false;
  }
  int32_t groupCount = 0;
  if (!ReadGroupCount(reader, groupCount)) return false;
  if (groupCount > 0) {
    Triangles.Reserve(groupCount);
    if (!Triangles.Data() || Triangles.Capacity() < groupCount) return false;
    Triangles.SetCount(groupCount);
  }

  // The streams are drawn together, so an index must lie inside every one of them.
  const uint32_t streamLength = static_cast<uint32_t>(StreamLength());
  for (int j = 0; j < groupCount; ++j) {
    TriangleGroup& group = Triangles[j];
    if (!group.Read(reader, GroupPath(meshPath, j), kMeshVersion)) return false;
    const uint32_t* indices = group.Indices.Data();
    for (int k = 0; k < group.Indices.Count(); ++k) {
      if (indices[k] >= streamLength) {
        PushInvalid("Model file not valid--Indices out of range");
        return false;
      }
    }
  }
  return true;
}

bool MeshData::Write(DataTree& tree, SharedString meshPath) {
  if (!WriteVec3Array(tree, meshPath, "Vertices", Vertices) || !WriteVec3Array(tree, meshPath, "Normals", Normals) ||
      !WriteVec2Array(tree, meshPath, "UVs", UVs)) {
    return false;
  }
  if (!tree.SetNumber(meshPath + "NumTriangle", Triangles.Count())) return false;
  for (int j = 0; j < Triangles.Count(); ++j) {
    if (!Triangles[j].Write(tree, GroupPath(meshPath, j) + "\\")) return false;
  }
  return true;
}
