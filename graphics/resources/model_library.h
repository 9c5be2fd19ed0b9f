#pragma once
// The scenario's model library: named meshes of textured triangles (the
// agents' bodies), stored whole in the "ModelData" section. Models get their
// content only from scenario files; the model objects draw them.
#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "graphics/resources/mesh_data.h"
#include "graphics/resources/named_resource_list.h"

class DataTree;
class DataTreeReader;

// A name and a mesh. A new model has an empty name and an empty mesh.
class Model : public CountedObject {
 public:
  Model() = default;
  ~Model() override = default;

  // Element path without a closing separator. A missing element (or one that
  // is not a table) leaves the model empty and succeeds; anything else that
  // is wrong fails with a message.
  bool Load(DataTreeReader& reader, SharedString elementPath, int version);
  // elementPath ends with '\'.
  bool Save(DataTree& tree, SharedString elementPath);

  const SharedString& GetName() const { return m_name; }
  void SetName(const SharedString& name) { m_name = name; }
  MeshData& GetMesh() { return m_mesh; }
  const MeshData& GetMesh() const { return m_mesh; }

 private:
  SharedString m_name;
  MeshData m_mesh;
};

// Keyed by the upper-cased base name of a model's name (as textures are,
// qv::BaseNameKey); models are taken from it by position. Clear (of the list)
// empties the library.
class ModelData : public NamedResourceList<Model> {
 public:
  ModelData() = default;
  virtual ~ModelData() = default;

  // A file without a "ModelData" table loads as an empty library, with no
  // message. A failing model ends the read; the models before it stay.
  bool Load(DataTreeReader& reader);
  bool ReadList(DataTreeReader& reader, SharedString listPath);
  // Adds, or replaces the first model with the same key (with a warning).
  // Always true.
  bool AddModel(CountedPtr<Model> model);
  bool Save(DataTree& tree);

  // Model i (a new reference), or null outside 0 .. Count() - 1.
  CountedPtr<Model> GetModel(int index) const;
};
